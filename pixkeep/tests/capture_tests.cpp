// pixkeep run as the front end runs it, on a private X server: the picture
// of the foreground window saved as a bitmap; the message box of a failed
// save found and closed through its OK button, the failing status and the
// line on standard error; the display missing or lost; --help.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "pixkeep/tests/desktop.h"
#include "testkit/testkit.h"

namespace pixkeep_test {
namespace {

using namespace std::chrono_literals;
using pixkeep::platform::ScreenBitmap;

// The program pauses 2.5 s before the picture; these only bound a hang.
constexpr auto kRunLimit = 60s;
constexpr auto kBoxLimit = 30s;

// This is a macro because GTEST_SKIP() returns from the function it stands in; inside a helper it
// would not leave the test.
#define REQUIRE_X(x) \
  if (!(x).ok()) GTEST_SKIP() << "Xvfb (package xvfb) is not installed or did not start"

// Compares a part of the picture with pattern(). The pattern counts from the window's corner,
// while left and top say where that corner lies in the picture. The caller checks the picture's
// size first, since pixel() needs coordinates inside it. Five wrong pixels end the comparison, so
// a shifted picture does not flood the log.
void expect_pattern_at(const ScreenBitmap& shot, int left, int top, int width, int height) {
  int wrong = 0;
  for (int y = 0; y < height && wrong < 5; ++y) {
    for (int x = 0; x < width && wrong < 5; ++x) {
      const Rgb got = shot.pixel(left + x, top + y);
      const Rgb want = pattern(x, y);
      if (!(got == want)) {
        ++wrong;
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.red) << " "
                      << int(got.green) << " " << int(got.blue) << ", wanted " << int(want.red)
                      << " " << int(want.green) << " " << int(want.blue);
      }
    }
  }
}

// With no window manager there is no frame, so the picture must be exactly the window's 123 by 77
// pixels.
TEST(Capture, SavesTheForegroundWindowsPixelsExactly) {
  XServer x;
  REQUIRE_X(x);
  TestWindow window(x, 30, 40, 123, 77, false);
  ASSERT_TRUE(window.ok());
  testkit::TempDir dir;
  // Any extension, and the letters of the name unchanged.
  for (const std::string name : {"shot.bmp", "PRINT"}) {
    // Each run truncates the error file, so the second round does not read the first one's output.
    Child run(PIXKEEP_BIN, {name}, {x.env()}, dir.path(), dir.file("err"));
    ASSERT_EQ(run.wait(kRunLimit), 0) << name;
    EXPECT_EQ(testkit::read_file(dir.file("err")), "") << "a save says nothing";
    const std::optional<ScreenBitmap> shot = read_bmp(testkit::read_file(dir.file(name)));
    ASSERT_TRUE(shot) << name << " is not a 24-bit BMP";
    ASSERT_EQ(shot->width, 123);
    ASSERT_EQ(shot->height, 77);
    expect_pattern_at(*shot, 0, 0, 123, 77);
  }
}

TEST(Capture, TakesTheWindowManagersFrameWithTheWindow) {
  XServer x;
  REQUIRE_X(x);
  testkit::TempDir dir;
  WindowManager wm(x, dir.path());
  if (!wm.ok()) GTEST_SKIP() << "jwm (package jwm) is not installed or did not start";
  TestWindow window(x, 60, 50, 150, 90, true);
  ASSERT_TRUE(window.ok()) << "the window manager did not make the window active";
  const WindowId frame = window.top_level();
  // Without a frame the comparisons below would pass and prove nothing about it.
  ASSERT_NE(frame, window.id()) << "the window manager did not frame the window";
  const Rect outer = outer_rect(x.display(), frame);
  // The window's place inside the frame depends on the window manager's borders and title bar, so
  // it is measured rather than assumed.
  const auto [cx, cy] = offset_within(x.display(), window.id(), frame);
  ASSERT_GT(outer.height, 90);

  Child run(PIXKEEP_BIN, {"shot.bmp"}, {x.env()}, dir.path());
  ASSERT_EQ(run.wait(kRunLimit), 0);
  const std::optional<ScreenBitmap> shot = read_bmp(testkit::read_file(dir.file("shot.bmp")));
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, outer.width);
  ASSERT_EQ(shot->height, outer.height);
  // The window's own pixels inside the frame, and the frame as the screen shows it.
  expect_pattern_at(*shot, cx, cy, 150, 90);
  EXPECT_EQ(shot->pixels, screen_pixels(x.display(), outer).pixels);
}

// The window covers x from -20 to 80 and y from 200 to 260 on a 320 by 240 screen. That leaves 80
// by 40 pixels, and column 0 of the picture is column 20 of the window.
TEST(Capture, WindowPartlyOffTheScreenGivesItsVisiblePart) {
  XServer x(24, 320, 240);
  REQUIRE_X(x);
  TestWindow window(x, -20, 200, 100, 60, false);
  ASSERT_TRUE(window.ok());
  testkit::TempDir dir;
  Child run(PIXKEEP_BIN, {"shot.bmp"}, {x.env()}, dir.path());
  ASSERT_EQ(run.wait(kRunLimit), 0);
  const std::optional<ScreenBitmap> shot = read_bmp(testkit::read_file(dir.file("shot.bmp")));
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 80);
  ASSERT_EQ(shot->height, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x0 = 0; x0 < 80; ++x0) {
      ASSERT_EQ(shot->pixel(x0, y), pattern(x0 + 20, y)) << x0 << "," << y;
    }
  }
}

TEST(Capture, NoDisplayEndsWithItsOwnStatusAndSaysSo) {
  testkit::TempDir dir;
  // A path in a fresh temporary folder can not belong to a running server.
  const std::string display = dir.file("no-display") + ":0";
  // The second setting has no '=', which makes Child unset the variable; the two cases have
  // different messages but the same status.
  for (const std::string& setting : {"DISPLAY=" + display, std::string("DISPLAY")}) {
    Child run(PIXKEEP_BIN, {"shot.bmp"}, {setting}, dir.path(), dir.file("err"));
    EXPECT_EQ(run.wait(kRunLimit), 2) << setting;
    EXPECT_EQ(testkit::read_file(dir.file("err")),
              setting == "DISPLAY" ? "pixkeep: can not open the X display: DISPLAY is not set\n"
                                   : "pixkeep: can not open the X display \"" + display + "\"\n");
    EXPECT_FALSE(testkit::file_exists(dir.file("shot.bmp")));
  }
}

// The X server goes away during the pause before the picture.
TEST(Capture, LostDisplayEndsWithTheSameStatusAndSaysSo) {
  // The optionals let the test destroy window and server in the middle of the run, in the order it
  // needs.
  std::optional<XServer> x(std::in_place);
  REQUIRE_X(*x);
  std::optional<TestWindow> window(std::in_place, *x, 10, 10, 40, 30, false);
  ASSERT_TRUE(window->ok());
  testkit::TempDir dir;
  Child run(PIXKEEP_BIN, {"shot.bmp"}, {x->env()}, dir.path(), dir.file("err"));
  // One second lies well inside the 2.5 s pause: the program has had time to connect but has not
  // taken the picture yet.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(run.running());
  window.reset();  // it needs the server to go
  x.reset();
  EXPECT_EQ(run.wait(kRunLimit), 2);
  EXPECT_EQ(testkit::read_file(dir.file("err")), "pixkeep: lost the connection to the X display\n");
  EXPECT_FALSE(testkit::file_exists(dir.file("shot.bmp")));
}

// The usage goes to standard output at once, with no display needed, and
// no file of that name is written.
TEST(Capture, HelpPrintsTheUsage) {
  testkit::TempDir dir;
  const testkit::RunResult r = testkit::run(PIXKEEP_BIN, {"--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 tests for a prefix: it gives 0 only when the output starts with this
  // line.
  EXPECT_EQ(r.out.rfind("usage: pixkeep p | FILE\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(testkit::file_exists(dir.file("--help")));
  // A usage that cannot be written is a failure of its own.
  Child full("/bin/sh", {"-c", std::string(PIXKEEP_BIN) + " --help >/dev/full"}, {}, dir.path(),
             dir.file("err"));
  // Writes to /dev/full fail with ENOSPC. The shell is there to redirect standard output, which
  // Child would otherwise send to /dev/null, and it passes on the program's status.
  EXPECT_EQ(full.wait(kRunLimit), 3);
  EXPECT_EQ(
      testkit::read_file(dir.file("err")),
      std::string("pixkeep: can not write to standard output: ") + std::strerror(ENOSPC) + "\n");
}

// On a depth of 8 TestWindow reduces the pattern to eight colours, so the picture is compared with
// the screen and not with pattern().
TEST(Capture, PaletteDisplaySavesTheColoursItShows) {
  XServer x(8);
  REQUIRE_X(x);
  TestWindow window(x, 5, 6, 31, 17, false);
  ASSERT_TRUE(window.ok());
  testkit::TempDir dir;
  Child run(PIXKEEP_BIN, {"shot.bmp"}, {x.env()}, dir.path());
  ASSERT_EQ(run.wait(kRunLimit), 0);
  const std::optional<ScreenBitmap> shot = read_bmp(testkit::read_file(dir.file("shot.bmp")));
  ASSERT_TRUE(shot) << "a palette display still saves a 24-bit BMP";
  ASSERT_EQ(shot->width, 31);
  ASSERT_EQ(shot->height, 17);
  EXPECT_EQ(shot->pixels, screen_pixels(x.display(), outer_rect(x.display(), window.id())).pixels);
}

// One way for a save to fail. When window is false no test window is opened, so nothing is in
// front.
struct FailedSave {
  const char* what;
  bool window;
  std::vector<std::string> args;  // "{dir}" stands for the test's folder
  std::string reason;             // what the line on standard error ends with
};

// gtest finds this by the argument's type and prints the case's name in place of its raw bytes.
void PrintTo(const FailedSave& c, std::ostream* os) { *os << c.what; }

class SaveFailure : public ::testing::TestWithParam<FailedSave> {};

TEST_P(SaveFailure, ShowsTheMessageBoxAndFailsOnOk) {
  const FailedSave& c = GetParam();
  XServer x;
  REQUIRE_X(x);
  testkit::TempDir dir;
  // Declared after the server so that it is destroyed before it; its destructor still uses the
  // server's connection.
  std::optional<TestWindow> window;
  if (c.window) {
    window.emplace(x, 10, 10, 40, 30, false);
    ASSERT_TRUE(window->ok());
  }
  std::vector<std::string> args;
  // Plain names become paths inside the test's folder, while "{dir}" becomes the folder itself,
  // which can not be opened as a file.
  for (const std::string& a : c.args) args.push_back(a == "{dir}" ? dir.path() : dir.file(a));
  Child run(PIXKEEP_BIN, args, {x.env()}, dir.path(), dir.file("err"));

  const WindowId box = wait_for_window(x.display(), "Pixkeep Lite", kBoxLimit);
  ASSERT_NE(box, 0u) << "no message box captioned Pixkeep Lite";
  // The search starts at the box, so the text has to belong to it and not to some other window.
  EXPECT_NE(find_named_window(x.display(), box, "Unable to Save File"), 0u);
  const WindowId ok = find_named_window(x.display(), box, "OK");
  ASSERT_NE(ok, 0u) << "the box has no OK button";
  EXPECT_TRUE(run.running()) << "the program did not wait for OK";
  click(x.display(), ok);
  // The picture's pause is over by now, so a short limit is enough.
  EXPECT_EQ(run.wait(10s), 1);
  // With no argument there is no file name to quote, hence the two wordings.
  EXPECT_EQ(testkit::read_file(dir.file("err")),
            (args.empty() ? "pixkeep: can not save the picture: "
                          : "pixkeep: can not save file \"" + args[0] + "\": ") +
                c.reason + "\n");
  // Of the cases below only the one without a window names a file that could have been created.
  if (c.args.size() == 1 && c.args[0] == "shot.bmp") {
    EXPECT_FALSE(testkit::file_exists(dir.file("shot.bmp")));
  }
}

// The system reasons come from strerror(), so they follow the C library's wording. The names
// become part of the test names, where gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pixkeep, SaveFailure,
    ::testing::Values(
        FailedSave{"NoForegroundWindow", false, {"shot.bmp"}, "no window was in the foreground"},
        FailedSave{"NoArgument", true, {}, "no file name was given"},
        FailedSave{"FolderThatDoesNotExist", true, {"missing/shot.bmp"}, std::strerror(ENOENT)},
        FailedSave{"NameOfAFolder", true, {"{dir}"}, std::strerror(EISDIR)}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace pixkeep_test
