// A fatal error of a run: the console one, with zelmora's status. It carries
// the message the run prints for it on standard output; the driver prints
// that message once the stages have unwound, then the one failure line on
// standard error, and ends the process with the status it carries.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>

#include "common/fatal.h"
#include "zelmora/support/format_text.h"

namespace zelmora {

// zelmora ends every failed run the same way: -1, seen by the shell as 255.
enum class Status { failed = -1 };

// The failure line of a message: its words, each run of blanks and line
// ends one space ("\nERROR! Can not open file: land.u8\n" is "ERROR! Can not
// open file: land.u8").
inline std::string joined_line(std::string_view message) {
  std::string line;
  bool blank = false;
  for (const char c : message) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

struct Fatal : console::Fatal {
  Fatal() : console::Fatal(Status::failed) {}
  // A failure with its message; its failure line is the message joined.
  explicit Fatal(std::string message_)
      : console::Fatal(Status::failed, joined_line(message_)), message(std::move(message_)) {}
  // A failure whose failure line is not its message joined.
  Fatal(std::string message_, std::string what_)
      : console::Fatal(Status::failed, std::move(what_)), message(std::move(message_)) {}
  // A failure carried on with the status it ended with (from a worker).
  explicit Fatal(console::ExitStatus status) : console::Fatal(status) {}
  // What the run prints on standard output for the failure, byte for byte
  // ("\nERROR! Can not open file: land.u8\n").
  std::string message;
  // The system's reason where a file failed (strerror), put after the
  // failure line on standard error; empty otherwise.
  std::string reason;
};

// Ends the run with the message printf would print for format and args.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = vformat_text(format, args);
  va_end(args);
  throw Fatal{std::move(message)};
}

}  // namespace zelmora
