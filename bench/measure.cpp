// Runs one command and reports its wall time and its own peak memory.
//
//   measure RESULT_FILE PROGRAM [ARGS...]
//
// The benchmark script cannot take the peak from its own children: a child
// forked from a big interpreter counts the interpreter's resident pages until
// it execs. This launcher is small, so the peak that wait4 reports for its
// child is the program's own. Standard input and output pass through; the
// result file gets "SECONDS PEAK_BYTES EXIT_STATUS".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure RESULT_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 3;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) return 3;
  std::fprintf(f, "%.6f %lld %d\n", wall, static_cast<long long>(usage.ru_maxrss) * 1024, code);
  return std::fclose(f) == 0 ? 0 : 3;
}
