// CSV tables beside the text reports (--csv): out.patch.csv, out.class.csv
// and out.land.csv. One header row, comma-separated fields, a field quoted
// where it holds a comma, a quote or a line end. Figures carry the shortest
// decimal that reads back as the exact float the text report rounds, or, for
// a double, its decimal at 15 significant digits (a double's last two
// digits are mostly the noise of its sums: 0.72, not 0.7200000000000001);
// a figure the text shows as "." is an empty field.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zelmora/reports/report_rows.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

class RunOutputs;

// The CSV table that goes beside a text report.
inline std::string csv_path(const std::string& report_path) { return report_path + ".csv"; }

// Appends text as one field, quoted (with its quotes doubled) when needed.
void csv_text(std::string& out, std::string_view text);
// Appends a figure in fixed notation: a float's shortest round-trip
// digits, a double's 15 significant digits (%.15g's rounding) without
// trailing zeros; a figure that is not finite is written as 0, as the text
// reports write it.
void csv_real(std::string& out, double v);
void csv_real(std::string& out, float v);
void csv_integer(std::string& out, long long v);
// Appends a report row's figure: empty when absent.
void csv_figure(std::string& out, const ReportRow& row);
// Appends ",figure" for each row.
void csv_figures(std::string& out, std::span<const ReportRow> rows);

// The header row: the given leading columns, then the figure columns.
std::string csv_header(std::span<const char* const> lead, std::span<const char* const> figures);

// Writes header into path when the file is missing or empty, so a table
// gathers the rows of many runs under one header. Fails as the text reports
// do ("\nERROR opening file: %s\n", "\nERROR! Can not write file: %s\n").
void prepare_csv_file(RunOutputs* outputs, const std::string& path, const std::string& header);

// The class's whole name for the NAME column: empty without a name.
std::string csv_class_name(const ClassTables& tables, bool use_names, int position);

}  // namespace zelmora
