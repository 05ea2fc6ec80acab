// pixkeep p against a CUPS server of the test's own: one job whose page
// shows the picture at the page-fit rectangle, and the message box with a
// failing status when there is no printing service.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "pixkeep/page_fit.h"
#include "pixkeep/tests/desktop.h"
#include "testkit/testkit.h"

namespace pixkeep_test {
namespace {

using namespace std::chrono_literals;
using pixkeep::platform::ScreenBitmap;

// A PDF printer at 300 dpi that offers US Letter and A4 and defaults to the
// one named by "{default}", whose printable area leaves 18 points at the
// sides and 36 at top and bottom. Letter comes first, as the size a client
// picks when it does not ask the queue. The page passes to the queue's file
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
*DefaultPageSize: {default}
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: {default}
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: {default}
*ImageableArea Letter/US Letter: "18 36 594 756"
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: {default}
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: ""
*CloseUI: *Resolution
)ppd";

// A queue's default page: its PPD name, its size in points, the name the
// job asks for and the printable area in printer pixels at 300 dpi.
struct Paper {
  const char* ppd_name;
  int width_points, height_points;
  const char* media;
  int page_width, page_height;
};
// 559 x 770 points: 2329 x 3208 pixels, truncated.
constexpr Paper kA4{"A4", 595, 842, "iso_a4_210x297mm", 2329, 3208};
// 576 x 720 points.
constexpr Paper kLetter{"Letter", 612, 792, "na_letter_8.5x11in", 2400, 3000};
constexpr int kLeftMargin = 75;  // 18 points
constexpr int kTopMargin = 150;  // 36 points

std::string printer_description(const Paper& paper) {
  std::string ppd = kPrinterDescription;
  for (size_t at; (at = ppd.find("{default}")) != std::string::npos;) {
    ppd.replace(at, 9, paper.ppd_name);
  }
  return ppd;
}

// The first page's media box, whole points.
std::optional<std::pair<long, long>> media_box(const std::string& pdf) {
  const size_t at = pdf.find("/MediaBox [");
  if (at == std::string::npos) return std::nullopt;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (std::sscanf(pdf.c_str() + at + 11, "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) {
    return std::nullopt;
  }
  return std::make_pair(std::lround(x1 - x0), std::lround(y1 - y0));
}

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

// The queue defaults to queue_paper; a user's saved choice for the queue,
// when there is one, takes its place.
void print_and_check(int window_width, int window_height, int depth, const Paper& queue_paper = kA4,
                     const Paper* users_paper = nullptr) {
  const Paper& paper = users_paper ? *users_paper : queue_paper;
  XServer x(depth);
  if (!x.ok()) GTEST_SKIP() << "Xvfb (package xvfb) is not installed or did not start";
  const std::string renderer = find_program("pdftoppm");
  if (renderer.empty()) GTEST_SKIP() << "pdftoppm (package poppler-utils) is not installed";
  testkit::TempDir dir;
  CupsServer cups(dir.path(), printer_description(queue_paper));
  if (!cups.ok()) GTEST_SKIP() << "no CUPS server of the test's own: " << cups.why_not();
  if (users_paper) {
    std::filesystem::create_directories(dir.file(".cups"));
    testkit::write_file(dir.file(".cups/lpoptions"),
                        std::string("Dest pixtest media=") + users_paper->media + "\n");
  }
  TestWindow window(x, 20, 20, window_width, window_height, false);
  ASSERT_TRUE(window.ok());

  std::vector<std::string> env = cups.env();
  env.push_back(x.env());
  Child run(PIXKEEP_BIN, {"P"}, env, dir.path(), dir.file("err"));
  ASSERT_EQ(run.wait(kRunLimit), 0);
  EXPECT_EQ(testkit::read_file(dir.file("err")), "") << "a print says nothing";
  const std::optional<std::vector<int>> jobs = cups.wait_for_jobs(60s);
  ASSERT_TRUE(jobs) << "the job did not finish";
  ASSERT_EQ(jobs->size(), 1u) << "one capture, one print job";
  EXPECT_EQ((*jobs)[0], 9) << "job state (9: completed)";
  EXPECT_EQ(cups.job_media(), std::vector<std::string>{paper.media})
      << "the job asks for the queue's default page";
  const std::optional<std::pair<long, long>> box_points =
      media_box(testkit::read_file(cups.output()));
  ASSERT_TRUE(box_points) << "the printed file has no media box";
  EXPECT_EQ(box_points->first, paper.width_points);
  EXPECT_EQ(box_points->second, paper.height_points);

  Child render(renderer, {"-r", "300", cups.output(), dir.file("page")});
  ASSERT_EQ(render.wait(60s), 0) << "the printed file is not a readable PDF\n" << cups.error_log();
  const std::optional<ScreenBitmap> page = read_ppm(testkit::read_file(dir.file("page-1.ppm")));
  ASSERT_TRUE(page);
  EXPECT_FALSE(testkit::file_exists(dir.file("page-2.ppm"))) << "one page";

  const pixkeep::PageFit fit =
      pixkeep::page_fit(paper.page_width, paper.page_height, window_width, window_height);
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

// The queue defaults to A4: the page sent is A4, and the picture's place on
// it is the page fit's for A4's printable area.
TEST(Print, OneJobWithThePictureFittedToTheWidth) { print_and_check(123, 77, 24); }

TEST(Print, OneJobWithThePictureFittedToTheHeight) { print_and_check(60, 150, 24); }

// The same queue set to default to US Letter prints on Letter.
TEST(Print, TheQueuesDefaultPageWhicheverItIs) { print_and_check(60, 150, 24, kLetter); }

// The page the user chose for the queue (lpoptions) is the one printed on.
TEST(Print, TheUsersChoiceForTheQueueComesFirst) { print_and_check(123, 77, 24, kA4, &kLetter); }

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
  Child run(PIXKEEP_BIN, {"p"}, env, dir.path(), dir.file("err"));
  const WindowId box = wait_for_window(x.display(), "Pixkeep Lite", 30s);
  ASSERT_NE(box, 0u) << "no message box";
  const WindowId ok = find_named_window(x.display(), box, "OK");
  ASSERT_NE(ok, 0u);
  EXPECT_TRUE(run.running()) << "the program did not wait for OK";
  click(x.display(), ok);
  const std::optional<int> status = run.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  const std::string err = testkit::read_file(dir.file("err"));
  if (service_runs) {
    EXPECT_EQ(err, "pixkeep: can not print: No default printer\n");
  } else {
    // The reason is the printing library's.
    EXPECT_EQ(err.rfind("pixkeep: can not print: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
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
