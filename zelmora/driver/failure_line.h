// The one line a failed run writes on standard error: zelmora's messages go
// to standard output as they always have, and a caller that reads only the
// error stream (or the status) still learns what failed and on which file or
// value.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zelmora {

// Passes everything written to it on to a stream, unchanged and flushed when
// it is flushed, and keeps the last few kilobytes of it.
class MessageTap {
 public:
  explicit MessageTap(std::FILE* to);
  ~MessageTap();
  MessageTap(const MessageTap&) = delete;
  MessageTap& operator=(const MessageTap&) = delete;

  // The stream to write to: to itself when no tap could be made.
  std::FILE* stream() const { return tapped_ ? tapped_ : to_; }
  // What was written lately (nothing when no tap could be made).
  const std::string& tail() const { return tail_; }

  // A quiet tap passes on only warnings: the lines that hold "WARNING" and
  // the indented lines that go on from them. The rest is kept in the tail.
  void set_quiet(bool quiet);
  // For a quiet tap, passes on the last error message (from the line that
  // holds the last "ERROR" to the end), so that a quiet run still tells why
  // it failed; the stream must be flushed first.
  void pass_error();

 private:
  static long write(void* self, const char* data, std::size_t size);
  void pass_warnings(const char* data, std::size_t size);
  std::FILE* to_;
  std::FILE* tapped_ = nullptr;
  std::string tail_;
  bool quiet_ = false;
  std::string line_;         // a quiet tap's line not yet ended
  bool in_warning_ = false;  // the last line passed on belongs to a warning
};

// The summary of a failure from the messages printed before it: the last
// "ERROR" message with its lines joined ("zelmora: ERROR! Can not open
// file: land.u8"), or what the run needs when it printed its usage.
std::string failure_line(std::string_view messages);

}  // namespace zelmora
