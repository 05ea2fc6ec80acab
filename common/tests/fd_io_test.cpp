// The whole-read and whole-write loops against the short transfers and the
// interruptions that pipes and signals give, the output file's report of
// every failure, and how a fatal error becomes a status and a failure line.
#include "common/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/fatal.h"
#include "common/output_file.h"
#include "testkit/testkit.h"

namespace console {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void close_writer() {
    ::close(fds[1]);
    fds[1] = -1;
  }
};

void no_op(int) {}

// A handler installed without SA_RESTART, so that a blocked read or write
// returns EINTR when the signal arrives.
struct InterruptingSignal {
  struct sigaction old {};
  InterruptingSignal() {
    struct sigaction sa {};
    sa.sa_handler = no_op;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGUSR1, &sa, &old);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &old, nullptr); }
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// The writer sends the bytes in small pieces and interrupts the blocked
// reader between them: the reader still gets every byte, in order.
TEST(FdIo, ReadFullyCollectsPiecesAcrossInterruptions) {
  InterruptingSignal signal;
  Pipe pipe;
  const std::string data = pattern(10000);
  const pthread_t reader = pthread_self();
  std::thread writer([&] {
    for (std::size_t at = 0; at < data.size(); at += 997) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::size_t n = std::min<std::size_t>(997, data.size() - at);
      ASSERT_TRUE(write_fully(pipe.fds[1], data.data() + at, n));
    }
    pipe.close_writer();
  });
  std::string got(data.size() + 10, '\0');
  int error = 0;
  EXPECT_EQ(read_fully(pipe.fds[0], got.data(), got.size(), &error), data.size());
  writer.join();
  EXPECT_EQ(error, 0);  // the end of the pipe is no failure
  got.resize(data.size());
  EXPECT_EQ(got, data);
}

// The pipe is full before the write starts, so the write is interrupted
// before it moves a byte; then more than a pipe holds goes out in several
// writes.
TEST(FdIo, WriteFullyPushesEverythingThroughAFullPipe) {
  InterruptingSignal signal;
  Pipe pipe;
  const int capacity = fcntl(pipe.fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string filler(static_cast<std::size_t>(capacity), 'f');
  ASSERT_TRUE(write_fully(pipe.fds[1], filler.data(), filler.size()));
  const std::string data = pattern(1 << 20);
  const pthread_t writer = pthread_self();
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(writer, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buffer[4096];
    ssize_t r;
    while ((r = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<std::size_t>(r));
  });
  EXPECT_TRUE(write_fully(pipe.fds[1], data.data(), data.size()));
  pipe.close_writer();
  reader.join();
  EXPECT_EQ(got, filler + data);
}

TEST(FdIo, FailuresCarryTheirErrorNumber) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("f"), "abcdef");
  int error = 0;
  EXPECT_FALSE(open_for_reading(dir.file("none").c_str(), &error).valid());
  EXPECT_EQ(error, ENOENT);
  UniqueFd folder = open_for_reading(dir.path().c_str());
  ASSERT_TRUE(folder.valid());
  char buffer[8];
  error = 0;
  EXPECT_EQ(read_fully(folder.get(), buffer, sizeof buffer, &error), 0u);
  EXPECT_EQ(error, EISDIR);
  UniqueFd file = open_for_reading(dir.file("f").c_str());
  EXPECT_EQ(read_fully_at(file.get(), buffer, sizeof buffer, 2), 4u);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(read_fully(file.get(), buffer, 3), 3u);  // the position was left alone
  EXPECT_EQ(std::string(buffer, 3), "abc");
  UniqueFd full = create_for_writing("/dev/full");
  error = 0;
  EXPECT_FALSE(write_fully(full.get(), "x", 1, &error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(full.close(), 0);
  EXPECT_FALSE(full.valid());
}

// Every write after a failed one is refused, and close reports the first
// failure with its error number; a file never opened reports that.
TEST(OutputFile, KeepsTheFirstFailureUntilClose) {
  OutputFile full;
  ASSERT_TRUE(full.create("/dev/full"));
  EXPECT_TRUE(full.write("", 0));
  EXPECT_FALSE(full.write("abc", 3));
  EXPECT_FALSE(full.write("abc", 3));
  EXPECT_EQ(full.close(), WriteResult::write_failed);
  EXPECT_EQ(full.error(), ENOSPC);

  testkit::TempDir dir;
  OutputFile missing;
  EXPECT_FALSE(missing.create(dir.file("no/f")));
  EXPECT_FALSE(missing.write("abc", 3));
  EXPECT_EQ(missing.close(), WriteResult::cannot_open);
  EXPECT_EQ(missing.error(), ENOENT);

  OutputFile good;
  testkit::write_file(dir.file("g"), "old contents");
  ASSERT_TRUE(good.create(dir.file("g")));
  EXPECT_TRUE(good.write("ab", 2));
  EXPECT_TRUE(good.write("cd", 2));
  EXPECT_EQ(good.close(), WriteResult::ok);
  EXPECT_EQ(good.error(), 0);
  EXPECT_EQ(testkit::read_file(dir.file("g")), "abcd");
}

enum class ToolStatus { bad_input = 7, stdout_failed = 9 };

// A status enumerator and a plain number make the same Fatal; the failure
// line names the program, and a Fatal without one prints nothing.
TEST(Fatal, StatusAndFailureLine) {
  EXPECT_EQ(Fatal{ToolStatus::bad_input}.status, 7);
  EXPECT_EQ(Fatal(7, "x").status, Fatal(ToolStatus::bad_input, "x").status);
  EXPECT_EQ(exit_status_of([] {}), 0);
  EXPECT_EQ(exit_status_of([] { throw Fatal{ToolStatus::bad_input}; }), 7);

  testing::internal::CaptureStderr();
  EXPECT_EQ(exit_status_of("tool",
                           [] {
                             throw Fatal{ToolStatus::bad_input, "in.raw: too short"};
                           }),
            7);
  EXPECT_EQ(exit_status_of("tool", [] { throw Fatal{ToolStatus::bad_input}; }), 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tool: in.raw: too short\n");
}

}  // namespace
}  // namespace console
