// The front end writes a renderer's parameter stream piece by piece and reads
// what the program prints in between: the echo block and each colour line must
// reach it before the program waits for the next field.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "paint/tests/helpers.h"
#include "testkit/testkit.h"

namespace {

using testkit::floats;

// A running program with its standard input and output on pipes.
class Dialogue {
 public:
  Dialogue(const std::string& program, const std::string& cwd) {
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) || pipe(out)) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Dialogue() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  void send(const std::string& text) {
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Everything printed since the last call, once it ends with `ending`. The
  // program holds its input open, so a line it kept in its buffer never
  // arrives: the wait gives up after a generous while rather than hang.
  std::string printed_until(const std::string& ending) {
    std::string got;
    char buf[4096];
    while (!got.ends_with(ending)) {
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Closes the input, reads the rest and gives the exit status.
  int finish(std::string& rest) {
    close(to_);
    to_ = -1;
    char buf[4096];
    ssize_t n;
    while ((n = read(from_, buf, sizeof buf)) > 0) rest.append(buf, static_cast<std::size_t>(n));
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

TEST(StreamDialogue, MappaintEchoesBeforeEachNextField) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("l.u8"), std::string("\x01\x02", 2));
  Dialogue d(MAPPAINT_BIN, dir.path());
  d.send("l.u8 out.ppm 1 2 2 99 -99 8\n");
  EXPECT_TRUE(
      d.printed_until("---------------\n").ends_with("Pixel size: 8 (bits)\n---------------\n"));
  d.send("1 10 20 30\n");
  EXPECT_EQ(d.printed_until("\n"), "Colour for class  1:   10   20   30\n");
  d.send("2 40 50 60\n");
  EXPECT_EQ(d.printed_until("\n"), "Colour for class  2:   40   50   60\n");
  d.send("1 2 3\n");
  EXPECT_EQ(d.printed_until("\n"), "Colour values for internal background:    1    2    3\n");
  d.send("4 5 6\n");
  std::string rest;
  EXPECT_EQ(d.finish(rest), 0);
  EXPECT_EQ(rest, "Colour values for external background:    4    5    6\n");
}

TEST(StreamDialogue, SurfaceRenderersEchoBeforeTheColours) {
  struct Case {
    const char* program;
    std::string fields, last_echo_line;
  };
  const std::vector<Case> cases = {
      {COSTPAINT_BIN, "s out.ppm 1 1 1 10 -1 -2\n",
       "Pixel value for external background:    -2.00\n"},
      {FLOWPAINT_BIN, "s out.ppm 1 1 1 10 -1\n", "Background:        -1.000000\n"},
      {BRIDGEPAINT_BIN, "s out.ppm 1 1 1 -1\n", "Background:        -1.000000\n"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    testkit::write_file(dir.file("s"), floats({5.0f}));
    Dialogue d(c.program, dir.path());
    d.send(c.fields);
    EXPECT_TRUE(
        d.printed_until("---------------\n").ends_with(c.last_echo_line + "---------------\n"))
        << c.program;
    d.send(std::string("1 1 1\n2 2 2\n") +
           (c.program == std::string(COSTPAINT_BIN) ? "3 3 3\n" : "") + "4 4 4\n");
    std::string rest;
    EXPECT_EQ(d.finish(rest), 0) << c.program;
    EXPECT_TRUE(rest.ends_with("Colour values for background:    4    4    4\n")) << c.program;
  }
}

}  // namespace
