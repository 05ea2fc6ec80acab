// The two questions every program answers before it starts its work:
// -h/--help (the usage, on standard output) and --version. Each is taken
// only as the one argument, so that a run whose arguments merely begin with
// such a word (a file named "-h") is read as before.
#pragma once

#include <cstdio>

namespace console {

enum class StandardFlag { none, help, version };

// help for the one argument "-h" or "--help", version for "--version",
// none otherwise.
StandardFlag standard_flag(int argc, const char* const* argv);

// "program version" and a newline, the suite's version.
void print_version(std::FILE* out, const char* program);

}  // namespace console
