/*
 * Appends report text to files and ends the run by throwing Fatal when a file cannot be opened or
 * written. Both append_report_texts and the shorter append_report go through the overload that
 * takes an open message.
 */
#include "zelmora/support/report_file.h"

#include "common/output_file.h"
#include "zelmora/driver/fatal.h"

namespace zelmora {

void append_report(std::FILE* out, const std::string& path, std::string_view text) {
  append_report(out, path, text, "\nERROR! Can not open file: %s\n");
}

void append_report(std::FILE* out, const std::string& path, std::string_view text,
                   const char* open_message) {
  console::OutputFile file;
  if (!file.append(path)) {
    std::fprintf(out, open_message, path.c_str());
    throw Fatal{};
  }
  // A row cut short is taken back, so that the table keeps only whole rows.
  file.write(text.data(), text.size());
  // The result of close decides for the write as well, whose own result is not looked at.
  if (file.close() != console::WriteResult::ok) {
    std::fprintf(out, "\nERROR! Can not write file: %s\n", path.c_str());
    throw Fatal{};
  }
}

void append_report_texts(std::FILE* out, const std::string& full_file, std::string_view full,
                         const std::string& table_file, std::string_view table,
                         const std::string& csv_file, std::string_view csv) {
  // Each append stands alone: when table_file fails, the rows already in full_file stay and
  // csv_file is not reached.
  append_report(out, full_file, full);
  append_report(out, table_file, table);
  if (!csv_file.empty()) append_report(out, csv_file, csv);
}

}  // namespace zelmora
