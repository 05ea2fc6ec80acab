/*
 * Takes one picture of the foreground window and prints it or saves it as a bitmap file. run reads
 * the request, opens the screen, creates the form and calls Timer1Timer once; that captures first,
 * because Save and Print both work on Image1. A capture that fails does not end the run: it leaves
 * Image1 empty and its reason in no_picture_, which Save or Print then reports. Failures are
 * thrown as Fatal, and run_pixkeep turns the outcome into the exit status.
 */
#include "pixkeep/pixkeep_form.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "common/failure.h"
#include "pixkeep/dib_print.h"
#include "pixkeep/page_fit.h"
#include "pixkeep/platform/bmp_file.h"
#include "pixkeep/platform/message_box.h"
#include "pixkeep/platform/printer.h"

namespace pixkeep {
namespace {

// The start-up timer's interval, and the pause that lets the front end
// bring its window forward before the picture is taken.
constexpr std::chrono::milliseconds kTimerInterval{50};
constexpr std::chrono::milliseconds kCaptureDelay{2500};

}  // namespace

void TPixkeepForm::Timer1Timer() {
  Capture();
  if (request_.print) {
    Print();
  } else {
    Save();
  }
}

void TPixkeepForm::Capture() {
  screen_.process_pending();
  std::this_thread::sleep_for(kCaptureDelay);
  // Asked for after the pause, so that a window brought forward meanwhile is the one taken.
  const std::optional<platform::WindowId> front = screen_.foreground_window();
  if (!front) {  // no foreground window: the picture stays empty
    no_picture_ = "no window was in the foreground";
    return;
  }
  Image1 = screen_.capture(*front);
  if (Image1.empty()) no_picture_ = "the foreground window could not be read from the screen";
}

void TPixkeepForm::save_failed(const std::string& reason) {
  console::say_failure(kProgram,
                       request_.file_name.empty()
                           ? "can not save the picture: " + reason
                           : "can not save file \"" + request_.file_name + "\": " + reason);
  platform::show_message_box(screen_, kSaveFailedText, kMessageCaption);
  // The throw means that Save and Print need no return after a failed check.
  throw Fatal{PixkeepStatus::save_failed};
}

void TPixkeepForm::Save() {
  // Checked before the picture, so when both are missing the name is what gets reported.
  if (request_.file_name.empty()) save_failed("no file name was given");
  if (Image1.empty()) save_failed(no_picture_);
  std::string error;
  if (!platform::save_bmp_file(request_.file_name, Image1, error)) save_failed(error);
}

void TPixkeepForm::print_failed(const std::string& reason) {
  console::say_failure(kProgram, "can not print: " + reason);
  platform::show_message_box(screen_, std::string(kPrintFailedText) + "\n" + reason,
                             kMessageCaption);
  throw Fatal{PixkeepStatus::print_failed};
}

void TPixkeepForm::Print() {
  // An empty picture has no proportions to fit to the page.
  if (Image1.empty()) print_failed("There is no picture to print: " + no_picture_);
  TDIBPrint dib_print(screen_);
  std::string error;
  const std::unique_ptr<platform::Printer> printer = platform::Printer::open_default(error);
  if (!printer) print_failed(error);
  const platform::ScreenBitmap bitmap = Image1;  // the private copy that is printed
  const PageFit fit =
      page_fit(printer->PageWidth(), printer->PageHeight(), bitmap.width, bitmap.height);
  printer->BeginDoc();
  // page_fit truncates, so a very thin picture can lose a side: 10000 x 1 on a page 4000 wide and
  // 6000 high gives a height of 0.4, cut to 0.
  if (!dib_print.Print(printer->Canvas(), fit.X, fit.Y, fit.DW, fit.DH, bitmap)) {
    print_failed("The picture is too small to print");
  }
  if (!printer->EndDoc(error)) print_failed(error);
}

namespace {

void print_usage() {
  // Output may wait in the buffer, so a failed write can show only at the flush.
  if (std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0)
    throw Fatal{PixkeepStatus::usage_unwritten,
                std::string("can not write to standard output: ") + std::strerror(errno)};
}

std::unique_ptr<platform::Screen> open_screen() {
  std::unique_ptr<platform::Screen> screen = platform::Screen::open();
  if (screen) return screen;
  const std::string name = platform::Screen::display_name();
  throw Fatal{PixkeepStatus::no_display, name.empty()
                                             ? "can not open the X display: DISPLAY is not set"
                                             : "can not open the X display \"" + name + "\""};
}

void run(int argc, const char* const* argv) {
  // Answered before the screen is opened, so the help text needs no display.
  if (argc > 1 && argv[1] && std::strcmp(argv[1], "--help") == 0) return print_usage();
  const Request request = request_from_command_line(argc, argv);
  const std::unique_ptr<platform::Screen> screen = open_screen();
  TPixkeepForm form(*screen, request);
  form.FormCreate();
  std::this_thread::sleep_for(kTimerInterval);
  form.Timer1Timer();
}

}  // namespace

int run_pixkeep(int argc, const char* const* argv) {
  return console::exit_status_of(kProgram, [&] { run(argc, argv); });
}

}  // namespace pixkeep
