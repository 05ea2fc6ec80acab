/*
 * Prints report rows to two open streams in step, choosing for each row between its fixed texts,
 * its count and its finite-checked value.
 */
#include "zelmora/indices/report_rows.h"

#include <string>

namespace zelmora {

void write_format_text(std::FILE* f, const char* text) {
  std::string s;
  for (const char* c = text; *c; ++c) {
    s += *c;
    // Steps over the second sign of a pair: "5%%" comes out as "5%", and a lone "%" is kept.
    if (c[0] == '%' && c[1] == '%') ++c;
  }
  std::fputs(s.c_str(), f);
}

void write_report_rows(std::FILE* full, std::FILE* table, std::span<const ReportRow> rows) {
  for (const ReportRow& r : rows) {
    if (r.absent) {
      write_format_text(full, r.absent_full);
      write_format_text(table, r.absent_table);
    } else if (r.is_count) {
      std::fprintf(full, r.full, r.count);
      std::fprintf(table, r.table, r.count);
    } else {
      // + 0.0 turns -0 (from negating an exact 0) into 0.
      const double v = std::isfinite(r.value) ? r.value + 0.0 : 0.0;
      std::fprintf(full, r.full, v);
      std::fprintf(table, r.table, v);
    }
  }
}

}  // namespace zelmora
