#include "pixkeep/pixkeep_form.h"

#include <chrono>
#include <memory>
#include <thread>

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
  const std::optional<platform::WindowId> front = screen_.foreground_window();
  if (!front) return;  // no foreground window: the picture stays empty
  Image1 = screen_.capture(*front);
}

void TPixkeepForm::Save() {
  if (!platform::save_bmp_file(request_.file_name, Image1)) {
    platform::show_message_box(screen_, kSaveFailedText, kMessageCaption);
  }
}

void TPixkeepForm::print_failed(const std::string& reason) {
  platform::show_message_box(screen_, std::string(kPrintFailedText) + "\n" + reason,
                             kMessageCaption);
  throw Fatal{kPrintFailed};
}

void TPixkeepForm::Print() {
  // An empty picture has no proportions to fit to the page.
  if (Image1.empty()) print_failed("There is no picture to print");
  TDIBPrint dib_print(screen_);
  std::string error;
  const std::unique_ptr<platform::Printer> printer = platform::Printer::open_default(error);
  if (!printer) print_failed(error);
  const platform::ScreenBitmap bitmap = Image1;  // the private copy that is printed
  const PageFit fit =
      page_fit(printer->PageWidth(), printer->PageHeight(), bitmap.width, bitmap.height);
  printer->BeginDoc();
  if (!dib_print.Print(printer->Canvas(), fit.X, fit.Y, fit.DW, fit.DH, bitmap)) {
    print_failed("The picture is too small to print");
  }
  if (!printer->EndDoc(error)) print_failed(error);
}

int run_pixkeep(int argc, const char* const* argv) {
  const Request request = request_from_command_line(argc, argv);
  const std::unique_ptr<platform::Screen> screen = platform::Screen::open();
  if (!screen) return kNoDisplay;
  TPixkeepForm form(*screen, request);
  form.FormCreate();
  std::this_thread::sleep_for(kTimerInterval);
  try {
    form.Timer1Timer();
  } catch (const Fatal& fatal) {
    return fatal.status;
  }
  return kDone;
}

}  // namespace pixkeep
