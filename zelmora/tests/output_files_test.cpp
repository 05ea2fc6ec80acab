// zelmora's output files through the program: a run that appends says so,
// --overwrite replaces, a file that can not be written fails the run before
// the class loop with the system's reason, a failed or killed run leaves the
// earlier files as they were, and two runs on one basename take turns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/reports/run_outputs.h"

namespace zelmora {
namespace {

using testkit::file_exists;
using testkit::read_file;
using testkit::TempDir;

const std::string kSample = std::string(EXAMPLES_DIR) + "/nlcd_400x500.u8";

// A folder holding the sample landscape as land.u8.
struct Folder {
  TempDir dir;
  Folder() { testkit::write_file(dir.file("land.u8"), read_file(kSample)); }
  std::string file(const std::string& name) const { return dir.file(name); }
  testkit::RunResult run(std::vector<std::string> args) const {
    return testkit::run(ZELMORA_BIN, args, dir.path());
  }
};

std::vector<std::string> sample_args(const std::string& out, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"land.u8", out, "30", "30", "3", "400", "500"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The folder's files and their bytes; the run block's date lines blanked,
// hidden files named but not read.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' || !e.is_regular_file()) {
      files[name] = "";
      continue;
    }
    std::string text = read_file(e.path().string());
    for (std::size_t at = text.find("Date:  "); at != std::string::npos;
         at = text.find("Date:  ", at + 1))
      text.replace(at, text.find('\n', at) - at, "Date:");
    files[name] = std::move(text);
  }
  return files;
}

std::vector<std::string> hidden_files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

// A zelmora run in the background: its standard output read as it comes,
// its standard error into a file.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& cwd, rlim_t file_size_limit = 0)
      : err_path_(err_dir_.file("stderr")) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      if (file_size_limit > 0) {
        // A full disk: a write past the limit fails (EFBIG) instead of
        // ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_size_limit, file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv{const_cast<char*>(ZELMORA_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(ZELMORA_BIN, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      finish();
    }
  }
  // Reads standard output until it holds marker; false at its end or after
  // a minute.
  bool wait_for(const std::string& marker) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen_.find(marker) == std::string::npos) {
      if (out_ < 0 || std::chrono::steady_clock::now() > end) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
      } else {
        seen_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }
  void kill9() { ::kill(pid_, SIGKILL); }
  // Waits for the end: the exit status, or -1 when a signal ended it.
  int finish() {
    while (out_ >= 0) wait_for(std::string(1, '\0'));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& out() const { return seen_; }
  std::string err() const { return file_exists(err_path_) ? read_file(err_path_) : ""; }

 private:
  TempDir err_dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string err_path_;
  std::string seen_;
};

TEST(OutputFiles, ThousandsAreGrouped) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {4386, "4,386"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(grouped(n), text);
}

// A second run on a basename appends (standard output as before) and says so
// on standard error, with the data rows already there.
TEST(OutputFiles, AppendingIsSaidWithTheRowsThere) {
  Folder f;
  const auto first = f.run(sample_args("out", {"$", "$", "$", "2", "$", "0", "y", "$"}));
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.err, "");
  const auto second = f.run(sample_args("out", {"$", "$", "$", "2", "$", "0", "y", "$"}));
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err,
            "zelmora: appending to out.patch (4,386 rows)\n"
            "zelmora: appending to out.class (15 rows)\n"
            "zelmora: appending to out.land (1 row)\n"
            "zelmora: appending to out.full\n");
  // One header, the rows of both runs below it.
  const std::string patch = read_file(f.file("out.patch"));
  EXPECT_EQ(patch.find("LID"), patch.rfind("LID"));
  EXPECT_EQ(std::count(patch.begin(), patch.end(), '\n'), 1 + 2 * 4386);

  // The CSV tables are counted without their header line too.
  ASSERT_EQ(f.run({"--csv", "land.u8", "csv", "30", "30", "3", "400", "500"}).status, 0);
  const auto again = f.run({"--csv", "land.u8", "csv", "30", "30", "3", "400", "500"});
  EXPECT_NE(again.err.find("zelmora: appending to csv.patch.csv (4,386 rows)\n"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("zelmora: appending to csv.land.csv (1 row)\n"), std::string::npos);
}

// --overwrite replaces the basename's reports, tables, surfaces and ID image
// with those of its run alone; the reports and tables of the basename it does
// not write go, the surfaces it does not write stay.
TEST(OutputFiles, OverwriteReplacesTheBasenamesFiles) {
  Folder f;
  const std::vector<std::string> window = {"--csv",   "--window", "300", "--indices",
                                           "SHDI,ED", "--step",   "10"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(f.run(with(window, sample_args("out", {"$", "$", "$", "1"}))).status, 0);
  Folder fresh;
  const auto once = fresh.run(with({"--csv"}, sample_args("out", {"$", "$", "$", "1"})));
  ASSERT_EQ(once.status, 0);

  const auto r = f.run(with({"--overwrite", "--csv"}, sample_args("out", {"$", "$", "$", "1"})));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, once.out);
  EXPECT_EQ(r.err, "");
  // Those files are the fresh run's; the surfaces it does not write stay.
  auto files = snapshot(f.dir.path());
  const auto shdi = files.extract("out.SHDI.tif");
  const auto ed = files.extract("out.ED.tif");
  EXPECT_FALSE(shdi.empty());
  EXPECT_FALSE(ed.empty());
  EXPECT_EQ(files, snapshot(fresh.dir.path()));

  // Without the patch and class reports: those of the earlier runs go too.
  const auto land_only = f.run({"--overwrite", "land.u8", "out", "30", "30", "3", "400", "500", "$",
                                "$", "$", "$", "$", "0", "y", "$", "y", "n", "n"});
  ASSERT_EQ(land_only.status, 0);
  for (const char* gone :
       {"out.patch", "out.class", "out.patch.csv", "out.class.csv", "out.land.csv"})
    EXPECT_FALSE(file_exists(f.file(gone))) << gone;
  const std::string land = read_file(f.file("out.land"));
  EXPECT_EQ(std::count(land.begin(), land.end(), '\n'), 2);
  EXPECT_TRUE(hidden_files(f.dir.path()).empty());
}

// Whether this process may drop to another user for a test of folders that
// deny writing (the superuser writes anywhere).
bool can_drop_to_nobody() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

// zelmora as a user whom modes apply to: nobody when the test runs as the
// superuser.
testkit::RunResult run_unprivileged(const std::vector<std::string>& args, const std::string& cwd) {
  if (::geteuid() != 0) return testkit::run(ZELMORA_BIN, args, cwd);
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", ZELMORA_BIN};
  all.insert(all.end(), args.begin(), args.end());
  return testkit::run("/usr/bin/setpriv", all, cwd);
}

// Every output is opened before the class loop: a report, the ID image or a
// surface that can not be made ends the run there, with the message of its
// kind on standard output and the system's reason after it on standard
// error.
TEST(OutputFiles, AnOutputThatCanNotBeMadeFailsBeforeTheClassLoop) {
  Folder f;
  testkit::write_file(f.file("plain"), "a file, not a folder");
  ASSERT_EQ(::mkdir(f.file("out.ED.tif").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    const char* message;
    const char* reason;
  };
  const Case cases[] = {
      {sample_args("missing/o"), "\nERROR opening file: missing/o.patch\n",
       "zelmora: ERROR opening file: missing/o.patch: No such file or directory\n"},
      {sample_args("plain/o"), "\nERROR opening file: plain/o.patch\n",
       "zelmora: ERROR opening file: plain/o.patch: Not a directory\n"},
      {sample_args("missing/o", {"$", "$", "$", "$", "$", "0", "y", "$", "y", "n", "n"}),
       "\nERROR opening file: missing/o.land\n",
       "zelmora: ERROR opening file: missing/o.land: No such file or directory\n"},
      {{"--window", "300", "--indices", "SHDI,ED", "land.u8", "out", "30", "30", "3", "400", "500"},
       "\nERROR! Can not write file: out.ED.tif\n",
       "zelmora: ERROR! Can not write file: out.ED.tif: Is a directory\n"},
  };
  for (const Case& c : cases) {
    const auto r = f.run(c.args);
    EXPECT_EQ(r.status, 255) << c.message;
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    EXPECT_EQ(r.out.find("\nclass: "), std::string::npos) << c.message;
    EXPECT_EQ(r.err, c.reason);
  }
  // The reports made before the failure keep their headers, as always; no
  // ".full" file or temporary file is left by a run that failed before its
  // run block.
  EXPECT_FALSE(file_exists(f.file("out.full")));
  EXPECT_TRUE(hidden_files(f.dir.path()).empty());
}

TEST(OutputFiles, AFolderThatDeniesWritingFailsBeforeTheClassLoop) {
  if (::geteuid() == 0 && !can_drop_to_nobody()) GTEST_SKIP() << "no setpriv to leave root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string in = dir.file("in");
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(in.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  testkit::write_file(in + "/land.u8", read_file(kSample));
  ASSERT_EQ(::chmod(in.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
  struct Case {
    std::vector<std::string> args;
    const char* message;
    const char* reason;
  };
  const Case cases[] = {
      {{"in/land.u8", "out/o", "30", "30", "3", "400", "500"},
       "\nERROR opening file: out/o.patch\n",
       "zelmora: ERROR opening file: out/o.patch: Permission denied\n"},
      // The ID image beside a landscape in a read-only folder.
      {{"in/land.u8", "o", "30", "30", "3", "400", "500", "$", "$", "$", "1"},
       "\nERROR! Can not open file: in/land.ID\n",
       "zelmora: ERROR! Can not open file: in/land.ID: Permission denied\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_unprivileged(c.args, dir.path());
    EXPECT_EQ(r.status, 255) << c.message;
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    EXPECT_EQ(r.out.find("\nclass: "), std::string::npos) << c.message;
    EXPECT_EQ(r.err, c.reason);
  }
  ::chmod(in.c_str(), 0755);
  ::chmod(out.c_str(), 0755);
}

// A run killed part-way leaves every earlier file as it was: the reports
// hold no row of it, the ID image and the surfaces are the earlier ones. The
// next run on the basename clears its temporary files.
TEST(OutputFiles, AKilledRunLeavesTheEarlierFiles) {
  Folder f;
  // The surfaces take a second or so on one thread: time to be killed in.
  const std::vector<std::string> args = {"--threads",
                                         "1",
                                         "--window",
                                         "600",
                                         "--window-shape",
                                         "circle",
                                         "--indices",
                                         "SHDI,ED,CONTAG",
                                         "land.u8",
                                         "out",
                                         "30",
                                         "30",
                                         "3",
                                         "400",
                                         "500",
                                         "$",
                                         "$",
                                         "$",
                                         "1"};
  ASSERT_EQ(f.run({"--window", "90", "--indices", "SHDI,ED,CONTAG", "land.u8", "out", "30", "30",
                   "3", "400", "500", "$", "$", "$", "1"})
                .status,
            0);
  const auto before = snapshot(f.dir.path());
  for (const char* marker : {"\nclass: 11", "Index surfaces"}) {
    Child run(args, f.dir.path());
    ASSERT_TRUE(run.wait_for(marker)) << run.out();
    run.kill9();
    EXPECT_EQ(run.finish(), -1);
    const auto after = snapshot(f.dir.path());
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.count(name)) << name;
      EXPECT_TRUE(after.at(name) == bytes) << name << " changed by a killed run";
    }
    EXPECT_FALSE(hidden_files(f.dir.path()).empty()) << "the killed run's files were not seen";
  }
  // The next run on the basename clears what the killed ones left.
  ASSERT_EQ(f.run(sample_args("out")).status, 0);
  EXPECT_TRUE(hidden_files(f.dir.path()).empty());
}

// The number of a process that has ended (and been waited for).
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A run killed while it appended its rows left part of them: the next run on
// the basename cuts the report back to its length before them; rows that
// were appended whole stay.
TEST(OutputFiles, AnAppendCutByAKillIsTakenBackByTheNextRun) {
  Folder f;
  ASSERT_EQ(f.run(sample_args("out")).status, 0);
  const std::string first = read_file(f.file("out.patch"));
  const std::string rows = first.substr(first.find('\n') + 1);
  const std::string killed = std::to_string(ended_process());
  for (const bool whole : {false, true}) {
    const std::string start = read_file(f.file("out.patch"));
    const std::string left =
        f.file(".out.patch." + killed + "-0." + std::to_string(start.size()) + ".append");
    testkit::write_file(left, rows);
    testkit::write_file(f.file("out.patch"), start + (whole ? rows : rows.substr(0, 1000)));
    ASSERT_EQ(f.run(sample_args("out")).status, 0);
    EXPECT_TRUE(read_file(f.file("out.patch")) == start + rows + (whole ? rows : ""))
        << (whole ? "whole rows were cut" : "cut rows stayed");
    EXPECT_FALSE(file_exists(left));
  }
}

// On a failure the rows built so far are appended, as a failed run always
// left them (whole rows only); a replacing run that fails leaves the earlier
// reports as they were.
TEST(OutputFiles, AFailedRunKeepsItsRowsSoFarAndAFailedOverwriteNone) {
  Folder f;
  ASSERT_EQ(f.run(sample_args("whole")).status, 0);
  const std::string whole_patch = read_file(f.file("whole.patch"));
  // The ".full" file outgrows the limit in the middle of the class loop.
  Child failing(sample_args("cut"), f.dir.path(), 400 * 1024);
  EXPECT_EQ(failing.finish(), 255);
  EXPECT_NE(failing.out().find("\nERROR! Can not write file: cut.full\n"), std::string::npos)
      << failing.out();
  EXPECT_NE(failing.err().find(": File too large\n"), std::string::npos) << failing.err();
  const std::string cut = read_file(f.file("cut.patch"));
  EXPECT_GT(std::count(cut.begin(), cut.end(), '\n'), 1);
  EXPECT_LT(cut.size(), whole_patch.size());
  EXPECT_EQ(whole_patch.compare(0, cut.size(), cut), 0) << "not a prefix of the whole run's rows";
  EXPECT_TRUE(cut.ends_with("\n"));

  const auto before = snapshot(f.dir.path());
  Child replacing({"--overwrite", "land.u8", "whole", "30", "30", "3", "400", "500"}, f.dir.path(),
                  400 * 1024);
  EXPECT_EQ(replacing.finish(), 255);
  EXPECT_EQ(snapshot(f.dir.path()), before);
  EXPECT_TRUE(hidden_files(f.dir.path()).empty());
}

// A surface that fails to be written (a full disk) leaves the surfaces an
// earlier run wrote under the basename as they were.
TEST(OutputFiles, AFailedSurfaceRerunKeepsTheEarlierSurfaces) {
  Folder f;
  const std::vector<std::string> args = {
      "--window", "300", "--indices", "SHDI,ED", "land.u8", "out", "30", "30", "3", "400", "500",
      "$",        "$",   "$",         "$",       "$",       "0",   "y",  "$",  "y", "n",   "n"};
  ASSERT_EQ(f.run(args).status, 0);
  const std::string shdi = read_file(f.file("out.SHDI.tif"));
  const std::string ed = read_file(f.file("out.ED.tif"));
  ASSERT_GT(shdi.size(), 16000u);
  Child rerun(args, f.dir.path(), 16000);
  EXPECT_EQ(rerun.finish(), 255);
  EXPECT_NE(rerun.out().find("\nERROR! Can not write file: out."), std::string::npos)
      << rerun.out();
  EXPECT_EQ(read_file(f.file("out.SHDI.tif")), shdi);
  EXPECT_EQ(read_file(f.file("out.ED.tif")), ed);
  EXPECT_TRUE(hidden_files(f.dir.path()).empty());
  // The reports took the failed run's landscape row, as a failed run leaves
  // the rows it made.
  const std::string land = read_file(f.file("out.land"));
  EXPECT_EQ(std::count(land.begin(), land.end(), '\n'), 3);
}

// Whether another run could take the lock of the file at path now.
bool lock_free(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The ".full" report, which has no header, is written whole and renamed into
// place when it is new or replaced, and appended to when it is there: its
// rows are right each way, no staging file is left, and the basename's lock
// goes with the file that takes the name, so that no other run starts on the
// basename before this one has ended.
TEST(OutputFiles, AFullReportRenamedIntoPlaceKeepsTheBasenamesLock) {
  struct Case {
    const char* name;
    const char* before;  // the ".full" file before the run; null: none
    bool overwrite;
    const char* after;
  };
  const Case cases[] = {
      {"new", nullptr, false, "rows\n"},
      {"left empty", "", false, "rows\n"},
      {"there", "earlier\n", false, "earlier\nrows\n"},
      {"replaced", "earlier\n", true, "rows\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string full = dir.file("out.full");
    if (c.before != nullptr) testkit::write_file(full, c.before);
    {
      RunOutputs outputs(nullptr, c.overwrite);
      outputs.lock_basename(full, "out");
      EXPECT_FALSE(lock_free(full));
      int error = 0;
      ASSERT_EQ(outputs.open_report(full, "", false, &error), RunOutputs::Opened::ok);
      ASSERT_EQ(outputs.append(full, "rows\n", &error), RunOutputs::Staged::ok);
      std::string failed;
      ASSERT_TRUE(outputs.commit_reports(false, &failed, &error)) << failed;
      EXPECT_EQ(read_file(full), c.after);
      EXPECT_FALSE(lock_free(full)) << "the lock was let go before the run's end";
    }
    EXPECT_TRUE(lock_free(full));
    EXPECT_EQ(read_file(full), c.after);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a staging file was left";
  }
}

// Two runs on one basename: the second waits for the first, saying so once;
// the table gets one header and each run's rows together.
TEST(OutputFiles, ASecondRunOnTheBasenameWaitsForTheFirst) {
  Folder f;
  testkit::write_file(f.file("other.u8"), read_file(kSample));
  Child first({"--threads", "1", "--window", "600", "--window-shape", "circle", "--indices",
               "SHDI,ED,CONTAG", "land.u8", "out", "30", "30", "3", "400", "500"},
              f.dir.path());
  // The first holds the lock from before its class loop on.
  ASSERT_TRUE(first.wait_for("\nclass: "));
  const auto second = f.run({"other.u8", "out", "30", "30", "3", "400", "500"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(first.finish(), 0);
  EXPECT_NE(first.out().find("... surface written: out.CONTAG.tif"), std::string::npos);
  EXPECT_EQ(second.err,
            "zelmora: waiting for another run on basename out to finish\n"
            "zelmora: appending to out.patch (4,386 rows)\n"
            "zelmora: appending to out.class (15 rows)\n"
            "zelmora: appending to out.land (1 row)\n"
            "zelmora: appending to out.full\n");
  const std::string patch = read_file(f.file("out.patch"));
  EXPECT_EQ(patch.find("LID"), patch.rfind("LID"));
  // The first run's rows, then the second's.
  const std::size_t last_first = patch.rfind("land.u8");
  const std::size_t first_second = patch.find("other.u8");
  ASSERT_NE(first_second, std::string::npos);
  EXPECT_LT(last_first, first_second);
  EXPECT_EQ(std::count(patch.begin(), patch.end(), '\n'), 1 + 2 * 4386);
}

}  // namespace
}  // namespace zelmora
