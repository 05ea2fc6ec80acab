/*
 * Writes the tools' failure lines and prompts to standard error, flushing after each, and holds
 * the checks made at the start and end of a run. finish_standard_output closes stdout, so it must
 * come after the last output; its own failure line goes through say_failure and error_text.
 */
#include "common/failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/standard_flags.h"

namespace console {

void say_failure(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::fflush(stderr);
}

std::string error_text(int error) { return std::strerror(error); }

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool help_requested(int argc, const char* const* argv) {
  return standard_flag(argc, argv) == StandardFlag::help;
}

void prompt_if_terminal(const char* program, const std::string& expected) {
  if (!isatty(STDIN_FILENO)) return;
  std::fprintf(stderr, "%s: reading from standard input: %s\n", program, expected.c_str());
  std::fflush(stderr);
}

int finish_standard_output(const char* program, int status, ExitStatus failed_status) {
  // errno is cleared before each call so that a stale number is not reported. If only an earlier
  // write failed, error stays 0 and the line gives no reason.
  errno = 0;
  int error = 0;
  bool failed = std::ferror(stdout) != 0;
  if (std::fflush(stdout) != 0) {
    failed = true;
    error = errno;
  }
  errno = 0;
  if (std::fclose(stdout) != 0) {
    failed = true;
    if (!error) error = errno;
  }
  if (!failed || status != 0) return status;
  say_failure(program,
              "cannot write standard output" + (error ? ": " + error_text(error) : std::string()));
  return failed_status.number();
}

}  // namespace console
