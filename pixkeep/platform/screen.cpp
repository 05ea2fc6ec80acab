/*
 * Connects to the X display and turns what it shows into a ScreenBitmap. A caller opens the
 * display, asks foreground_window() for the front window and hands its id to capture(). The pixels
 * are read from the root window rather than from the window itself, so whatever overlaps it
 * appears in the picture too. The palette test decides whether capture() stores colour-map indices
 * or RGB bytes. The error handlers that open() installs hold for the whole process, not for one
 * Screen.
 */
#include "pixkeep/platform/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "common/failure.h"
#include "pixkeep/status.h"

namespace pixkeep::platform {
namespace {

// A window may vanish between two requests; the calls then report failure
// through their results, and the default handler must not end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Xlib ends the process when the display goes away mid-run; end it with the
// status of a missing display and one line that says so, rather than with
// Xlib's message.
int lost_display(Display*) {
  console::say_failure("pixkeep", "lost the connection to the X display");
  std::_Exit(static_cast<int>(PixkeepStatus::no_display));
}

bool is_palette_visual(const Visual* visual, int depth) {
  const int c = visual->c_class;
  // Depth counts as well as class, because capture() stores an index in one byte.
  return depth <= 8 && (c == PseudoColor || c == GrayScale || c == StaticColor || c == StaticGray);
}

std::optional<Window> active_window(Display* dpy, Window root) {
  // True looks the atom up without creating it. If the name is unknown to the server, no window
  // manager can have set the property, and the caller falls back on the input focus.
  const Atom net_active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", True);
  if (net_active == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Window> found;
  if (XGetWindowProperty(dpy, root, net_active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1) {
    // Xlib returns format-32 items as unsigned long, even where a long has 64 bits.
    const Window w = *reinterpret_cast<const unsigned long*>(data);
    if (w != None) found = w;
  }
  if (data) XFree(data);
  return found;
}

// Climbs from a window to the child of the root that holds it.
std::optional<Window> top_level(Display* dpy, Window root, Window w) {
  // The tree can change between two queries, so the number of steps is bounded. Starting at the
  // root gives nothing.
  for (int depth = 0; depth < 1000 && w != root; ++depth) {
    Window root_return = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root_return, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root) return w;
    if (parent == None) return std::nullopt;
    w = parent;
  }
  return std::nullopt;
}

// Scales one colour channel to 0..255. With mask 0xf800 and pixel 0x8000 the shift is 11, max 31
// and value 16, which gives 16 * 255 / 31 = 131.
uint8_t component(unsigned long pixel, unsigned long mask) {
  // An empty mask has no set bit at which the loop below could stop.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long max = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<uint8_t>(max == 255 ? value : value * 255 / max);
}

}  // namespace

std::unique_ptr<Screen> Screen::open() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return nullptr;
  XSetErrorHandler(ignore_x_error);
  XSetIOErrorHandler(lost_display);
  return std::unique_ptr<Screen>(new Screen(dpy));
}

std::string Screen::display_name() {
  const char* name = XDisplayName(nullptr);
  return name ? name : "";
}

Screen::~Screen() { XCloseDisplay(display_); }

// False keeps events that are already queued; True would discard them.
void Screen::process_pending() { XSync(display_, False); }

std::optional<WindowId> Screen::foreground_window() const {
  Display* dpy = display_;
  const Window root = DefaultRootWindow(dpy);
  std::optional<Window> front = active_window(dpy, root);
  if (!front) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot) return std::nullopt;
    front = focus;
  }
  if (*front == root) return std::nullopt;
  const std::optional<Window> top = top_level(dpy, root, *front);
  if (!top) return std::nullopt;
  XWindowAttributes attributes;
  // The window may be unmapped or already gone; only a viewable one has pixels on the screen.
  if (!XGetWindowAttributes(dpy, *top, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  return *top;
}

ScreenBitmap Screen::capture(WindowId window) const {
  Display* dpy = display_;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, window, &a)) return {};
  const int screen_width = DisplayWidth(dpy, DefaultScreen(dpy));
  const int screen_height = DisplayHeight(dpy, DefaultScreen(dpy));
  // A top-level window's position is that of its border's outer corner.
  const long left = std::max<long>(a.x, 0);
  const long top = std::max<long>(a.y, 0);
  // For x = -20, width 100 and no border, left is 0 and right is 80, so 80 columns remain.
  const long right = std::min<long>(long(a.x) + a.width + 2L * a.border_width, screen_width);
  const long bottom = std::min<long>(long(a.y) + a.height + 2L * a.border_width, screen_height);
  // A window wholly off the screen gives an empty bitmap. The clipping is needed for partly
  // visible ones too: XGetImage fails when the rectangle reaches outside the root window.
  if (right <= left || bottom <= top) return {};
  const int width = static_cast<int>(right - left);
  const int height = static_cast<int>(bottom - top);
  XImage* image =
      XGetImage(dpy, DefaultRootWindow(dpy), static_cast<int>(left), static_cast<int>(top),
                static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return {};
  ScreenBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
  if (is_palette_device()) {
    bitmap.indexed = true;
    bitmap.palette = system_palette_entries(256);
    // A colour map with fewer than 256 entries is filled up with black.
    bitmap.palette.resize(256);
    bitmap.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        bitmap.pixels[static_cast<size_t>(y) * width + x] =
            static_cast<uint8_t>(XGetPixel(image, x, y) & 0xff);
      }
    }
  } else {
    bitmap.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        uint8_t* q = bitmap.pixels.data() + 3 * (static_cast<size_t>(y) * width + x);
        q[0] = component(p, visual->red_mask);
        q[1] = component(p, visual->green_mask);
        q[2] = component(p, visual->blue_mask);
      }
    }
  }
  XDestroyImage(image);
  return bitmap;
}

bool Screen::is_palette_device() const {
  const int screen = DefaultScreen(display_);
  return is_palette_visual(DefaultVisual(display_, screen), DefaultDepth(display_, screen));
}

std::vector<Rgb> Screen::system_palette_entries(int max) const {
  const int screen = DefaultScreen(display_);
  const int count = std::min(max, DefaultVisual(display_, screen)->map_entries);
  std::vector<Rgb> entries;
  if (count <= 0) return entries;
  std::vector<XColor> colours(static_cast<size_t>(count));
  // XQueryColors takes the pixel values as input and fills in the colours beside them.
  for (int i = 0; i < count; ++i) colours[i].pixel = static_cast<unsigned long>(i);
  XQueryColors(display_, DefaultColormap(display_, screen), colours.data(), count);
  for (const XColor& c : colours) {
    // X gives 16 bits a channel; the high byte is kept, so 0xffff becomes 255.
    entries.push_back(Rgb{static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                          static_cast<uint8_t>(c.blue >> 8)});
  }
  return entries;
}

}  // namespace pixkeep::platform
