/*
 * Taps a message stream through a stdio cookie and boils a failed run's messages down to one line.
 * Whatever is written to the tap reaches the write callback when stdio flushes its buffer; the
 * callback records it in the tail, then passes it on whole or, when quiet, by warning lines only.
 * The error text is later cut from that tail, so the tap must be flushed before the tail is used.
 */
#include "zelmora/driver/failure_line.h"

#include <unistd.h>

#include <cstdio>

namespace zelmora {
namespace {

constexpr std::size_t kKeep = 4096;

}  // namespace

MessageTap::MessageTap(std::FILE* to) : to_(to) {
  cookie_io_functions_t io{};
  io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
    return MessageTap::write(self, data, size);
  };
  tapped_ = fopencookie(this, "w", io);
  if (!tapped_) return;
  // Buffered as the stream it passes on to: by lines on a terminal.
  const int fd = fileno(to);
  setvbuf(tapped_, nullptr, fd >= 0 && isatty(fd) ? _IOLBF : _IOFBF, BUFSIZ);
}

// Closing flushes what is still buffered through the callback, so the target stream must still be
// open here; it is not closed.
MessageTap::~MessageTap() {
  if (tapped_) std::fclose(tapped_);
}

// The mode applies when the buffer is flushed, so text written earlier but not yet flushed is
// treated under the new mode.
void MessageTap::set_quiet(bool quiet) {
  quiet_ = quiet;
  line_.clear();
  in_warning_ = false;
}

void MessageTap::pass_warnings(const char* data, std::size_t size) {
  std::string passed;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') {
      line_ += data[i];
      continue;
    }
    const bool warning = line_.find("WARNING") != std::string::npos;
    // An indented line counts only directly after a passed line; any other line ends the warning.
    in_warning_ = warning || (in_warning_ && line_.starts_with("   "));
    if (in_warning_) passed += line_ + '\n';
    line_.clear();
  }
  if (!passed.empty()) {
    std::fwrite(passed.data(), 1, passed.size(), to_);
    std::fflush(to_);
  }
}

void MessageTap::pass_error() {
  if (!quiet_) return;
  const std::size_t at = tail_.rfind("ERROR");
  std::size_t from = 0;
  if (at != std::string::npos) {
    // Starts at the newlines before the message's line: in "a\n\nERROR! x\n" the copy begins at
    // index 1, keeping the blank line.
    from = tail_.rfind('\n', at);
    from = from == std::string::npos ? 0 : from;
    while (from > 0 && tail_[from - 1] == '\n') --from;
  } else {
    // No error message: the last line is what there is.
    from = tail_.find_last_not_of('\n');
    from = from == std::string::npos ? 0 : tail_.rfind('\n', from);
    from = from == std::string::npos ? 0 : from;
  }
  std::fwrite(tail_.data() + from, 1, tail_.size() - from, to_);
  std::fflush(to_);
  line_.clear();
}

long MessageTap::write(void* self, const char* data, std::size_t size) {
  auto* tap = static_cast<MessageTap*>(self);
  tap->tail_.append(data, size);
  // Trimming waits for twice the limit, so 8193 bytes drop to the last 4096 and small writes
  // seldom move the text.
  if (tap->tail_.size() > 2 * kKeep) tap->tail_.erase(0, tap->tail_.size() - kKeep);
  if (tap->quiet_) {
    tap->pass_warnings(data, size);
    return static_cast<long>(size);
  }
  const std::size_t done = std::fwrite(data, 1, size, tap->to_);
  // A flush of the tap is a flush of the stream: progress reaches a reader
  // when the run flushes it.
  if (std::fflush(tap->to_) != 0 || done < size) return done > 0 ? static_cast<long>(done) : -1;
  return static_cast<long>(size);
}

std::string failure_line(std::string_view messages) {
  const std::size_t at = messages.rfind("ERROR");
  if (at == std::string_view::npos) {
    if (messages.find("USAGE:") != std::string_view::npos)
      return "zelmora: too few arguments; the usage is on standard output (zelmora --help)";
    return "zelmora: the run failed; its messages are on standard output";
  }
  std::string line = "zelmora: ";
  bool blank = false;
  for (const char c : messages.substr(at)) {
    const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (space) {
      blank = true;
      continue;
    }
    // A run of blanks becomes one space only once another character follows, so trailing newlines
    // add nothing.
    if (blank && line.back() != ' ') line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

}  // namespace zelmora
