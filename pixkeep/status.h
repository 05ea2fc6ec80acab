// pixkeep's exit statuses, shared by the form and by the screen, which ends
// the process itself when the X display goes away.
#pragma once

namespace pixkeep {

// Exit statuses. Every failure also writes one line to standard error.
// Not named Status: Xlib defines Status as a macro.
enum class PixkeepStatus {
  done = 0,             // saved or printed, or --help answered
  save_failed = 1,      // saving failed; the message box has been shown
  print_failed = 1,     // printing failed; the message box said why
  no_display = 2,       // no X display to capture from or to report on, or lost
  usage_unwritten = 3,  // --help could not write its usage to standard output
};

}  // namespace pixkeep
