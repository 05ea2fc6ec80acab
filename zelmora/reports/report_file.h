// Appending to a report file so that its rows are whole or absent: the text
// is written in one piece and checked through the close; should any step
// fail (a full disk), the file is cut back to its length before the append
// and the run fails.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "zelmora/params/run_params.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

class RunOutputs;

// Where a run's class and landscape reports go and what they name: the
// parameters (the report files, the image's name, whether classes are
// named), the class tables (their names), whether the CSV tables are
// written, and the run's outputs (none for a report written on its own).
struct ReportTarget {
  const RunParams& params;
  const ClassTables& tables;
  bool csv = false;
  RunOutputs* outputs = nullptr;
};

// Appends text to path (created when missing). On failure throws Fatal with
// "\nERROR! Can not open file: %s\n" (open) or "\nERROR! Can not write file:
// %s\n" (write, flush or close).
void append_report(const std::string& path, std::string_view text);
// The same with open_message (a format with one %s, the path) when the file
// cannot be opened.
void append_report(const std::string& path, std::string_view text, const char* open_message);

// A report's rows appended to their files: the long form to full_file, the
// table lines to table_file and, when csv_file is not empty, the CSV lines to
// it; in that order, each through append_report.
void append_report_texts(const std::string& full_file, std::string_view full,
                         const std::string& table_file, std::string_view table,
                         const std::string& csv_file = {}, std::string_view csv = {});

// The same for a run: into the rows the run builds beside the report when
// it has opened the report (outputs: the run's, none for a stage run on
// its own), else straight to the file.
void append_report(RunOutputs* outputs, const std::string& path, std::string_view text,
                   const char* open_message = "\nERROR! Can not open file: %s\n");
void append_report_texts(RunOutputs* outputs, const std::string& full_file, std::string_view full,
                         const std::string& table_file, std::string_view table,
                         const std::string& csv_file = {}, std::string_view csv = {});

// Starts the report path of a run: a missing (or empty) file gets header,
// an existing one keeps its own. With outputs the report is opened (or
// created) now and its rows of the run are kept until the run ends; a
// report that can not be opened ends the run with "\nERROR opening file:
// %s\n" and the system's reason. An existing report appended to is said on
// standard error, with its rows when count_rows.
void start_report(RunOutputs* outputs, const std::string& path, std::string_view header,
                  bool count_rows = true);

// The name to write an output file under: its temporary name when the run
// has opened it (outputs), else the name itself.
std::string output_name(const RunOutputs* outputs, const std::string& path);

// Ends the run with message, the system's reason for the failure (the error
// number's text) carried to the line on standard error.
[[noreturn]] void fail_for(std::string message, int error);

}  // namespace zelmora
