#include "zelmora/indices/csv_report.h"

#include <sys/stat.h>

#include <algorithm>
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

template <typename T>
void append_shortest(std::string& out, T v) {
  // + 0 turns -0 into 0, as in the text reports.
  const T value = std::isfinite(v) ? v + T{0} : T{0};
  char buf[400];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, r.ec == std::errc{} ? r.ptr : buf);
}

}  // namespace

namespace {

// The digits and exponent of a number in scientific notation,
// [-]d[.ddd]e(+|-)xx, as to_chars writes it; false when it is not that.
struct Scientific {
  bool negative = false;
  char d[20] = {};
  int count = 0;
  int e = 0;
};
bool read_scientific(const char* p, const char* end, Scientific& s) {
  s.negative = p < end && *p == '-';
  if (s.negative) ++p;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (s.count == 20) return false;
    s.d[s.count++] = *p;
  }
  if (p == end || s.count == 0) return false;
  ++p;
  const bool below = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  if (p == end) return false;
  int e = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    e = 10 * e + (*p - '0');
  }
  s.e = below ? -e : e;
  return true;
}

// v's 15 significant digits, correctly rounded as %.15g rounds them. v's
// shortest digits serve when they are 15 or fewer (then they are %.15g's:
// two decimals of 15 digits never read as one double) or when, 16 or 17 of
// them, the 16th is not a lone 5: no rounding boundary then lies between
// them and v, they being the nearest to v of their length. Otherwise
// to_chars rounds v itself.
Scientific fifteen_digits(double v) {
  char buf[48];
  Scientific s;
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (r.ec == std::errc{} && read_scientific(buf, r.ptr, s) && s.count <= 17 &&
      !(s.count == 16 && s.d[15] == '5')) {
    if (s.count > 15) {
      const bool up = s.d[15] >= '5';
      s.count = 15;
      if (up) {
        int i = 14;
        while (i >= 0 && s.d[i] == '9') s.d[i--] = '0';
        if (i >= 0) {
          ++s.d[i];
        } else {
          s.d[0] = '1';
          ++s.e;
        }
      }
    }
    return s;
  }
  s = Scientific{};
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  if (r.ec != std::errc{} || !read_scientific(buf, r.ptr, s)) return Scientific{false, {'0'}, 1, 0};
  return s;
}

}  // namespace

void csv_real(std::string& out, double v) {
  // + 0 turns -0 into 0, as in the text reports.
  const double value = std::isfinite(v) ? v + 0.0 : 0.0;
  Scientific s = fifteen_digits(value);
  while (s.count > 1 && s.d[s.count - 1] == '0') --s.count;
  // Written out in fixed notation, at most 330 characters for a double.
  char buf[400];
  char* p = buf;
  if (s.negative && !(s.count == 1 && s.d[0] == '0')) *p++ = '-';
  const int n = s.count;
  if (s.e >= 0) {
    const int lead = s.e + 1;
    p = std::copy(s.d, s.d + std::min(lead, n), p);
    if (lead > n) p = std::fill_n(p, lead - n, '0');
    if (n > lead) {
      *p++ = '.';
      p = std::copy(s.d + lead, s.d + n, p);
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -s.e - 1, '0');
    p = std::copy(s.d, s.d + n, p);
  }
  out.append(buf, p);
}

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
    out += ',';
    csv_figure(out, r);
  }
}

std::string csv_header(std::span<const char* const> lead, std::span<const char* const> figures) {
  std::string s;
  for (const char* name : lead) {
    if (!s.empty()) s += ',';
    csv_text(s, name);
  }
  for (const char* name : figures) {
    if (!s.empty()) s += ',';
    csv_text(s, name);
  }
  s += "\r\n";
  return s;
}

void prepare_csv_file(RunState& run, const std::string& path, const std::string& header) {
  struct stat st {};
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
