#include "zelmora/reports/report_rows.h"

#include <algorithm>
#include <cstdarg>
#include <string>

namespace zelmora {

void append_format_text(std::string& out, const char* text) {
  for (const char* c = text; *c; ++c) {
    out += *c;
    if (c[0] == '%' && c[1] == '%') ++c;
  }
}

void write_format_text(std::FILE* f, const char* text) {
  std::string s;
  append_format_text(s, text);
  std::fputs(s.c_str(), f);
}

namespace {

void append_printf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_printf(std::string& out, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so a text over 511 bytes is cut to what the buffer
  // holds.
  if (n > 0) out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

void append_report_rows(std::string& full, std::string& table, std::span<const ReportRow> rows) {
  for (const ReportRow& r : rows) {
    // Tested first, so an absent row's value is not read.
    if (r.absent) {
      append_format_text(full, r.absent_full);
      append_format_text(table, r.absent_table);
    } else if (r.is_count) {
      // These formats must take an int, those in the last branch a double.
      append_printf(full, r.full, r.count);
      append_printf(table, r.table, r.count);
    } else {
      // + 0.0 turns -0 (from negating an exact 0) into 0.
      const double v = std::isfinite(r.value) ? r.value + 0.0 : 0.0;
      append_printf(full, r.full, v);
      append_printf(table, r.table, v);
    }
  }
}

}  // namespace zelmora
