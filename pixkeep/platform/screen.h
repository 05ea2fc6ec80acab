// The X display as the capture sees it: the foreground window, the pixels
// on the screen, and whether the display works through a palette.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pixkeep/platform/screen_bitmap.h"

struct _XDisplay;

namespace pixkeep::platform {

using WindowId = unsigned long;

class Screen {
 public:
  // The display named by the environment; nullptr when none can be opened.
  static std::unique_ptr<Screen> open();
  // The display that open() connects to, as the environment names it; empty
  // when it names none.
  static std::string display_name();
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  _XDisplay* display() const { return display_; }

  // Lets the server finish everything asked so far, so that the screen shows
  // what the program left on it.
  void process_pending();

  // The window manager's active window (or, where it names none, the input
  // focus window), taken up to its top-level window: the frame with title
  // bar when a window manager reparents. Nothing when no window is in front.
  std::optional<WindowId> foreground_window() const;

  // The pixels on the screen over the window's whole extent, border
  // included, clipped to the screen as a window's device context is.
  ScreenBitmap capture(WindowId window) const;

  // The display draws through a colour map of at most 256 entries.
  bool is_palette_device() const;

  // The first entries of the display's colour map, at most max of them.
  std::vector<Rgb> system_palette_entries(int max) const;

 private:
  explicit Screen(_XDisplay* display) : display_(display) {}
  _XDisplay* display_;
};

}  // namespace pixkeep::platform
