// The program's one form: never shown, it takes the foreground window's
// picture once, shortly after start, and saves or prints it.
#pragma once

#include <string>
#include <utility>

#include "pixkeep/argument_rule.h"
#include "pixkeep/platform/screen.h"
#include "pixkeep/platform/screen_bitmap.h"

namespace pixkeep {

// Exit statuses.
constexpr int kDone = 0;         // saved, printed, or the save failure shown
constexpr int kPrintFailed = 1;  // printing failed; the message box said why
constexpr int kNoDisplay = 2;    // no X display to capture from or to report on

inline constexpr const char* kMessageCaption = "Pixkeep Lite";
inline constexpr const char* kSaveFailedText = "Unable to Save File";
inline constexpr const char* kPrintFailedText = "Unable to Print";

// A failure whose message box has been shown; main ends with its status.
struct Fatal {
  int status = kPrintFailed;
};

class TPixkeepForm {
 public:
  TPixkeepForm(platform::Screen& screen, Request request)
      : screen_(screen), request_(std::move(request)) {}

  // The form hides itself as it is created: nothing of it reaches the screen.
  void FormCreate() {}

  // Runs once when the start-up timer fires: capture, then print or save.
  // Throws Fatal when printing fails.
  void Timer1Timer();

  const platform::ScreenBitmap& picture() const { return Image1; }

 private:
  void Capture();
  void Save();
  void Print();
  [[noreturn]] void print_failed(const std::string& reason);

  platform::Screen& screen_;
  Request request_;
  platform::ScreenBitmap Image1;
};

// The whole program: returns the exit status.
int run_pixkeep(int argc, const char* const* argv);

}  // namespace pixkeep
