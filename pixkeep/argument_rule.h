// What the one command-line argument asks for: "p" in any case prints,
// anything else names the bitmap file, its letters kept as given.
#pragma once

#include <string>

namespace pixkeep {

struct Request {
  bool print = false;
  std::string file_name;  // the argument as given; empty when there is none
};

// The argument's lower-case form: ASCII letters only, whatever the locale,
// so that "p" and "P" and nothing else ask for printing everywhere.
std::string lower_case(const std::string& text);

Request request_from_argument(const std::string& argument);

// argv[1], or an empty name when the program is started without one.
Request request_from_command_line(int argc, const char* const* argv);

}  // namespace pixkeep
