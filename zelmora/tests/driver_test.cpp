/*
 * Checks landscape runs at three levels: single stages called on a hand-built RunState, the whole
 * driver called in-process, and the built program started in a temp folder. In-process tests
 * capture what the run prints and compare it with the state and report files it leaves. Program
 * tests judge the exit status, the output streams and the files written. PreparedRun carries a
 * text landscape through prepare_run and clear_marks; a test that scans classes itself must then
 * call use_stage before scan_class. Tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/driver/class_loop.h"
#include "zelmora/driver/run_driver.h"
#include "zelmora/formats/image_io.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/indices/class_statistics.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/params/prepare.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/verify_background.h"
#include "zelmora/reports/class_report.h"
#include "zelmora/reports/land_report.h"
#include "zelmora/reports/patch_report.h"
#include "zelmora/support/executor.h"
#include "zelmora/tests/fatal_fixture.h"
#include "zelmora/tests/run_fixture.h"

namespace zelmora {
namespace {

// Low byte first: 182 becomes 0xb6 0x00. The unsigned cast wraps, so -1 gives 0xff 0xff. Listing
// the two characters in braces keeps a zero byte in the string instead of ending it there.
std::string testing_le16(int v) {
  const auto u = static_cast<std::uint16_t>(v);
  return std::string{static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
}

using testkit::TempDir;

const std::string kBanner =
    "\n\n\t\t            ZELMORA 2.0\n\t PROGRAM TO CALCULATE LANDSCAPE FRAGMENTATION INDICES \n\n";

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa". An empty part would match at every position, hence the early return.
std::size_t occurrences(const std::string& text, const std::string& part) {
  if (part.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Lets a header writer print into a captured stream, so that tests compare report files with what
// the writer gives now and hold no copy of the header themselves.
std::string header_of(void (*write_header)(std::FILE*)) {
  test::Captured cap;
  write_header(cap.f);
  return cap.text();
}

// A side counts where the landscape meets the outside and where a class cell meets interior
// background. In the case with one border cell, the three cells left form an L with 8 sides.
TEST(BoundaryPass, CountsLandscapeOutlineAndHoles) {
  const struct {
    const char* land;
    std::int32_t edges;
  } cases[] = {
      {"1 1 1\n1 1 1\n1 1 1", 12},
      {"1 1 1\n1 -990 1\n1 1 1", 16},  // 12 on the image edge, 4 around the hole
      {"1 -999", 4},                   // exterior background: counts once, from the class side
      {"1 -5\n2 2", 8},                // a border cell is outside the landscape
      {"-990 -990", 6},                // interior background next to itself counts nothing
      {"-999 -5\n-995 -999", 0},       // nothing of the landscape
      {"1 2\n3 4", 8},                 // sides between classes count nothing
  };
  for (const auto& c : cases) {
    RunState run;
    test::set_grid(run, c.land);
    EXPECT_EQ(boundary_pass(run), c.edges) << c.land;
  }
}

// 70000 lies past both 16-bit limits, 32767 and 65535, so an ID kept in either width would fail.
// ASSERT stops at the first wrong ID instead of reporting each one after it.
TEST(PatchId, GoesOnPast32766) {
  PatchNumbering n;
  for (int i = 1; i <= 70000; ++i) {
    advance_patch_id(n);
    ASSERT_EQ(n.patch_id, i);
  }
  EXPECT_EQ(n.largest_id, 70000);
}

// A run prepared in a temp folder on an ASCII landscape.
struct PreparedRun {
  // Declared first and so destroyed last: the folder and the capture outlive the run that uses
  // them.
  TempDir dir;
  test::Captured out;
  RunState run;
  // Sets the parameters a command line would give, then prepares the run. The size is taken from
  // the text itself. With ids empty no ID image is named, and patches take the running numbers.
  PreparedRun(const std::string& land, const std::string& ids = "") {
    run.out = out.f;
    testkit::write_file(dir.file("land.txt"), land);
    const testkit::TextGrid g = testkit::parse_grid(land);
    RunParams& p = run.params;
    p.in_image = dir.file("land.txt");
    p.out_file = dir.file("out");
    p.cellsize = 10.0f;
    p.edge_dist = 10.0f;
    p.data_type = ImageFormat::ascii;
    p.rows = static_cast<std::int16_t>(g.rows);
    p.cols = static_cast<std::int16_t>(g.cols);
    p.nn_on = false;
    if (!ids.empty()) {
      testkit::write_file(dir.file("ids.txt"), ids);
      p.id_image = dir.file("ids.txt");
      p.id_mode = IdMode::read;
    }
    // Needs the files and parameters from above. The marks are cleared afterwards so that the
    // first scan finds each cell unmarked.
    prepare_run(run);
    clear_marks(run.grid);
  }
  // The class record over the run, its scratch and values the run's own.
  ClassRun stage{run.params, run.tables, run.prescan, {}};
  // Hands the grid and the run's buffers to stage; call it once, before scan_class. The
  // initialiser above runs before the constructor body, when the grid is still unread, so the
  // pointers can be taken only now. They hold as long as the grid's vectors are not resized. A
  // second call would swap scratch and values back.
  void use_stage() {
    stage.grid = {run.grid.image.data(), run.grid.marks.data(),
                  run.grid.id_map.empty() ? nullptr : run.grid.id_map.data()};
    std::swap(stage.scratch, run.scratch);
    std::swap(stage.values, run.values);
  }
};

// Class 2 is one patch of 6 cells against lists of 5. Class 1 has two patches of 2 cells, which
// fit, so its rows are written before class 2 fails. Work that a worker may have done on class 3
// must not show.
TEST(DriveRun, FailureInAClassEndsTheRunInItsPlaceForAnyThreads) {
  // Patch lists one cell too short for class 2's patch: the run ends there,
  // after class 1's reports, with class 3 not reported, whether the classes
  // run on one thread or on workers.
  std::vector<std::string> texts, patch_files;
  for (const int threads : {1, 4}) {
    PreparedRun r("1 1 3 3\n2 2 2 3\n2 2 2 3\n1 1 3 3");
    r.run.options.threads = threads;
    // The run holds a pointer to the executor, so it must live until drive_run has returned or
    // thrown.
    const Executor executor(threads);
    r.run.executor = &executor;
    // Shrunk after prepare_run, so that preparation itself sees the whole landscape. The limit and
    // the three lists change together, since the limit must not promise more room than the lists
    // have.
    r.run.prescan.max_patch_size = 5;
    r.run.scratch.stackx.resize(5);
    r.run.scratch.stacky.resize(5);
    r.run.scratch.check.resize(5);
    int status = 0;
    try {
      drive_run(r.run);
    } catch (const Fatal& f) {
      // drive_run throws here rather than ending the process, so the message is printed into the
      // same capture for the checks below to find.
      testing::show_failure(r.run.out, f);
      status = f.status;
    }
    EXPECT_EQ(status, -1) << threads;
    const std::string text = r.out.text();
    EXPECT_NE(text.find("\nclass: 2\nERROR! There are more than 5 points"), std::string::npos)
        << test::shown(text);
    EXPECT_EQ(text.find("\nclass: 3"), std::string::npos) << test::shown(text);
    texts.push_back(text.substr(text.find("\nInterior")));  // past the folder's name
    patch_files.push_back(testkit::read_file(r.dir.file("out.patch")));
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(patch_files[0], patch_files[1]);
  // The header and class 1's two patch rows.
  EXPECT_EQ(std::count(patch_files[0].begin(), patch_files[0].end(), '\n'), 3) << patch_files[0];
}

// Class 1 is the four corner cells. Even with diag_on they stay apart, since a corner's only
// diagonal neighbour is the centre, which is class 2. npatch and the index into patchid start
// again with each class while patch_id runs on, so class 2's single patch stands at index 0 with
// ID 5.
TEST(ScanClass, NumbersPatchesAcrossClasses) {
  PreparedRun r("1 2 1\n2 2 2\n1 2 1");
  r.run.params.diag_on = true;
  r.use_stage();
  scan_class(r.stage, 1);
  EXPECT_EQ(r.stage.numbering.npatch, 4);
  EXPECT_EQ(r.stage.values.patchid[0], 1);
  EXPECT_EQ(r.stage.values.patchid[3], 4);
  scan_class(r.stage, 2);
  EXPECT_EQ(r.stage.numbering.npatch, 1);
  EXPECT_EQ(r.stage.values.patchid[0], 5);
  EXPECT_EQ(r.stage.numbering.patch_id, 5);
}

// Class 1's patch at the top left covers 7, 8 and 6 in the ID grid and takes 7; its lone cell at
// the bottom right takes 11. Class 2 is first met at the end of the top row and takes 9.
TEST(ScanClass, InputIdImageGivesTheValueAtEachPatchsFirstCell) {
  PreparedRun r("1 1 2\n1 2 2\n2 2 1", "7 8 9\n6 5 4\n3 2 11");
  r.use_stage();
  scan_class(r.stage, 1);
  ASSERT_EQ(r.stage.numbering.npatch, 2);
  EXPECT_EQ(r.stage.values.patchid[0], 7);  // topmost row, leftmost cell
  EXPECT_EQ(r.stage.values.patchid[1], 11);
  scan_class(r.stage, 2);
  ASSERT_EQ(r.stage.numbering.npatch, 1);
  EXPECT_EQ(r.stage.values.patchid[0], 9);
  EXPECT_EQ(r.stage.numbering.patch_id, 3);  // the running ID still advances
}

// The image has both kinds of background and a border cell but no class cell, and must be refused
// before the full report exists. An exit status of -1 arrives as 255, since only its low 8 bits
// are passed on.
TEST(Preparation, RefusesAnImageWithoutLandscapeCells) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "-999 999\n-5 -999\n");
  const auto r = testkit::run(ZELMORA_BIN, {"l.txt", "out", "30", "60", "2", "2", "2"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\nERROR! Image l.txt holds no landscape cells"), std::string::npos)
      << r.out;
  EXPECT_FALSE(testkit::file_exists(dir.file("out.full")));
}

// The output is compared word for word up to the class line. After that the test asks for no
// second class line, a newline at the end and nothing on standard error.
TEST(Run, OneClassOnePatch) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "4 4\n4 4\n");
  const auto r = testkit::run(ZELMORA_BIN, {"l.txt", "out", "30", "60", "2", "2", "2"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string prefix = kBanner +
                             "\nProcessing image: l.txt"
                             "\nInterior Background Value: 999"
                             "\nExterior Background Value: -999"
                             "\n\n... landscape does not contain background"
                             "\n"
                             "\nClass     4:         4 cells,        1 patches"
                             "\n"
                             "\nnumber of classes: 1"
                             "\nmax patches/class: 1"
                             "\nmax patch size: 4\n"
                             "\n"
                             "\nclass: 4";
  EXPECT_EQ(r.out.substr(0, prefix.size()), prefix) << test::shown(r.out);
  EXPECT_EQ(occurrences(r.out, "\nclass: "), 1u);
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.err, "");
}

// The file gives the classes in the order 9, 3, 0, so reporting them by first appearance would
// fail. Code 0 is an ordinary class.
TEST(Run, ClassesInAscendingOrder) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "9 3 3\n0 9 3\n");
  const auto r = testkit::run(ZELMORA_BIN, {"l.txt", "out", "30", "60", "2", "2", "3"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  const std::size_t a = r.out.find("\nclass: 0"), b = r.out.find("\nclass: 3"),
                    c = r.out.find("\nclass: 9");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // npos is the largest value, so the comparison above would pass with class 9 absent. A missing
  // class 3 fails there, as nothing exceeds npos.
  EXPECT_NE(c, std::string::npos);
}

// Both runs use one folder and the same arguments, so the second finds the first one's files. Each
// report must begin with its old content, byte for byte, and the full report must gain one dated
// block for each run.
TEST(Run, ReportFilesKeepOneHeaderOverTwoRuns) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 1 2\n2 2 1\n");
  const std::vector<std::string> args = {"l.txt", "out", "30", "60", "2", "2", "3"};
  ASSERT_EQ(testkit::run(ZELMORA_BIN, args, dir.path()).status, 0);
  const std::string patch1 = testkit::read_file(dir.file("out.patch"));
  const std::string class1 = testkit::read_file(dir.file("out.class"));
  const std::string land1 = testkit::read_file(dir.file("out.land"));
  const std::string full1 = testkit::read_file(dir.file("out.full"));
  ASSERT_EQ(testkit::run(ZELMORA_BIN, args, dir.path()).status, 0);
  const std::string patch2 = testkit::read_file(dir.file("out.patch"));
  const std::string class2 = testkit::read_file(dir.file("out.class"));
  const std::string land2 = testkit::read_file(dir.file("out.land"));
  const std::string full2 = testkit::read_file(dir.file("out.full"));
  // The second run only appends.
  EXPECT_EQ(patch2.substr(0, patch1.size()), patch1);
  EXPECT_EQ(class2.substr(0, class1.size()), class1);
  EXPECT_EQ(land2.substr(0, land1.size()), land1);
  EXPECT_EQ(full2.substr(0, full1.size()), full1);
  for (auto [text, header] : {std::pair{patch2, header_of(write_patch_header)},
                              std::pair{class2, header_of(write_class_header)},
                              std::pair{land2, header_of(write_land_header)}}) {
    EXPECT_EQ(text.substr(0, header.size()), header);
    // occurrences gives 0 for an empty part, so the count of 1 is asked only of a header that has
    // text.
    if (!header.empty()) {
      EXPECT_EQ(occurrences(text, header), 1u);
    }
  }
  EXPECT_EQ(occurrences(full1, "\n\nDate:  "), 1u);
  EXPECT_EQ(occurrences(full2, "\n\nDate:  "), 2u);
  // rfind with position 0 looks at the start alone, so this asks that the file begin with the
  // dated block.
  EXPECT_EQ(full1.rfind("\n\nDate:  ", 0), 0u);
}

// The two n at the end of the arguments switch off the patch and class reports; the land and full
// reports are still written.
TEST(Run, NoPatchOrClassFileWhenSwitchedOff) {
  TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 1 2\n2 2 1\n");
  const auto r = testkit::run(ZELMORA_BIN,
                              {"l.txt", "out", "30", "60", "2", "2", "3", "$", "$", "$", "$", "$",
                               "0", "y", "$", "y", "n", "n"},
                              dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(testkit::file_exists(dir.file("out.patch")));
  EXPECT_FALSE(testkit::file_exists(dir.file("out.class")));
  EXPECT_TRUE(testkit::file_exists(dir.file("out.land")));
  EXPECT_TRUE(testkit::file_exists(dir.file("out.full")));
}

// The address-space limit of the run below; sanitizers reserve far more
// address space than that, so their builds run without it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kAddressLimit = "";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() on the same line.
constexpr const char* kAddressLimit = "";
#else
// ulimit counts in units of 1024 bytes, so this is about 1 GB. The semicolon and space let it
// stand directly before the exec in a shell command.
constexpr const char* kAddressLimit = "ulimit -v 1000000; ";
#endif
#else
constexpr const char* kAddressLimit = "ulimit -v 1000000; ";
#endif

// Where memory runs out depends on the system, so a run may also succeed; any status other than 0
// and 255 is a failure.
TEST(Run, AShortageOfMemoryEndsTheRunWithItsStatus) {
  // On threads, under address limits that run out in the class loop or in
  // the outputs after it: the run ends with its status and one line on
  // standard error (never an abort), and leaves no scratch file behind.
  if (std::string(kAddressLimit).empty()) GTEST_SKIP() << "no address limit under a sanitizer";
  TempDir dir;
  // Copied so that reports and scratch files land in the temp folder, where the loop below looks
  // for leftovers.
  std::filesystem::copy_file(EXAMPLES_DIR "/nlcd_400x500.u8", dir.file("nlcd_400x500.u8"));
  for (const int kb : {20000, 24576, 28000, 32000}) {
    // The shell limits itself and exec then replaces it with the program, which keeps the limit
    // and whose status is the one returned.
    const std::string cmd = "ulimit -v " + std::to_string(kb) + "; exec '" +
                            std::string(ZELMORA_BIN) +
                            "' --threads 8 nlcd_400x500.u8 o 30 90 3 400 500";
    const auto r = testkit::run("/bin/sh", {"-c", cmd}, dir.path());
    EXPECT_TRUE(r.status == 0 || r.status == 255) << kb << " KB: " << r.status << r.err;
    if (r.status != 0) {
      EXPECT_EQ(r.err.rfind("zelmora: ", 0), 0u) << kb << " KB: " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << kb << " KB: " << r.err;
    }
    // Searched after successful runs as well. The runs share the folder, so a file left under one
    // limit would fail the later ones too.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".append")) << kb << " KB: " << name;
    }
  }
}

TEST(Run, ClassPairTablesFollowTheClassesPresent) {
  // A 10 x 12 landscape whose codes (or whose weight file's codes) span
  // 1 .. 32767 runs in 1 GB of address space, and its landscape row is that
  // of the same landscape with the code 32767 written as 3.
  auto landscape = [](int high) {
    std::string land;
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 12; ++c) {
        // Puts high in one cell of five and blocks of 1 and 2 between. In row 0, column 0 gives 0
        // and so high, column 1 gives 3 and so class 1, and column 4 gives 12 % 5 = 2 and so class
        // 2.
        const int v = (r * 7 + c * 3) % 5 == 0 ? high : (r + c / 4) % 2 + 1;
        land += std::to_string(r == 9 && c == 11 ? -2 : v) + " ";
      }
      land += "\n";
    }
    return land;
  };
  TempDir dir;
  auto run_limited = [&](const std::string& image, const std::string& weights,
                         const std::string& out) {
    const std::string cmd = std::string(kAddressLimit) + "exec '" + std::string(ZELMORA_BIN) +
                            "' " + image + " " + out + " 30 60 2 10 12 999 $ " + weights +
                            " 1 $ 0.5 y 100 y y y";
    return testkit::run("/bin/sh", {"-c", cmd}, dir.path());
  };
  testkit::write_file(dir.file("high.txt"), landscape(32767));
  testkit::write_file(dir.file("low.txt"), landscape(3));
  // wide.wt and plain.wt give the same weights, with 32767 in the place of 3; both codes sort
  // after 1 and 2, so the class order is the same. both.wt adds a pair with 32767, a code the low
  // landscape lacks, which must not change the result.
  testkit::write_file(dir.file("wide.wt"), "1 2 0.5\n1 32767 0.25\n2 32767 1\n");
  testkit::write_file(dir.file("plain.wt"), "1 2 0.5\n1 3 0.25\n2 3 1\n");
  testkit::write_file(dir.file("both.wt"), "1 2 0.5\n1 3 0.25\n2 3 1\n1 32767 0\n");
  // The lambda returns a value, so it uses EXPECT: a failing ASSERT returns without a value and
  // would not compile here.
  const std::string want_land = [&] {
    const auto r = run_limited("low.txt", "plain.wt", "want");
    EXPECT_EQ(r.status, 0) << r.out;
    return testkit::read_file(dir.file("want.land"));
  }();
  for (const auto& [image, weights] :
       {std::pair{"high.txt", "wide.wt"}, std::pair{"low.txt", "both.wt"}}) {
    const auto r = run_limited(image, weights, "got");
    EXPECT_EQ(r.status, 0) << image << " " << weights << test::shown(r.out);
    const std::string land = testkit::read_file(dir.file("got.land"));
    // Past the row's landscape name (the image's).
    EXPECT_EQ(land.substr(land.find(".txt ") + 4), want_land.substr(want_land.find(".txt ") + 4))
        << image;
    // Reports are appended to, so without this the second pass would find the first pass's row
    // again.
    std::remove(dir.file("got.land").c_str());
  }
  // Without a weight file, one class of code 32767 alone.
  const auto r = run_limited("high.txt", "$", "none");
  EXPECT_EQ(r.status, 0) << test::shown(r.out);
}

// The PID column of a .patch file, row by row, with each row's class.
std::vector<std::pair<long, int>> patch_rows(const std::string& patch) {
  std::vector<std::pair<long, int>> rows;
  std::size_t at = patch.find('\n') + 1;  // past the header
  while (at < patch.size()) {
    const std::size_t end = patch.find('\n', at);
    const std::string line = patch.substr(at, end - at);
    // Fixed columns: the ID in 6 characters from offset 13, the class in 10 from offset 20. stol
    // and stoi skip leading blanks. Each row must end in a newline, because the walk goes on from
    // the character after it.
    rows.emplace_back(std::stol(line.substr(13, 6)), std::stoi(line.substr(20, 10)));
    at = end + 1;
  }
  return rows;
}

// 182 x 182 = 33124 patches, 16562 in each class, pass the signed 16-bit limit of 32767. The grid
// is run as text, 8-bit and 16-bit input, and each run's ID image is then fed back as input.
TEST(Run, PatchIdsStayUniqueOverMoreThan32766Patches) {
  // A checkerboard without diagonals: every cell is a patch of its own.
  const int n = 182;  // 33124 patches
  testkit::TextGrid g;
  g.rows = g.cols = n;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) g.cells.push_back((r + c) % 2 ? 2 : 1);
  std::string text;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) text += std::to_string(g.cells[r * n + c]) + " ";
    text += "\n";
  }
  struct Case {
    const char* type;
    std::string land;
  };
  const Case cases[] = {{"2", text}, {"3", testkit::raw8(g)}, {"4", testkit::raw16(g)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    testkit::write_file(dir.file("l.dat"), c.land);
    // The id argument has two uses: 1 asks for an ID image to be written, and a file name has the
    // IDs read from that image.
    auto args = [&](const std::string& out, const std::string& id) {
      return std::vector<std::string>{"l.dat",
                                      out,
                                      "30",
                                      "0",
                                      c.type,
                                      std::to_string(n),
                                      std::to_string(n),
                                      "$",
                                      "$",
                                      "$",
                                      id,
                                      "$",
                                      "0",
                                      "n",
                                      "$",
                                      "n",
                                      "y",
                                      "y"};
    };
    const auto r = testkit::run(ZELMORA_BIN, args("out", "1"), dir.path());
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
    EXPECT_EQ(r.out.find("setting patch_id back"), std::string::npos);

    // IDs 1 to 33124 in scan order, class 1 first.
    const auto rows = patch_rows(testkit::read_file(dir.file("out.patch")));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n * n));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].first, static_cast<long>(i + 1));
      ASSERT_EQ(rows[i].second, i < rows.size() / 2 ? 1 : 2);
    }
    // The ID image holds each patch's ID at its cell.
    const std::string image = testkit::read_file(dir.file("l.ID"));
    std::vector<long> ids;
    if (std::string(c.type) == "2") {
      std::istringstream in(image);
      for (long v; in >> v;) ids.push_back(v);
    } else {
      // The ID image has 32-bit cells even for an 8-bit or 16-bit landscape: 33124 x 4 = 132496
      // bytes.
      ASSERT_EQ(image.size(), 4u * n * n) << "32-bit cells";
      // Joins four bytes, low byte first: 0x64 0x81 0 0 gives 0x8164, or 33124. Going through
      // unsigned char matters where char is signed, since 0x81 would otherwise widen with its
      // upper bits set.
      for (std::size_t i = 0; i < image.size(); i += 4) {
        std::uint32_t u = 0;
        for (int b = 0; b < 4; ++b)
          u |= std::uint32_t{static_cast<unsigned char>(image[i + b])} << (8 * b);
        ids.push_back(static_cast<std::int32_t>(u));
      }
    }
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(n * n));
    // The next ID expected for each class, indexed by code. Cell 0 is class 1 and takes 1, cell 1
    // is class 2 and takes 16563, cell 2 takes 2.
    long next[3] = {0, 1, n * n / 2 + 1};
    for (int i = 0; i < n * n; ++i) ASSERT_EQ(ids[i], next[g.cells[i]]++) << "cell " << i;

    // Read back as the input ID image, it gives the same patch rows.
    const auto again = testkit::run(ZELMORA_BIN, args("again", "l.ID"), dir.path());
    ASSERT_EQ(again.status, 0) << again.out.substr(0, 2000);
    EXPECT_EQ(testkit::read_file(dir.file("again.patch")),
              testkit::read_file(dir.file("out.patch")));
  }
}

// An SVF, ERDAS or IDRISI ID image holds 16-bit IDs: a run that would need
// more is refused before any report is written.
TEST(Run, SixteenBitIdImageFormatsRefuseMoreThan32767Patches) {
  const int n = 182;
  // The file is n twice, then for each row the byte 0xff and n again, then for each cell the byte
  // 1 and its code in two bytes: 3 + 182 x 3 = 549 bytes a row.
  std::string svf = testing_le16(n) + testing_le16(n);
  for (int r = 0; r < n; ++r) {
    svf += '\xff';
    svf += testing_le16(n);
    for (int c = 0; c < n; ++c) svf += '\x01' + testing_le16((r + c) % 2 ? 2 : 1);
  }
  TempDir dir;
  testkit::write_file(dir.file("l.svf"), svf);
  auto args = [&](const char* id) {
    return std::vector<std::string>{"l.svf", "out", "30", "0", "1", "$", "$",
                                    "$",     "$",   "$",  id,  "$", "0", "n"};
  };
  const auto r = testkit::run(ZELMORA_BIN, args("1"), dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\nERROR! The landscape holds 33124 patches, but an SVF ID image holds"
                       " patch IDs\n  up to 32767 only."),
            std::string::npos)
      << r.out.substr(0, 2000);
  EXPECT_FALSE(testkit::file_exists(dir.file("out.land")));
  EXPECT_FALSE(testkit::file_exists(dir.file("l.ID")));
  // Without an ID image the same landscape runs, its IDs unique.
  const auto plain = testkit::run(ZELMORA_BIN, args("2"), dir.path());
  EXPECT_EQ(plain.status, 0);
  const auto rows = patch_rows(testkit::read_file(dir.file("out.patch")));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n * n));
  // The last row is class 2's last patch. Numbering runs on across classes, so its ID equals the
  // number of patches.
  EXPECT_EQ(rows.back().first, n * n);
}

// Two ways to the same grid: load_grid in one step, or read_landscape giving a value that
// take_landscape puts into the grid. 999 and -999 become the two background codes while -7, a
// border cell, stays as read, which leaves 3 of the 6 cells as landscape.
TEST(Landscape, TheReaderReturnsItThenClearingTheMarksKeepsTheCodes) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 2 999\n-999 -7 3\n");
  for (bool into_grid : {false, true}) {
    test::Captured out;
    RunState run;
    run.out = out.f;
    run.params.data_type = ImageFormat::ascii;
    run.params.rows = 2;
    run.params.cols = 3;
    run.params.in_image = dir.file("l.txt");
    const std::vector<Cell> loaded = {1, 2, INTERIOR_BG, EXTERIOR_BG, -7, 3};
    if (into_grid) {
      load_grid(run.grid, run.params, run.out);
    } else {
      const Landscape land = read_landscape(run.params, run.params.in_image, run.out);
      EXPECT_EQ(land.rows, 2);
      EXPECT_EQ(land.cols, 3);
      EXPECT_EQ(land.codes, loaded);
      EXPECT_EQ(land.class_min, 1);
      EXPECT_EQ(land.class_max, 3);
      EXPECT_EQ(land.landscape_cells, 3);
      EXPECT_EQ(land.bg_kinds, 2);
      EXPECT_TRUE(land.has_border);
      take_landscape(run.grid, Landscape(land));
    }
    EXPECT_EQ(run.grid.image, loaded);
    EXPECT_EQ(run.grid.landscape_cells, 3);
    EXPECT_EQ(run.grid.marks, std::vector<Mark>(loaded.size(), UNMARKED));
    // The value carries its border cells; load_grid tells the parameters.
    if (into_grid) {
      EXPECT_TRUE(run.params.has_border);
    }
    EXPECT_EQ(out.text(),
              "\n\n... 1 cells of background exterior to the landscape found"
              "\n... 1 cells of background interior to the landscape found");

    // A stage marks cells; the next one finds them unmarked, the codes as
    // loaded.
    run.grid.marks[0] = MARK_VISITED;
    run.grid.marks[4] = MARK_EDGE;
    clear_marks(run.grid);
    EXPECT_EQ(run.grid.image, loaded);
    EXPECT_EQ(run.grid.marks, std::vector<Mark>(loaded.size(), UNMARKED));
    // A corrected grid stays as it is.
    run.grid.image[2] = EXTERIOR_BG;
    clear_marks(run.grid);
    EXPECT_EQ(run.grid.image[2], EXTERIOR_BG);
  }
}

// The index surfaces measure the codes as read without reading the file
// again: the grid, corrected by the background check, taken back to its
// read's codes is what a second read gives, and what the first read said is
// what the second would say.
TEST(Landscape, TheCodesAsReadComeBackAfterTheBackgroundCheck) {
  struct Case {
    const char* what;
    const char* cells;  // 3 x 4, background value 999
    bool checked;       // one kind of background: the check runs
  };
  const Case cases[] = {
      {"interior on the edge and inside", "999 1 1 1\n1 999 2 1\n1 1 1 1", true},
      {"exterior enclosed", "-999 -999 -999 -999\n-999 -999 2 -999\n1 1 1 1", true},
      {"exterior inside a frame of class", "1 1 1 1\n1 -999 2 1\n1 1 1 1", true},
      {"both kinds", "999 1 1 1\n1 -999 2 1\n1 1 1 1", false},
      {"no background", "3 1 1 1\n1 2 2 1\n1 1 1 1 7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    testkit::write_file(dir.file("l.txt"), c.cells);
    test::Captured out;
    RunState run;
    run.out = out.f;
    run.params.data_type = ImageFormat::ascii;
    run.params.rows = 3;
    run.params.cols = 4;
    run.params.background = 999;
    run.params.in_image = dir.file("l.txt");
    load_grid(run.grid, run.params, run.out);
    // Taken before the background check can print more, since read_said must equal the read's own
    // words alone.
    const std::string said = out.text();
    EXPECT_EQ(run.grid.read_said, said);
    const std::size_t n = run.grid.image.size();
    EXPECT_EQ(run.grid.bg_kinds == 1, c.checked);
    if (run.grid.bg_kinds == 1) {
      // A background patch can cover at most the whole grid, so lists of n cells, 12 here, are
      // long enough.
      run.prescan.max_patch_size = static_cast<std::int32_t>(n);
      run.scratch.stackx.assign(n, 0);
      run.scratch.stacky.assign(n, 0);
      run.scratch.check.assign(n, 0);
      verify_background(background_check(run));
    }
    // The second read supplies the codes and messages to compare with. run.grid may hold corrected
    // codes at this point, and restore_read_codes has to undo the corrections from what the grid
    // itself kept.
    test::Captured again;
    const Landscape second = read_landscape(run.params, run.params.in_image, again.f);
    restore_read_codes(run.grid);
    EXPECT_EQ(run.grid.image, second.codes);
    EXPECT_EQ(second.said, again.text());
    EXPECT_EQ(run.grid.read_said, second.said);
    // The last case has 13 numbers for 12 cells, so the messages are also compared for a file with
    // something left over.
    EXPECT_EQ(run.grid.read_warned, second.warned);
  }
}

// The class loop tells its progress to the callback it is given: the
// driver's prints the run's lines, an empty one prints nothing, and the
// reports are the same either way.
TEST(ClassLoop, ProgressGoesToItsCallback) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("l.txt"), "1 1 2 2\n3 3 2 1\n1 2 2 3\n");
  // Does by hand the steps that come before the class loop, then runs the loop alone. told takes
  // precedence over lines; with neither, progress stays empty. Each call needs its own report
  // name, because reports are appended to and would otherwise mix.
  auto run_loop = [&](bool lines, std::vector<int>* told, const std::string& name) {
    test::Captured out;
    RunState run;
    run.out = out.f;
    RunParams& p = run.params;
    p.data_type = ImageFormat::ascii;
    p.rows = 3;
    p.cols = 4;
    p.background = 999;
    p.cellsize = 10;
    p.in_image = dir.file("l.txt");
    p.out_file = dir.file(name);
    p.patch_file = dir.file(name + ".patch");
    p.class_file = dir.file(name + ".class");
    p.land_file = dir.file(name + ".land");
    p.full_file = dir.file(name + ".full");
    prepare_run(run);
    // Cuts off what preparation printed, so that the texts compared hold just what came after it.
    const std::size_t before = out.text().size();
    // The edge count is stored in the driver state, so it must be taken after this reset, which
    // would wipe it.
    run.driver = DriverState{};
    run.land = LandAccum{};
    clear_marks(run.grid);
    run.driver.boundary_edges = boundary_pass(run);
    ClassProgress progress;
    if (lines) progress = class_lines(run.out);
    if (told != nullptr) progress = [told](int code) { told->push_back(code); };
    serial_classes(run, progress);
    return out.text().substr(before);
  };
  std::vector<int> told;
  const std::string printed = run_loop(true, nullptr, "a");
  const std::string silent = run_loop(false, nullptr, "b");
  const std::string counted = run_loop(false, &told, "c");
  // Three lines of 9 characters, newline included, make 27.
  EXPECT_EQ(printed.substr(0, 27), "\nclass: 1\nclass: 2\nclass: 3");
  EXPECT_EQ(printed.find("class:"), 1u);
  EXPECT_EQ(silent.find("class:"), std::string::npos);
  EXPECT_EQ(counted, silent);
  EXPECT_EQ(told, (std::vector<int>{1, 2, 3}));
  const std::string patch = testkit::read_file(dir.file("a.patch"));
  // Shows that the patch report has content, so the equalities below do not merely compare empty
  // files.
  EXPECT_NE(patch.find("\n"), std::string::npos);
  EXPECT_EQ(testkit::read_file(dir.file("b.patch")), patch);
  EXPECT_EQ(testkit::read_file(dir.file("c.patch")), patch);
  EXPECT_EQ(testkit::read_file(dir.file("b.class")), testkit::read_file(dir.file("a.class")));
}

}  // namespace
}  // namespace zelmora
