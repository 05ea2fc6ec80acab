// What every console tool does when a step fails: one line on standard error
// that names the program, what failed and the file or value, then a fatal
// error with the step's status. Standard output stays as the tool writes it.
#pragma once

#include <string>

namespace console {

// Writes "program: what" and a newline to standard error.
void say_failure(const char* program, const std::string& what);

// True when both paths name one existing file (the same device and inode, so
// links and other spellings of the path count), as when an input is named as
// the output.
bool same_file(const std::string& a, const std::string& b);

}  // namespace console
