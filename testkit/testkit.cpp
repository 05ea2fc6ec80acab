/*
 * Gives tests throwaway folders, whole-file reads and writes, raster bytes made from text, and a
 * child program run to its end. Grid text passes through parse_grid into row-major cells, which
 * raw8, raw16 and raw32 turn into bytes. run serves the child's three pipes from one poll loop and
 * then waits for it, and that wait is what makes the child count in children_peak_kib.
 */
#include "testkit/testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testkit {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so it needs a writable buffer, and the name is kept
  // only after the call.
  std::string templ = (std::filesystem::temp_directory_path() / "suite-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor, which would end the
  // test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // For an empty file this sets the fail bit of s, which does no harm: str() still returns an
  // empty string.
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

TextGrid parse_grid(const std::string& text) {
  TextGrid g;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int v;
    int n = 0;
    while (fields >> v) {
      g.cells.push_back(v);
      ++n;
    }
    // Blank lines are passed over before the width check, so they neither count as rows nor look
    // ragged.
    if (n == 0) continue;
    // The first row with values sets the width: "1 1 2\n1 2 2" gives 2 rows, 3 columns and six
    // cells, while a second row of two values would throw.
    if (g.rows == 0) g.cols = n;
    if (n != g.cols) throw std::runtime_error("ragged grid text");
    ++g.rows;
  }
  return g;
}

static std::string raw(const TextGrid& g, int width) {
  std::string s;
  s.reserve(g.cells.size() * width);
  for (int v : g.cells) {
    // Going through unsigned keeps the two's complement bits of a negative value: -2 at width 2
    // becomes fe ff. Higher bytes are dropped, so 300 at width 1 becomes 2c.
    auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < width; ++b) s.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
  }
  return s;
}
std::string raw8(const TextGrid& g) { return raw(g, 1); }
std::string raw16(const TextGrid& g) { return raw(g, 2); }
std::string raw32(const TextGrid& g) { return raw(g, 4); }

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string floats(std::initializer_list<float> values) {
  std::string s;
  for (float f : values) {
    char b[sizeof f];
    std::memcpy(b, &f, sizeof f);
    s.append(b, sizeof f);
  }
  return s;
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The length test must come first, or the subtraction would wrap and compare would throw for a
  // tail longer than the text.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ru_maxrss is a high-water mark, in KiB on Linux, and does not fall when memory is freed.
static long peak_of(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

long peak_kib() { return peak_of(RUSAGE_SELF); }
long children_peak_kib() { return peak_of(RUSAGE_CHILDREN); }

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& stdin_text) {
  // A program that stops reading early must not take the test down with it.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of the write end of its own input, or it would never see end of
    // file there.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No search of PATH takes place, and a relative program path starts from cwd because chdir
    // came first. _exit after a failure skips the exit handlers and stream buffers copied from the
    // parent.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Reads from the output pipes report end of file only once every write end is closed, the
  // parent's copies included.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult r;
  size_t written = 0;
  int in_fd = in_pipe[1];
  // A blocking write of a long text could wait on a child that is itself waiting for its output to
  // be read.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // Both outputs are drained together, since a child that fills one pipe would stall while the
  // other was being read to its end.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) break;
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the read
      // then returns 0.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Writes may be partial, so written carries the position to the next round. A failed
        // write, as when the program has closed its input, drops the rest of the text.
        if (w < 0 || written == stdin_text.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_pipe[0];
      if (got <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace testkit
