// The program's one form: never shown, it takes the foreground window's
// picture once, shortly after start, and saves or prints it.
#pragma once

#include <string>
#include <utility>

#include "common/fatal.h"
#include "pixkeep/argument_rule.h"
#include "pixkeep/platform/screen.h"
#include "pixkeep/platform/screen_bitmap.h"
#include "pixkeep/status.h"

namespace pixkeep {

inline constexpr const char* kProgram = "pixkeep";
inline constexpr const char* kMessageCaption = "Pixkeep Lite";
inline constexpr const char* kSaveFailedText = "Unable to Save File";
inline constexpr const char* kPrintFailedText = "Unable to Print";

// What --help prints on standard output.
inline constexpr const char* kUsage =
    "usage: pixkeep p | FILE\n"
    "After 2.5 seconds pixkeep takes the picture of the window in the foreground\n"
    "and prints it on the default printer, fitted to the page, when the argument\n"
    "is p or P, or else saves it as a 24-bit BMP file named FILE.\n"
    "Exit status: 0 done; 1 the save or the print failed (a message box and a\n"
    "line on standard error say why); 2 no X display.\n";

// A failed save or print has shown its message box and said why on standard
// error before its Fatal (common/fatal.h) is thrown: the Fatal carries the
// status alone.
using console::Fatal;

class TPixkeepForm {
 public:
  TPixkeepForm(platform::Screen& screen, Request request)
      : screen_(screen), request_(std::move(request)) {}

  // The form hides itself as it is created: nothing of it reaches the screen.
  void FormCreate() {}

  // Runs once when the start-up timer fires: capture, then print or save.
  // Throws Fatal when saving or printing fails.
  void Timer1Timer();

  const platform::ScreenBitmap& picture() const { return Image1; }

 private:
  void Capture();
  void Save();
  void Print();
  [[noreturn]] void save_failed(const std::string& reason);
  [[noreturn]] void print_failed(const std::string& reason);

  platform::Screen& screen_;
  Request request_;
  platform::ScreenBitmap Image1;
  std::string no_picture_;  // why Image1 is empty, when it is
};

// The whole program: returns the exit status.
int run_pixkeep(int argc, const char* const* argv);

}  // namespace pixkeep
