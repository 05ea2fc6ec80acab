// What every console tool does when a step fails: one line on standard error
// that names the program, what failed and the file or value, then a fatal
// error with the step's status. Standard output stays as the tool writes it.
#pragma once

#include <string>

#include "common/exit_status.h"

namespace console {

// Writes "program: what" and a newline to standard error.
void say_failure(const char* program, const std::string& what);

// The text of a system error number.
std::string error_text(int error);

// True when both paths name one existing file (the same device and inode, so
// links and other spellings of the path count), as when an input is named as
// the output.
bool same_file(const std::string& a, const std::string& b);

// True when the only argument is -h or --help.
bool help_requested(int argc, const char* const* argv);

// Tells a person at a terminal, on standard error, what the tool reads from
// standard input; nothing when standard input is a file or a pipe.
void prompt_if_terminal(const char* program, const std::string& expected);

// Flushes and closes standard output at the end of a run. A run that ended
// with status 0 but whose output could not be written in full (a full disk, a
// closed pipe) ends with failed_status after its failure line; a run that
// failed already keeps its status.
int finish_standard_output(const char* program, int status, ExitStatus failed_status);

}  // namespace console
