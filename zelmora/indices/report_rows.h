// One row of the class or landscape report: the long-form format of
// ".full", the table format of ".class"/".land", the value both print, and
// the texts that stand in when the value does not exist. One table of rows
// drives both files, so a label, its column and its "NA" cannot drift apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

namespace zelmora {

struct ReportRow {
  const char* full;   // long-form format (one conversion)
  const char* table;  // table format (one conversion)
  bool is_count = false;
  double value = 0.0;
  std::int32_t count = 0;
  // When absent, these texts are written instead (as formats: "%%" is "%").
  bool absent = false;
  const char* absent_full = nullptr;
  const char* absent_table = nullptr;
};

// The value rounded to 32 bits, as most figures are before they are written.
inline double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

inline ReportRow real_row(const char* full, const char* table, double value) {
  return ReportRow{full, table, false, value, 0, false, nullptr, nullptr};
}
inline ReportRow count_row(const char* full, const char* table, std::int32_t count) {
  return ReportRow{full, table, true, 0.0, count, false, nullptr, nullptr};
}
// A row that may lack a value: absent_full and absent_table stand in for it.
inline ReportRow maybe_row(const char* full, const char* table, double value, bool absent,
                           const char* absent_full, const char* absent_table) {
  return ReportRow{full, table, false, value, 0, absent, absent_full, absent_table};
}

// Writes a text given as a format without conversions ("%%" prints "%").
void write_format_text(std::FILE* f, const char* text);

// Writes each row's long form to full and then its column to table, row by
// row. The callers guard every division; should a figure still not be a
// finite number it is written as 0, so that a report never shows inf or nan.
void write_report_rows(std::FILE* full, std::FILE* table, std::span<const ReportRow> rows);

}  // namespace zelmora
