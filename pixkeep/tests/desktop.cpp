/*
 * Builds the surroundings the tests need, namely a private X server, a window manager, windows
 * with a known pattern and a CUPS scheduler, and reads back pixels, image files and print jobs for
 * comparison. Child starts and stops the outside programs, and the set-up classes record failure
 * instead of throwing, so that a test can skip. Most waiting goes through poll_until(), which
 * bounds it. A TestWindow borrows its XServer's connection and so must be destroyed first.
 */
#include "pixkeep/tests/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pixkeep_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pixkeep::platform::ScreenBitmap;

// Requests on a window that has just vanished then fail through their results instead of ending
// the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::optional<Window> root_window_property(Display* dpy, const char* name) {
  // The atom is looked up but not created, so polling leaves the server unchanged; an unknown name
  // means that the property is not set.
  const Atom atom = XInternAtom(dpy, name, True);
  if (atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Window> value;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

// Calls ready() about every 20 ms until it returns true or the limit has passed. One last call
// follows the deadline, so a change during the final sleep still counts and a limit of zero still
// tests once. ready() must bear being called many times.
template <typename Ready>
bool poll_until(std::chrono::milliseconds limit, Ready ready) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ready();
}

// None means either that w is the root or that the query failed, for instance because the window
// is gone.
Window parent_of(Display* dpy, Window w) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return None;
  if (children) XFree(children);
  return parent;
}

}  // namespace

// Searches PATH in order and then the sbin folders, since daemons such as cupsd are often
// installed outside a user's PATH. Empty entries are skipped rather than taken as the current
// folder. The result is empty when nothing executable is found.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// ---- Child ----

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& cwd,
             const std::string& error_file) {
  // argv points into these strings, so the vector must not change once the pointers are taken.
  std::vector<std::string> strings;
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // putenv() keeps the pointer it is given, so the child needs writable strings that live until
  // execv().
  std::vector<std::string> env_copy = env;
  pid_ = fork();
  // If fork() fails, pid_ is negative; running() then says false and wait() returns nothing.
  if (pid_ == 0) {
    for (std::string& e : env_copy) {
      // An entry without '=' removes the variable: "DISPLAY" unsets it, while "DISPLAY=:5" sets
      // it.
      if (e.find('=') == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        putenv(e.data());
      }
    }
    // _exit() ends the forked copy without flushing the parent's buffered output or running its
    // exit handlers. 126 stands for a failed set-up, 127 for a program that did not start.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    // This comes after the redirection to /dev/null, so that the file replaces it for standard
    // error alone.
    if (!error_file.empty()) {
      const int error_fd = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error_fd < 0) _exit(126);
      dup2(error_fd, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
}

Child::~Child() { stop(); }

// The first call after the child's end reaps it and keeps the status, because waitpid() hands that
// out only once. Death by a signal and a failing waitpid() are both recorded as -1.
bool Child::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  status_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

// A child that outlasts the limit is stopped, and the empty result keeps a timeout apart from any
// exit status.
std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  if (poll_until(limit, [this] { return !running(); })) return status_;
  stop();
  return std::nullopt;
}

// SIGTERM comes first so that a server can clean up after itself; SIGKILL follows after 5 s. A
// child already reaped gets no signal, since its process id may belong to another process by then.
void Child::stop() {
  if (!running()) return;
  kill(pid_, SIGTERM);
  if (!poll_until(5000ms, [this] { return !running(); })) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = -1;
  }
}

// ---- XServer ----

XServer::XServer(int depth, int width, int height) {
  const std::string xvfb = find_program("Xvfb");
  if (xvfb.empty()) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // With -displayfd the server picks a free display number and writes it to the pipe when it is
  // ready, so servers running side by side do not clash. The child inherits the write end under
  // the number given here. -noreset keeps the server from resetting when its last client leaves.
  server_.emplace(xvfb, std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen",
                                                 "0", screen, "-nolisten", "tcp", "-noreset"});
  // The parent's copy of the write end has to go, or read() would never see the end of the pipe if
  // the server died.
  close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + 20s;
  // The number may arrive in pieces, so bytes are gathered up to the line end. Each poll() waits
  // at most 200 ms, which lets the loop notice a server that has exited.
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) {
      if (!server_->running()) break;
      continue;
    }
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return;
  number.erase(number.find('\n'));
  // An answer of "7" and a line end gives the display name ":7".
  name_ = ":" + number;
  XSetErrorHandler(ignore_x_error);
  poll_until(10s, [this] {
    display_ = XOpenDisplay(name_.c_str());
    return display_ != nullptr;
  });
}

XServer::~XServer() {
  // The connection is closed while the server still runs, because Xlib ends the process when it
  // finds the connection broken.
  if (display_) XCloseDisplay(display_);
  if (server_) server_->stop();
}

// ---- WindowManager ----

WindowManager::WindowManager(const XServer& x, const std::string& config_dir) {
  const std::string jwm = find_program("jwm");
  if (jwm.empty() || !x.ok()) return;
  const std::string config = config_dir + "/jwmrc";
  // No tray, no menus: only frames, focus by click.
  write_text(config,
             "<?xml version=\"1.0\"?>\n<JWM>\n<FocusModel>click</FocusModel>\n"
             "<Desktops width=\"1\" height=\"1\"/>\n</JWM>\n");
  wm_.emplace(jwm, std::vector<std::string>{"-f", config}, std::vector<std::string>{x.env()});
  Display* dpy = x.display();
  // A window manager that follows the EWMH standard sets this property on the root when it takes
  // over. The running check rules out one that set it and then died.
  ok_ = poll_until(15s, [&] {
    XSync(dpy, False);
    return root_window_property(dpy, "_NET_SUPPORTING_WM_CHECK").has_value() && wm_->running();
  });
}

// ---- TestWindow ----

Rgb pattern(int x, int y) {
  // The channels vary along both axes and wrap at 256, so a picture shifted by a pixel or turned
  // over does not match. pattern(1, 2) is 3, 13, 15.
  return Rgb{static_cast<uint8_t>(x * 2 + 1), static_cast<uint8_t>(y * 3 + 7),
             static_cast<uint8_t>((x + y) * 5)};
}

TestWindow::TestWindow(const XServer& x, int left, int top, int width, int height, bool managed)
    : display_(x.display()) {
  Display* dpy = display_;
  const int scr = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, scr);
  const int depth = DefaultDepth(dpy, scr);
  Visual* visual = DefaultVisual(dpy, scr);
  // The pattern becomes the window's background, which the server paints by itself whenever the
  // window is exposed; no event loop is needed here.
  Pixmap pixmap = XCreatePixmap(dpy, root, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), static_cast<unsigned>(depth));
  XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  // The block is sized by bytes_per_line, which includes row padding. It comes from calloc()
  // because XDestroyImage() releases it with free().
  image->data =
      static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * height, 1));
  const bool palette = visual->c_class == PseudoColor;
  for (int yy = 0; yy < height; ++yy) {
    for (int xx = 0; xx < width; ++xx) {
      const Rgb c = pattern(xx, yy);
      unsigned long pixel = 0;
      if (palette) {
        // A palette display holds few colours: the eight corners of the cube.
        XColor colour;
        // The top bit decides: a channel of 127 becomes 0 and one of 128 becomes full.
        colour.red = (c.red & 0x80) ? 0xffff : 0;
        colour.green = (c.green & 0x80) ? 0xffff : 0;
        colour.blue = (c.blue & 0x80) ? 0xffff : 0;
        XAllocColor(dpy, DefaultColormap(dpy, scr), &colour);
        pixel = colour.pixel;
      } else {
        // This packing fits a visual with the masks 0xff0000, 0xff00 and 0xff; screen_pixels()
        // unpacks in the same way.
        pixel = (static_cast<unsigned long>(c.red) << 16) |
                (static_cast<unsigned long>(c.green) << 8) | c.blue;
      }
      XPutPixel(image, xx, yy, pixel);
    }
  }
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  XFreeGC(dpy, gc);
  XDestroyImage(image);

  XSetWindowAttributes attributes;
  attributes.background_pixmap = pixmap;
  attributes.border_pixel = BlackPixel(dpy, scr);
  window_ = XCreateWindow(dpy, root, left, top, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                          CWBackPixmap | CWBorderPixel, &attributes);
  // The server keeps the pixmap's contents for as long as the window uses them, so the client's
  // handle can go at once.
  XFreePixmap(dpy, pixmap);
  XStoreName(dpy, window_, "pixkeep test window");
  XSizeHints hints;
  std::memset(&hints, 0, sizeof hints);
  hints.flags = USPosition | PMinSize | PMaxSize;
  hints.x = left;
  hints.y = top;
  // Equal minimum and maximum sizes ask the window manager not to resize the window, since the
  // tests compare exact sizes.
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(dpy, window_, &hints);
  XMapRaised(dpy, window_);
  XSync(dpy, False);

  auto viewable = [&] {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, window_, &a) && a.map_state == IsViewable;
  };
  if (!managed) {
    // X refuses the focus to a window that is not viewable, so the order matters. With no window
    // manager to name an active window, this focus is what pixkeep goes by.
    if (!poll_until(10s, viewable)) return;
    XSetInputFocus(dpy, window_, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    ok_ = true;
    return;
  }
  // A parent other than the root shows that the frame exists. Asking for activation earlier could
  // reach the window manager before it manages the window.
  if (!poll_until(10s, [&] { return viewable() && parent_of(dpy, window_) != root; })) return;
  // Ask the window manager to activate it, as a pager would.
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  // A request to the window manager is sent to the root with these two masks, as EWMH lays down;
  // with others it might not be delivered to it.
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(dpy, False);
  // Sending is only a request. The window counts as ready when the window manager itself names it
  // as the active one.
  ok_ = poll_until(10s, [&] {
    const std::optional<Window> active = root_window_property(dpy, "_NET_ACTIVE_WINDOW");
    return active && *active == window_;
  });
  // Let the frame finish drawing its active look before pictures are taken.
  XSync(dpy, False);
}

TestWindow::~TestWindow() {
  if (window_) {
    XDestroyWindow(display_, window_);
    // Waits until the server has removed the window, so that it can not show in a later picture.
    XSync(display_, False);
  }
}

// Climbs to the child of the root: the frame under a window manager, the window itself without
// one.
WindowId TestWindow::top_level() const {
  const Window root = DefaultRootWindow(display_);
  Window w = window_;
  for (int i = 0; i < 100; ++i) {
    const Window parent = parent_of(display_, w);
    if (parent == root || parent == None) return w;
    w = parent;
  }
  return w;
}

// ---- geometry and pixels ----

Rect outer_rect(Display* dpy, WindowId window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, window, &a)) return {};
  int x = 0, y = 0;
  Window child = None;
  // The attributes give a position relative to the parent, so the window's origin is translated to
  // the root instead. That origin lies inside the border, which is then added on all sides: origin
  // (30, 40) with border 2 and width 100 gives left 28, top 38, width 104.
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return Rect{x - a.border_width, y - a.border_width, a.width + 2 * a.border_width,
              a.height + 2 * a.border_width};
}

std::pair<int, int> offset_within(Display* dpy, WindowId inner, WindowId outer) {
  // Measured from the outer corner of the border, which is where a picture of the outer window
  // begins.
  const Rect o = outer_rect(dpy, outer);
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(dpy, inner, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return {x - o.x, y - o.y};
}

ScreenBitmap screen_pixels(Display* dpy, const Rect& r) {
  ScreenBitmap bitmap = pixkeep::platform::make_rgb_bitmap(r.width, r.height);
  // The rectangle must lie wholly on the screen, or XGetImage fails and the result is an empty
  // bitmap.
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
  if (!image) return {};
  const int scr = DefaultScreen(dpy);
  const bool palette = DefaultVisual(dpy, scr)->c_class == PseudoColor;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint8_t* q = bitmap.pixels.data() + 3 * (static_cast<size_t>(y) * r.width + x);
      if (palette) {
        XColor c;
        c.pixel = p;
        // This is one round trip for each pixel, which is bearable for the small windows of the
        // tests.
        XQueryColor(dpy, DefaultColormap(dpy, scr), &c);
        q[0] = static_cast<uint8_t>(c.red >> 8);
        q[1] = static_cast<uint8_t>(c.green >> 8);
        q[2] = static_cast<uint8_t>(c.blue >> 8);
      } else {
        // The casts keep the low byte: 0x123456 gives 0x12, 0x34 and 0x56.
        q[0] = static_cast<uint8_t>(p >> 16);
        q[1] = static_cast<uint8_t>(p >> 8);
        q[2] = static_cast<uint8_t>(p);
      }
    }
  }
  XDestroyImage(image);
  return bitmap;
}

// ---- message boxes ----

WindowId find_named_window(Display* dpy, WindowId from, const std::string& name) {
  // Searches depth first and includes the starting window. The name must match in full, and the
  // first match ends the search.
  char* window_name = nullptr;
  if (XFetchName(dpy, from, &window_name) && window_name) {
    const bool match = name == window_name;
    XFree(window_name);
    if (match) return from;
  }
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, from, &root, &parent, &children, &count)) return 0;
  WindowId found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    found = find_named_window(dpy, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

WindowId wait_for_window(Display* dpy, const std::string& name, std::chrono::milliseconds limit) {
  WindowId found = 0;
  poll_until(limit, [&] {
    found = find_named_window(dpy, DefaultRootWindow(dpy), name);
    if (!found) return false;
    XWindowAttributes a;
    // A window exists before it is shown, and a click reaches it only once it is viewable.
    return XGetWindowAttributes(dpy, found, &a) && a.map_state == IsViewable;
  });
  return found;
}

void click(Display* dpy, WindowId window) {
  const Rect r = outer_rect(dpy, window);
  // A faked button press goes to whatever lies under the pointer, so the pointer first moves to
  // the window's centre: left 28 and width 104 give x = 80.
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), r.x + r.width / 2, r.y + r.height / 2, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XSync(dpy, False);
}

// ---- image files ----

namespace {

// The bytes pass through uint8_t so that a negative char is not sign-extended over the higher
// bytes. The caller makes sure that four bytes follow.
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

}  // namespace

std::optional<ScreenBitmap> read_bmp(const std::string& b) {
  // 54 bytes are the file header of 14 and the info header of 40, so the fixed offsets read below
  // all lie inside the data.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  if (le32(b, 2) != b.size() || le32(b, 14) != 40) return std::nullopt;
  const int32_t width = static_cast<int32_t>(le32(b, 18));
  const int32_t height = static_cast<int32_t>(le32(b, 22));
  // One read covers two 16-bit fields: planes in the low half and bits per pixel in the high half.
  // 1 and 24 together give 0x180001.
  const uint32_t planes_bpp = le32(b, 26);
  if (planes_bpp != (1u | 24u << 16) || le32(b, 30) != 0 || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  const size_t offset = le32(b, 10);
  // Rows are padded to a multiple of four bytes: a width of 31 needs 93 bytes and takes 96.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  if (offset + row * height != b.size() || le32(b, 34) != row * height) return std::nullopt;
  ScreenBitmap bitmap = pixkeep::platform::make_rgb_bitmap(width, height);
  for (int32_t y = 0; y < height; ++y) {
    // The file holds the bottom row first. With a height of 77, row 0 of the picture is stored row
    // 76. Each pixel is stored blue, green, red, hence the swapped indices below.
    const size_t stored = offset + static_cast<size_t>(height - 1 - y) * row;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* q = bitmap.pixels.data() + 3 * (static_cast<size_t>(y) * width + x);
      q[0] = static_cast<uint8_t>(b[stored + 3 * x + 2]);
      q[1] = static_cast<uint8_t>(b[stored + 3 * x + 1]);
      q[2] = static_cast<uint8_t>(b[stored + 3 * x]);
    }
  }
  return bitmap;
}

std::optional<ScreenBitmap> read_ppm(const std::string& b) {
  size_t at = 0;
  auto token = [&]() -> std::string {
    while (at < b.size() && std::isspace(static_cast<unsigned char>(b[at]))) ++at;
    std::string t;
    while (at < b.size() && !std::isspace(static_cast<unsigned char>(b[at]))) t.push_back(b[at++]);
    return t;
  };
  // The header is four words parted by white space: the format, width, height and highest channel
  // value.
  if (token() != "P6") return std::nullopt;
  const int width = std::atoi(token().c_str());
  const int height = std::atoi(token().c_str());
  if (token() != "255" || width <= 0 || height <= 0) return std::nullopt;
  // token() stops in front of the single white-space byte that ends the header. Skipping more
  // could swallow pixel bytes that happen to look like spaces.
  ++at;
  const size_t size = static_cast<size_t>(width) * height * 3;
  if (b.size() < at + size) return std::nullopt;
  ScreenBitmap bitmap = pixkeep::platform::make_rgb_bitmap(width, height);
  std::memcpy(bitmap.pixels.data(), b.data() + at, size);
  return bitmap;
}

// ---- CUPS ----

CupsServer::CupsServer(const std::string& dir, const std::string& ppd_text) {
  const std::string cupsd = find_program("cupsd");
  const std::string lpadmin = find_program("lpadmin");
  if (cupsd.empty() || lpadmin.empty()) {
    why_not_ = "cupsd or lpadmin is not installed (packages cups-daemon, cups-client)";
    return;
  }
  namespace fs = std::filesystem;
  // The scheduler hands jobs to its own unprivileged user, which must reach
  // the queue's output folder.
  chmod(dir.c_str(), 0755);
  for (const char* sub : {"spool", "cache", "state", "tmp", "log", "ppd"}) {
    fs::create_directories(dir + "/" + sub);
  }
  fs::create_directories(dir + "/out");
  chmod((dir + "/out").c_str(), 0777);
  dir_ = dir;
  socket_ = dir + "/cups.sock";
  output_ = dir + "/out/page.pdf";
  // Listening on a socket in the test's own folder keeps this scheduler apart from one the system
  // may be running.
  write_text(dir + "/cupsd.conf",
             "Listen " + socket_ +
                 "\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                 "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                 "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
  write_text(dir + "/cups-files.conf",
             "ServerRoot " + dir + "\nRequestRoot " + dir + "/spool\nCacheDir " + dir +
                 "/cache\nStateDir " + dir + "/state\nTempDir " + dir + "/tmp\nAccessLog " + dir +
                 "/log/access_log\nErrorLog " + dir + "/log/error_log\nPageLog " + dir +
                 "/log/page_log\nPrintcap " + dir + "/printcap\nFileDevice Yes\n");
  // The queue's one filter hands the document on unchanged: without a
  // program to run the scheduler would finish the job and write nothing.
  const std::string filter = dir + "/pass-through";
  // CUPS gives a filter the document's file as sixth argument, or the document on standard input
  // when there is none.
  write_text(filter, "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n");
  chmod(filter.c_str(), 0755);
  std::string ppd = ppd_text;
  const size_t at = ppd.find("{filter}");
  // The filter's path is known only now, so it replaces the eight characters of "{filter}" in the
  // PPD text.
  if (at != std::string::npos) ppd.replace(at, 8, filter);
  write_text(dir + "/printer.ppd", ppd);
  // -f keeps cupsd in the foreground, so the process that Child watches and stops is the scheduler
  // itself.
  cupsd_.emplace(cupsd, std::vector<std::string>{"-f", "-c", dir + "/cupsd.conf", "-s",
                                                 dir + "/cups-files.conf"});
  const bool listening = poll_until(20s, [&] {
    if (!cupsd_->running()) return false;
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1,
                                1000, nullptr);
    if (!http) return false;
    httpClose(http);
    return true;
  });
  if (!listening) {
    why_not_ = "cupsd did not start";
    return;
  }
  // An empty PPD text asks for a scheduler without any queue, and so without a default printer.
  if (ppd_text.empty()) {
    ok_ = true;
    return;
  }
  const std::vector<std::string> env = this->env();
  // After -p, the option -E enables the queue and lets it accept jobs.
  Child add(lpadmin, {"-p", "pixtest", "-E", "-v", "file://" + output_, "-P", dir + "/printer.ppd"},
            env);
  if (add.wait(20s) != 0) {
    why_not_ = "lpadmin could not add the queue";
    return;
  }
  Child make_default(lpadmin, {"-d", "pixtest"}, env);
  ok_ = make_default.wait(20s) == 0;
  if (!ok_) why_not_ = "lpadmin could not make the queue the default";
}

std::vector<std::string> CupsServer::env() const {
  // The two bare names make Child unset those variables, which could otherwise choose another
  // default queue. HOME points away from the user's own CUPS settings.
  return {"CUPS_SERVER=" + socket_, "HOME=" + dir_, "LPDEST", "PRINTER"};
}

std::string CupsServer::error_log() const {
  std::ifstream in(dir_ + "/log/error_log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CupsServer::~CupsServer() {
  if (cupsd_) cupsd_->stop();
}

std::optional<std::vector<int>> CupsServer::wait_for_jobs(std::chrono::milliseconds limit) const {
  std::vector<int> states;
  // Settled means that every job has reached the stopped state or one numbered above it: canceled,
  // aborted or completed. An empty list counts as settled, so the caller has to check the number
  // of states.
  const bool settled = poll_until(limit, [&] {
    // Only the last round's states may remain, since this function can run many times.
    states.clear();
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (!http) return false;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    bool done = count >= 0;
    for (int i = 0; i < count; ++i) {
      states.push_back(jobs[i].state);
      if (jobs[i].state < IPP_JSTATE_STOPPED) done = false;
    }
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return done;
  });
  if (!settled) return std::nullopt;
  return states;
}

std::vector<std::string> CupsServer::job_media() const {
  std::vector<std::string> media;
  http_t* http =
      httpConnect2(socket_.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) return media;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  const char* const wanted[] = {"job-id", "media"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                wanted);
  // cupsDoRequest() frees the request itself, so only the response is deleted below.
  ipp_t* response = cupsDoRequest(http, request, "/");
  // Each job's attributes stand together, the groups apart by separators.
  std::vector<std::pair<int, std::string>> jobs;
  bool in_job = false;
  for (ipp_attribute_t* a = response ? ippFirstAttribute(response) : nullptr; a;
       a = ippNextAttribute(response)) {
    if (ippGetGroupTag(a) != IPP_TAG_JOB || !ippGetName(a)) {
      in_job = false;
      continue;
    }
    // The first job attribute after a separator opens a new entry; the following ones fill it in,
    // whatever their order.
    if (!in_job) jobs.emplace_back(0, "");
    in_job = true;
    const std::string name = ippGetName(a);
    if (name == "job-id") {
      jobs.back().first = ippGetInteger(a, 0);
    } else if (name == "media") {
      const char* value = ippGetString(a, 0, nullptr);
      jobs.back().second = value ? value : "";
    }
  }
  ippDelete(response);
  httpClose(http);
  // Sorting by job id puts the media in the order the jobs were created. A job that reports no
  // medium keeps an empty string, so the positions still match the jobs.
  std::sort(jobs.begin(), jobs.end());
  for (const auto& job : jobs) media.push_back(job.second);
  return media;
}

}  // namespace pixkeep_test
