/*
 * Turns the command line into a Request: a first argument that is just p, in either case, asks for
 * printing, and any other becomes the file name.
 */
#include "pixkeep/argument_rule.h"

namespace pixkeep {

std::string lower_case(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

Request request_from_argument(const std::string& argument) {
  Request request;
  request.print = lower_case(argument) == "p";
  if (!request.print) request.file_name = argument;
  return request;
}

Request request_from_command_line(int argc, const char* const* argv) {
  // A missing argument ends up as an empty file name, not as printing.
  return request_from_argument(argc > 1 && argv[1] ? std::string(argv[1]) : std::string());
}

}  // namespace pixkeep
