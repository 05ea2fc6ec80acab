// A fatal error of a run: the console one, with zelmora's status. Its message
// has already been printed on standard output; the driver ends the process
// with the status it carries and prints nothing more.
#pragma once

#include "common/fatal.h"

namespace zelmora {

// zelmora ends every failed run the same way: -1, seen by the shell as 255.
enum class Status { failed = -1 };

struct Fatal : console::Fatal {
  Fatal() : console::Fatal(Status::failed) {}
  // A failure carried on with the status it ended with (from a worker).
  explicit Fatal(console::ExitStatus status) : console::Fatal(status) {}
  // The system's reason where a file failed (strerror), put after the
  // failure line on standard error; empty otherwise.
  std::string reason;
};

}  // namespace zelmora
