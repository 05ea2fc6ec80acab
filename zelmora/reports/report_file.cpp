/*
 * Appends report text to files, through RunOutputs when the caller passes one and directly to the
 * path otherwise. start_report has to run before the first rows are appended, since the header too
 * is added at the end of the file. A failed open or write ends in fail_for, which throws, so
 * callers get no status to test.
 */
#include "zelmora/reports/report_file.h"

#include <sys/stat.h>

#include <cstring>

#include "common/output_file.h"
#include "zelmora/support/fatal.h"
#include "zelmora/reports/run_outputs.h"

namespace zelmora {

void append_report(const std::string& path, std::string_view text) {
  append_report(path, text, "\nERROR! Can not open file: %s\n");
}

void append_report(const std::string& path, std::string_view text, const char* open_message) {
  console::OutputFile file;
  if (!file.append(path)) {
    fail_for(format_text(open_message, path.c_str()), file.error());
  }
  // A row cut short is taken back, so that the table keeps only whole rows.
  file.write(text.data(), text.size());
  // The result of write is not tested above; a failure shows at close, so the append counts as
  // done only after this check.
  if (file.close() != console::WriteResult::ok) {
    fail_for(format_text("\nERROR! Can not write file: %s\n", path.c_str()), file.error());
  }
}

void append_report(RunOutputs* outputs, const std::string& path, std::string_view text,
                   const char* open_message) {
  if (outputs != nullptr) {
    int error = 0;
    // The failed case needs no break because fail_for throws; not_here leaves the switch and goes
    // on to the direct append below.
    switch (outputs->append(path, text, &error)) {
      case RunOutputs::Staged::ok:
        return;
      case RunOutputs::Staged::failed:
        fail_for(format_text("\nERROR! Can not write file: %s\n", path.c_str()), error);
      case RunOutputs::Staged::not_here:
        break;
    }
  }
  append_report(path, text, open_message);
}

void append_report_texts(RunOutputs* outputs, const std::string& full_file, std::string_view full,
                         const std::string& table_file, std::string_view table,
                         const std::string& csv_file, std::string_view csv) {
  append_report(outputs, full_file, full);
  append_report(outputs, table_file, table);
  if (!csv_file.empty()) append_report(outputs, csv_file, csv);
}

void start_report(RunOutputs* outputs, const std::string& path, std::string_view header,
                  bool count_rows) {
  static constexpr const char* kOpenMessage = "\nERROR opening file: %s\n";
  if (outputs != nullptr) {
    int error = 0;
    const RunOutputs::Opened opened = outputs->open_report(path, header, count_rows, &error);
    if (opened == RunOutputs::Opened::ok) return;
    fail_for(
        format_text(opened == RunOutputs::Opened::cannot_open ? kOpenMessage
                                                              : "\nERROR! Can not write file: %s\n",
                    path.c_str()),
        error);
  }
  // A file that is there keeps its header; one left empty (its header cut
  // back on a full disk) gets it now.
  struct stat st {};
  // A missing file makes stat fail and gets the header, as does a regular file of 0 bytes; one of
  // 300 bytes is left alone. A pipe or device can report size 0 too, so the S_ISREG test keeps the
  // header out of it.
  if (::stat(path.c_str(), &st) == 0 && (st.st_size > 0 || !S_ISREG(st.st_mode))) return;
  append_report(path, header, kOpenMessage);
}

std::string output_name(const RunOutputs* outputs, const std::string& path) {
  return outputs != nullptr ? outputs->writing_name(path) : path;
}

void fail_for(std::string message, int error) {
  Fatal fatal{std::move(message)};
  // An error of 0 means no system cause is known, so reason keeps its default.
  if (error != 0) fatal.reason = std::strerror(error);
  throw fatal;
}

void append_report_texts(const std::string& full_file, std::string_view full,
                         const std::string& table_file, std::string_view table,
                         const std::string& csv_file, std::string_view csv) {
  append_report(full_file, full);
  append_report(table_file, table);
  if (!csv_file.empty()) append_report(csv_file, csv);
}

}  // namespace zelmora
