// The output files of one run, opened before the class loop and completed at
// its end:
// - the reports of a basename, locked (flock on the ".full" file) for the
//   whole run, so that two runs on one basename take their turns;
// - each report's rows of this run, built in a hidden temporary file beside
//   it and appended in one checked step at the end (a new report, header
//   and rows, is renamed into place), so that a run killed part-way adds
//   nothing;
// - the files a run writes whole (the ID image, the index surfaces), each
//   under a temporary name in its folder, renamed onto its name when
//   complete, so that a failed or killed run leaves an earlier one as it was.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/fd_io.h"
#include "common/replace_file.h"

namespace zelmora {

class RunOutputs {
 public:
  // err takes the notes on appending and waiting; overwrite: the reports
  // are replaced instead of appended to.
  RunOutputs(std::FILE* err, bool overwrite);
  // The outputs of one landscape of a run over many (a zone, a landscape
  // of a batch list): its reports' texts are kept in memory, by report,
  // for the run to append in its order; no report is opened or locked
  // here. The files it writes whole are written as any run's.
  struct Capture {};
  RunOutputs(std::FILE* err, bool overwrite, Capture);
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  bool overwrite() const { return overwrite_; }
  bool capturing() const { return capturing_; }
  // A capturing run's texts, by report in the order the reports were
  // opened (or first appended to), and their headers; taken away.
  struct Captured {
    std::string path;
    std::string header;
    std::string text;
  };
  std::vector<Captured> take_captured() { return std::move(captured_); }

  // Takes the lock of the basename out_file (on full_file, created when
  // missing), waiting while another run holds it and saying so once. A file
  // that takes no lock (none can be opened there) is left to the opens that
  // follow to report.
  void lock_basename(const std::string& full_file, const std::string& out_file);

  // Opens the report path. A missing or empty file (any file with
  // overwrite) gets header; an existing one is opened for appending, which
  // is said on err with its rows below the header when count_rows
  // ("appending to out.patch (4,386 rows)"). Fails, with the error number, when it can not
  // be opened or its header can not be written.
  enum class Opened { ok, cannot_open, cannot_write };
  Opened open_report(const std::string& path, std::string_view header, bool count_rows, int* error);

  enum class Staged { not_here, ok, failed };
  // Adds text to the rows of report path. not_here: path is not a report
  // opened here; failed: the text could not be kept (its error number in
  // *error), and what was kept before stays whole.
  Staged append(const std::string& path, std::string_view text, int* error);

  // Appends each report's rows to it (or renames a new report into place),
  // in the order they were opened. After a failed run (run_failed) a
  // replacing run (overwrite) leaves the earlier reports as they were. False
  // at the first report that could not take its rows, named in *failed.
  bool commit_reports(bool run_failed, std::string* failed, int* error);

  // Opens path to be written whole under a temporary name. False, with the
  // error number, when it can not be.
  bool open_file(const std::string& path, int* error);
  // The name to write path under: its temporary name when opened here.
  std::string writing_name(const std::string& path) const;
  // Marks path as written whole: it takes its name with the run's end.
  void file_done(const std::string& path);
  // Renames each file written whole onto its name and removes the
  // temporary files of the rest (those of a failed run). False at the first
  // that could not be renamed, named in *failed, with the error number.
  bool commit_files(std::string* failed, int* error);
  // Removes every temporary file not yet renamed.
  void discard_files();

  // A regular file of the basename that a replacing run does not write, to
  // be removed when the run succeeds.
  void remove_when_done(const std::string& path) { removed_.push_back(path); }

 private:
  struct Report;
  std::FILE* err_;
  bool overwrite_;
  bool capturing_ = false;
  std::vector<Captured> captured_;
  Captured& captured(const std::string& path);
  console::UniqueFd lock_;
  std::string lock_name_;  // the ".full" file when the lock made it
  std::vector<std::unique_ptr<Report>> reports_;
  struct WholeFile {
    console::ReplacementFile file;
    bool done = false;
  };
  std::vector<std::unique_ptr<WholeFile>> files_;
  std::vector<std::string> removed_;
};

// Mends the reports that a run was killed while appending to: each is cut
// back to its length before that run's rows, so that it holds them whole or
// not at all. Called under the basename's lock.
void finish_cut_appends(const std::vector<std::string>& reports);

// n with thousands separated by commas: 4386 -> "4,386".
std::string grouped(long long n);

}  // namespace zelmora
