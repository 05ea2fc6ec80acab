// The class report: the class block of ".full", the ".class" row and the CSV
// class table's row, from a class's figures.
#pragma once

#include <cstdio>

#include "zelmora/indices/class_statistics.h"
#include "zelmora/reports/report_file.h"

namespace zelmora {

// The column header of a new .class file.
void write_class_header(std::FILE* f);

// Appends the class of figures to ".full", ".class" and (with --csv) the CSV
// class table.
void write_class_report(const ReportTarget& target, const ClassFigures& figures);

}  // namespace zelmora
