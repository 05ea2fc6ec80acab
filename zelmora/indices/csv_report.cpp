/*
 * Builds CSV text by appending to the caller's string, and writes a header line to a table's file
 * when that file is missing or empty. Figures pass from csv_figures through csv_figure to the
 * number writers, where both real widths share one routine. Rows get no line end here; the header
 * brings its own.
 */
#include "zelmora/indices/csv_report.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>

#include "zelmora/support/report_file.h"

namespace zelmora {

void csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

// NaN and infinities are written as 0.
template <typename T>
void append_shortest(std::string& out, T v) {
  // + 0 turns -0 into 0, as in the text reports.
  const T value = std::isfinite(v) ? v + T{0} : T{0};
  // Fixed notation has no exponent: a double near 1e308 takes 309 digits, and the tiniest ones
  // over 320 decimals.
  char buf[400];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, r.ec == std::errc{} ? r.ptr : buf);
}

}  // namespace

void csv_real(std::string& out, double v) { append_shortest(out, v); }
void csv_real(std::string& out, float v) { append_shortest(out, v); }

void csv_integer(std::string& out, long long v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void csv_figure(std::string& out, const ReportRow& row) {
  if (row.absent) return;
  if (row.is_count)
    csv_integer(out, row.count);
  else if (row.is_float)
    csv_real(out, static_cast<float>(row.value));
  else
    csv_real(out, row.value);
}

void csv_figures(std::string& out, std::span<const ReportRow> rows) {
  for (const ReportRow& r : rows) {
    // The comma leads, so out must already hold the row's first field.
    out += ',';
    csv_figure(out, r);
  }
}

std::string csv_header(std::span<const char* const> lead, std::span<const char* const> figures) {
  std::string s;
  // A comma before every name but the first: an empty name is a field too.
  bool first = true;
  for (const auto names : {lead, figures})
    for (const char* name : names) {
      if (!first) s += ',';
      first = false;
      csv_text(s, name);
    }
  s += "\r\n";
  return s;
}

void prepare_csv_file(RunState& run, const std::string& path, const std::string& header) {
  struct stat st {};
  // Devices and pipes report size 0, so the file type is tested too and they get no header.
  if (::stat(path.c_str(), &st) == 0 && (st.st_size > 0 || !S_ISREG(st.st_mode))) return;
  append_report(run.out, path, header, "\nERROR opening file: %s\n");
}

std::string csv_class_name(const RunState& run, int position) {
  const auto& names = run.tables.name;
  if (!run.params.use_names || position < 0 || static_cast<std::size_t>(position) >= names.size())
    return {};
  return names[static_cast<std::size_t>(position)];
}

}  // namespace zelmora
