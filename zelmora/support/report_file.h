// Appending to a report file so that its rows are whole or absent: the text
// is written in one piece and checked through the close; should any step
// fail (a full disk), the file is cut back to its length before the append
// and the run fails.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zelmora {

// Appends text to path (created when missing). On failure prints
// "\nERROR! Can not open file: %s\n" (open) or "\nERROR! Can not write file:
// %s\n" (write, flush or close) on out and throws Fatal.
void append_report(std::FILE* out, const std::string& path, std::string_view text);
// The same with open_message (a format with one %s, the path) when the file
// cannot be opened.
void append_report(std::FILE* out, const std::string& path, std::string_view text,
                   const char* open_message);

// A report's rows appended to their files: the long form to full_file, the
// table lines to table_file and, when csv_file is not empty, the CSV lines to
// it; in that order, each through append_report.
void append_report_texts(std::FILE* out, const std::string& full_file, std::string_view full,
                         const std::string& table_file, std::string_view table,
                         const std::string& csv_file = {}, std::string_view csv = {});

}  // namespace zelmora
