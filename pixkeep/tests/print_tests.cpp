// pixkeep p against a CUPS server of the test's own: one job whose page
// shows the picture at the page-fit rectangle, and the message box with a
// failing status when there is no printing service.
#include <gtest/gtest.h>

#include <cmath>

#include "pixkeep/page_fit.h"
#include "pixkeep/tests/desktop.h"
#include "testkit/testkit.h"

namespace pixkeep_test {
namespace {

using namespace std::chrono_literals;
using pixkeep::platform::ScreenBitmap;

// A PDF printer on A4 at 300 dpi whose printable area leaves 18 points at
// the sides and 36 at top and bottom. The page passes to the queue's file
// unchanged.
const char* const kPrinterDescription = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PIXTEST.PPD"
*Manufacturer: "Pixkeep"
*Product: "(Pixkeep Test)"
*ModelName: "Pixkeep Test PDF"
*NickName: "Pixkeep Test PDF"
*ShortNickName: "Pixkeep Test PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*cupsVersion: 2.4
*cupsFilter2: "application/pdf application/pdf 0 {filter}"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: ""
*CloseUI: *Resolution
)ppd";

// The printable area at 300 dpi: 559 x 770 points.
constexpr int kPageWidth = 2329;   // 559 / 72 * 300, truncated
constexpr int kPageHeight = 3208;  // 770 / 72 * 300
constexpr int kLeftMargin = 75;    // 18 points
constexpr int kTopMargin = 150;    // 36 points

constexpr auto kRunLimit = 60s;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
};

Box non_white_box(const ScreenBitmap& page) {
  Box box{page.width, page.height, -1, -1};
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const Rgb c = page.pixel(x, y);
      if (c.red == 255 && c.green == 255 && c.blue == 255) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

void print_and_check(int window_width, int window_height, int depth) {
  XServer x(depth);
  if (!x.ok()) GTEST_SKIP() << "Xvfb (package xvfb) is not installed or did not start";
  const std::string renderer = find_program("pdftoppm");
  if (renderer.empty()) GTEST_SKIP() << "pdftoppm (package poppler-utils) is not installed";
  testkit::TempDir dir;
  CupsServer cups(dir.path(), kPrinterDescription);
  if (!cups.ok()) GTEST_SKIP() << "no CUPS server of the test's own: " << cups.why_not();
  TestWindow window(x, 20, 20, window_width, window_height, false);
  ASSERT_TRUE(window.ok());

  std::vector<std::string> env = cups.env();
  env.push_back(x.env());
  Child run(PIXKEEP_BIN, {"P"}, env, dir.path());
  ASSERT_EQ(run.wait(kRunLimit), 0);
  const std::optional<std::vector<int>> jobs = cups.wait_for_jobs(60s);
  ASSERT_TRUE(jobs) << "the job did not finish";
  ASSERT_EQ(jobs->size(), 1u) << "one capture, one print job";
  EXPECT_EQ((*jobs)[0], 9) << "job state (9: completed)";

  Child render(renderer, {"-r", "300", cups.output(), dir.file("page")});
  ASSERT_EQ(render.wait(60s), 0) << "the printed file is not a readable PDF\n" << cups.error_log();
  const std::optional<ScreenBitmap> page = read_ppm(testkit::read_file(dir.file("page-1.ppm")));
  ASSERT_TRUE(page);
  EXPECT_FALSE(testkit::file_exists(dir.file("page-2.ppm"))) << "one page";

  const pixkeep::PageFit fit =
      pixkeep::page_fit(kPageWidth, kPageHeight, window_width, window_height);
  const Box box = non_white_box(*page);
  // The renderer rounds the picture's edges to whole pixels.
  EXPECT_NEAR(box.left, kLeftMargin + fit.X, 1);
  EXPECT_NEAR(box.top, kTopMargin + fit.Y, 1);
  EXPECT_NEAR(box.right + 1, kLeftMargin + fit.X + fit.DW, 1);
  EXPECT_NEAR(box.bottom + 1, kTopMargin + fit.Y + fit.DH, 1);

  // Each window pixel stands where the stretch puts it.
  const ScreenBitmap screen = screen_pixels(x.display(), outer_rect(x.display(), window.id()));
  int wrong = 0;
  for (int sy = 0; sy < window_height && wrong < 5; sy += 7) {
    for (int sx = 0; sx < window_width && wrong < 5; sx += 5) {
      const int px = kLeftMargin + fit.X +
                     static_cast<int>((sx + 0.5) * fit.DW / static_cast<double>(window_width));
      const int py = kTopMargin + fit.Y +
                     static_cast<int>((sy + 0.5) * fit.DH / static_cast<double>(window_height));
      if (!(page->pixel(px, py) == screen.pixel(sx, sy))) {
        ++wrong;
        ADD_FAILURE() << "window pixel " << sx << "," << sy << " not at " << px << "," << py;
      }
    }
  }
}

TEST(Print, OneJobWithThePictureFittedToTheWidth) { print_and_check(123, 77, 24); }

TEST(Print, OneJobWithThePictureFittedToTheHeight) { print_and_check(60, 150, 24); }

// An 8-bit display goes through the palette and its colour table.
TEST(Print, PaletteDisplay) { print_and_check(90, 40, 8); }

// Printing failures: no printing service at all, or a service without a
// default printer. Either is told in a message box and a failing status.
class PrintFailure : public ::testing::TestWithParam<bool> {};

TEST_P(PrintFailure, IsReportedWithAFailingStatus) {
  const bool service_runs = GetParam();
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "Xvfb (package xvfb) is not installed or did not start";
  testkit::TempDir dir;
  std::optional<CupsServer> cups;
  std::vector<std::string> env{x.env(), "CUPS_SERVER=" + dir.file("no-cups.sock"),
                               "HOME=" + dir.path(), "LPDEST", "PRINTER"};
  if (service_runs) {
    cups.emplace(dir.path(), "");
    if (!cups->ok()) GTEST_SKIP() << "no CUPS server of the test's own: " << cups->why_not();
    env = cups->env();
    env.push_back(x.env());
  }
  TestWindow window(x, 20, 20, 50, 50, false);
  ASSERT_TRUE(window.ok());
  Child run(PIXKEEP_BIN, {"p"}, env, dir.path());
  const WindowId box = wait_for_window(x.display(), "Pixkeep Lite", 30s);
  ASSERT_NE(box, 0u) << "no message box";
  const WindowId ok = find_named_window(x.display(), box, "OK");
  ASSERT_NE(ok, 0u);
  EXPECT_TRUE(run.running()) << "the program did not wait for OK";
  click(x.display(), ok);
  const std::optional<int> status = run.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  if (cups) {
    const std::optional<std::vector<int>> jobs = cups->wait_for_jobs(30s);
    ASSERT_TRUE(jobs);
    EXPECT_TRUE(jobs->empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Pixkeep, PrintFailure, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "NoDefaultPrinter" : "NoPrintingService");
});

}  // namespace
}  // namespace pixkeep_test
