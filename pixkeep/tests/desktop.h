// Test helpers for pixkeep's desktop: child processes with deadlines, a
// private X server, a window manager, a window of known pixels, message
// boxes found and clicked through XTest, and a private CUPS server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pixkeep/platform/screen_bitmap.h"

struct _XDisplay;

namespace pixkeep_test {

using pixkeep::platform::Rgb;
using WindowId = unsigned long;

// The program's full path when it is installed, else empty.
std::string find_program(const std::string& name);

// A started program. It is killed and reaped when the object goes, so no
// test leaves a process behind.
class Child {
 public:
  // env holds NAME=VALUE entries added to the test's environment, and
  // plain NAMEs taken out of it. Standard error goes to error_file when one
  // is named, else (with standard output) nowhere.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env = {}, const std::string& cwd = "",
        const std::string& error_file = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status, or nothing when it is still running at the deadline
  // (then it is killed). -1 when ended by a signal.
  std::optional<int> wait(std::chrono::milliseconds limit);
  void stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Xvfb on a display number that the server itself picks free.
class XServer {
 public:
  explicit XServer(int depth = 24, int width = 800, int height = 600);
  ~XServer();
  bool ok() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }  // ":N"
  _XDisplay* display() const { return display_; }
  std::string env() const { return "DISPLAY=" + name_; }

 private:
  std::optional<Child> server_;
  std::string name_;
  _XDisplay* display_ = nullptr;
};

// jwm with a small configuration of its own, ready once it has claimed the
// screen.
class WindowManager {
 public:
  WindowManager(const XServer& x, const std::string& config_dir);
  bool ok() const { return ok_; }

 private:
  std::optional<Child> wm_;
  bool ok_ = false;
};

// The pixel every test window shows at (x, y): a gradient, so that every
// pixel's place is checked.
Rgb pattern(int x, int y);

// A top-level window whose background is the pattern, mapped and made the
// foreground window (the active window when a window manager runs, the
// input focus otherwise).
class TestWindow {
 public:
  TestWindow(const XServer& x, int left, int top, int width, int height, bool managed);
  ~TestWindow();
  bool ok() const { return ok_; }
  WindowId id() const { return window_; }
  // The window manager's frame (the window itself when none runs).
  WindowId top_level() const;

 private:
  _XDisplay* display_;
  WindowId window_ = 0;
  bool ok_ = false;
};

// The window's outer rectangle in root coordinates, border included.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
Rect outer_rect(_XDisplay* display, WindowId window);
// Where the window's inside starts, seen from another window's corner.
std::pair<int, int> offset_within(_XDisplay* display, WindowId inner, WindowId outer);
// What the screen shows over the rectangle.
pixkeep::platform::ScreenBitmap screen_pixels(_XDisplay* display, const Rect& r);

// The first window named name at any depth below from, or 0.
WindowId find_named_window(_XDisplay* display, WindowId from, const std::string& name);
// Waits until a window of that name exists below the root, or 0 at the deadline.
WindowId wait_for_window(_XDisplay* display, const std::string& name,
                         std::chrono::milliseconds limit);
// Moves the pointer to the window's centre and clicks the first button.
void click(_XDisplay* display, WindowId window);

// A 24-bit BMP read back: size and pixels, top row first.
std::optional<pixkeep::platform::ScreenBitmap> read_bmp(const std::string& bytes);

// A binary PPM (as pdftoppm writes it) read back.
std::optional<pixkeep::platform::ScreenBitmap> read_ppm(const std::string& bytes);

// cupsd with its own configuration, spool and socket in a folder of the
// test's, and one PDF queue writing to a file.
class CupsServer {
 public:
  // dir must exist and is used whole; ppd is the printer description, in
  // which "{filter}" stands for a pass-through filter program.
  // Without a ppd the server runs with no printer at all.
  CupsServer(const std::string& dir, const std::string& ppd_text);
  ~CupsServer();
  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& socket() const { return socket_; }
  // What a client needs to see this server alone: its socket, and no
  // default printer chosen by the user's own settings.
  std::vector<std::string> env() const;
  const std::string& output() const { return output_; }  // the queue's file
  std::string error_log() const;  // the scheduler's log, for failure messages
  // Waits until no job is pending or printing; returns every job's final
  // state (IPP job-state numbers), or nothing at the deadline.
  std::optional<std::vector<int>> wait_for_jobs(std::chrono::milliseconds limit) const;
  // The page size every job asked for (its "media" attribute), oldest job
  // first; an empty name for a job that named none.
  std::vector<std::string> job_media() const;

 private:
  std::optional<Child> cupsd_;
  std::string socket_;
  std::string output_;
  std::string dir_;
  bool ok_ = false;
  std::string why_not_;
};

}  // namespace pixkeep_test
