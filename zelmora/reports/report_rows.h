// One row of the class or landscape report: the long-form format of
// ".full", the table format of ".class"/".land", the value both print, and
// the texts that stand in when the value does not exist. One table of rows
// drives both files, so a label, its column and its "NA" cannot drift apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace zelmora {

struct ReportRow {
  const char* full;   // long-form format (one conversion)
  const char* table;  // table format (one conversion)
  bool is_count = false;
  double value = 0.0;
  // The figure is a float widened for printing: its own shortest digits are
  // a float's, not a double's.
  bool is_float = false;
  std::int32_t count = 0;
  // When absent, these texts are written instead (as formats: "%%" is "%").
  bool absent = false;
  const char* absent_full = nullptr;
  const char* absent_table = nullptr;
};

// The value rounded to 32 bits, as most figures are before they are written.
inline float f32(double v) { return static_cast<float>(v); }

// A figure's row keeps its type: a float figure and a double one differ in
// the digits that read back as them.
inline ReportRow real_row(const char* full, const char* table, double value) {
  return ReportRow{.full = full, .table = table, .value = value};
}
inline ReportRow real_row(const char* full, const char* table, float value) {
  return ReportRow{.full = full, .table = table, .value = value, .is_float = true};
}
inline ReportRow count_row(const char* full, const char* table, std::int32_t count) {
  return ReportRow{.full = full, .table = table, .is_count = true, .count = count};
}
// A row that may lack a value: absent_full and absent_table stand in for it.
inline ReportRow maybe_row(const char* full, const char* table, double value, bool absent,
                           const char* absent_full, const char* absent_table) {
  return ReportRow{.full = full,
                   .table = table,
                   .value = value,
                   .absent = absent,
                   .absent_full = absent_full,
                   .absent_table = absent_table};
}
inline ReportRow maybe_row(const char* full, const char* table, float value, bool absent,
                           const char* absent_full, const char* absent_table) {
  return ReportRow{.full = full,
                   .table = table,
                   .value = value,
                   .is_float = true,
                   .absent = absent,
                   .absent_full = absent_full,
                   .absent_table = absent_table};
}

// Writes a text given as a format without conversions ("%%" prints "%").
void write_format_text(std::FILE* f, const char* text);
// Appends it to out.
void append_format_text(std::string& out, const char* text);

// Appends each row's long form to full and its column to table. The callers
// guard every division; should a figure still not be a finite number it is
// written as 0, so that a report never shows inf or nan.
void append_report_rows(std::string& full, std::string& table, std::span<const ReportRow> rows);

}  // namespace zelmora
