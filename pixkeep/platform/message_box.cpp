/*
 * Shows a modal box drawn with plain Xlib and waits for the user to dismiss it. show_message_box
 * measures the text into a Layout, creates and describes the windows from it, maps them, and then
 * feeds each event to dismisses until that returns true. The Layout is computed once and shared by
 * window creation, drawing and the click test, so these agree on where things are. BoxWindows
 * carries the window ids and the atoms that recognise a close request. The font may be null
 * throughout, in which case fixed estimates stand in for its metrics.
 */
#include "pixkeep/platform/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace pixkeep::platform {
namespace {

// Starts with one empty line, so an empty text still takes up one line of height. Each '\n' opens
// a new line, so "a\n\nb" gives three and a trailing '\n' adds an empty last one.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// Without a font, 6 pixels a byte is assumed, to go with the ascent of 10 and line height of 13 in
// lay_out.
int text_width(XFontStruct* font, const std::string& s) {
  return font ? XTextWidth(font, s.data(), static_cast<int>(s.size()))
              : 6 * static_cast<int>(s.size());
}

// Format 8 makes the element count a byte count, so size() is right for multi-byte characters too.
void set_utf8_property(Display* dpy, Window w, const char* name, const std::string& value) {
  const Atom property = XInternAtom(dpy, name, False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XChangeProperty(dpy, w, property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
}

// Where everything of the box goes: the lines centred above one centred
// button, the box centred on the screen.
struct Layout {
  std::vector<std::string> lines;
  // XDrawString places text by its baseline, so drawing adds this to the top of a line.
  int ascent = 0;
  int line_height = 0;
  int margin = 20;
  int button_width = 0;
  int button_height = 0;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

// Example without a font: a single line of 15 characters is 90 wide and the button 80 by 25, so
// the box is 90 + 40 = 130 wide and 20 + 13 + 20 + 25 + 20 = 98 high. On a 1920 by 1080 screen it
// goes to (895, 491).
Layout lay_out(Display* dpy, int scr, XFontStruct* font, const std::string& text) {
  Layout l;
  l.ascent = font ? font->ascent : 10;
  l.line_height = font ? font->ascent + font->descent : 13;
  l.lines = split_lines(text);
  int widest = 0;
  for (const std::string& line : l.lines) widest = std::max(widest, text_width(font, line));
  l.button_width = std::max(80, text_width(font, "OK") + 24);
  l.button_height = l.line_height + 12;
  l.width = std::max(widest, l.button_width) + 2 * l.margin;
  const int text_height = static_cast<int>(l.lines.size()) * l.line_height;
  l.height = l.margin + text_height + l.margin + l.button_height + l.margin;
  // A box larger than the screen starts at the left or top edge, not at a negative position.
  l.x = std::max(0, (DisplayWidth(dpy, scr) - l.width) / 2);
  l.y = std::max(0, (DisplayHeight(dpy, scr) - l.height) / 2);
  return l;
}

// The atoms are zero until tell_window_manager fills them in; dismisses compares close requests
// with them.
struct BoxWindows {
  Window box = 0;
  Window button = 0;
  Atom protocols = 0;
  Atom delete_window = 0;
};

// The names other programs find the box by: the caption on the box, "OK" on
// the button, and the text on an unmapped child.
void name_windows(Display* dpy, const BoxWindows& w, const std::string& text,
                  const std::string& caption, unsigned long black, unsigned long white) {
  XStoreName(dpy, w.box, caption.c_str());
  set_utf8_property(dpy, w.box, "_NET_WM_NAME", caption);
  XStoreName(dpy, w.button, "OK");
  // Left unmapped, this child only carries the text as its name. It is destroyed along with the
  // box, so its id need not be kept.
  const Window label = XCreateSimpleWindow(dpy, w.box, 0, 0, 1, 1, 0, black, white);
  XStoreName(dpy, label, text.c_str());
  XClassHint class_hint;
  // XClassHint takes pointers to non-const char, hence the local arrays instead of literals.
  char res_name[] = "pixkeep";
  char res_class[] = "Pixkeep";
  class_hint.res_name = res_name;
  class_hint.res_class = res_class;
  XSetClassHint(dpy, w.box, &class_hint);
}

// A dialog of fixed size and place, which the window manager closes through
// WM_DELETE_WINDOW rather than by destroying it.
void tell_window_manager(Display* dpy, BoxWindows& w, const Layout& l) {
  XSizeHints* size_hints = XAllocSizeHints();
  // XAllocSizeHints returns null when memory runs out; the box then still works, only without its
  // size hints.
  if (size_hints) {
    size_hints->flags = PPosition | PMinSize | PMaxSize;
    size_hints->x = l.x;
    size_hints->y = l.y;
    // Equal minimum and maximum fix the size, which matters because the layout is not recomputed
    // after a resize.
    size_hints->min_width = size_hints->max_width = l.width;
    size_hints->min_height = size_hints->max_height = l.height;
    XSetWMNormalHints(dpy, w.box, size_hints);
    XFree(size_hints);
  }
  const Atom window_type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  // Xlib expects format 32 data as an array of longs, which is what an Atom is, even where a long
  // has 64 bits.
  XChangeProperty(dpy, w.box, window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  w.delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  w.protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  XSetWMProtocols(dpy, w.box, &w.delete_window, 1);
}

BoxWindows create_windows(Display* dpy, int scr, const Layout& l, const std::string& text,
                          const std::string& caption) {
  const unsigned long black = BlackPixel(dpy, scr);
  const unsigned long white = WhitePixel(dpy, scr);
  BoxWindows w;
  w.box = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), l.x, l.y, static_cast<unsigned>(l.width),
                              static_cast<unsigned>(l.height), 1, black, white);
  w.button = XCreateSimpleWindow(dpy, w.box, (l.width - l.button_width) / 2,
                                 l.height - l.margin - l.button_height,
                                 static_cast<unsigned>(l.button_width),
                                 static_cast<unsigned>(l.button_height), 1, black, white);
  name_windows(dpy, w, text, caption, black, white);
  tell_window_manager(dpy, w, l);
  // Events are selected before show_message_box maps the windows, so the first Expose and the
  // MapNotify are not missed. The button does not select keys, so a key pressed with the pointer
  // over it passes up to the box.
  XSelectInput(dpy, w.box, ExposureMask | KeyPressMask | StructureNotifyMask);
  XSelectInput(dpy, w.button, ExposureMask | ButtonPressMask | ButtonReleaseMask);
  return w;
}

// The server need not keep window contents, so the exposed window is drawn again in full from the
// layout.
void draw(Display* dpy, GC gc, XFontStruct* font, const BoxWindows& w, const Layout& l,
          Window exposed) {
  if (exposed == w.box) {
    for (size_t i = 0; i < l.lines.size(); ++i) {
      const int lx = (l.width - text_width(font, l.lines[i])) / 2;
      XDrawString(dpy, w.box, gc, lx, l.margin + l.ascent + static_cast<int>(i) * l.line_height,
                  l.lines[i].data(), static_cast<int>(l.lines[i].size()));
    }
  } else if (exposed == w.button) {
    // The 6 is half of the 12 that lay_out adds to the line height for the button, which centres
    // "OK" vertically.
    XDrawString(dpy, w.button, gc, (l.button_width - text_width(font, "OK")) / 2, 6 + l.ascent,
                "OK", 2);
  }
}

// Handles one event; true when it dismisses the box. pressed remembers a
// button press until its release.
bool dismisses(Display* dpy, GC gc, XFontStruct* font, const BoxWindows& w, const Layout& l,
               XEvent& event, bool& pressed) {
  switch (event.type) {
    case Expose:
      // count tells how many Expose events of the same series follow; drawing at zero redraws once
      // per series.
      if (event.xexpose.count == 0) draw(dpy, gc, font, w, l, event.xexpose.window);
      return false;
    // XSetInputFocus fails on a window that is not viewable, so the focus is requested only after
    // the mapping is reported.
    case MapNotify:
      // Keys reach the box only while it holds the focus.
      XSetInputFocus(dpy, w.box, RevertToParent, CurrentTime);
      return false;
    case ButtonPress:
      if (event.xbutton.button == Button1) pressed = true;
      return false;
    case ButtonRelease: {
      // A click counts when it ends over the button, as with any push button.
      const bool click = pressed && event.xbutton.button == Button1 && event.xbutton.x >= 0 &&
                         event.xbutton.y >= 0 && event.xbutton.x < l.button_width &&
                         event.xbutton.y < l.button_height;
      // Cleared on any release, after click has read it, so a press dragged off the button cannot
      // combine with a later release.
      pressed = false;
      return click;
    }
    case KeyPress: {
      // Index 0 is the unshifted symbol, so these keys work with Shift held too.
      const KeySym key = XLookupKeysym(&event.xkey, 0);
      return key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape;
    }
    case ClientMessage:
      // The window manager only asks here and leaves the box standing; show_message_box destroys
      // it after the loop.
      return event.xclient.message_type == w.protocols &&
             static_cast<Atom>(event.xclient.data.l[0]) == w.delete_window;
    case DestroyNotify:
      return event.xdestroywindow.window == w.box;
    default:
      return false;
  }
}

}  // namespace

// Blocks the calling thread until the box is dismissed, and takes events of the whole display
// connection meanwhile.
void show_message_box(Screen& screen, const std::string& text, const std::string& caption) {
  Display* dpy = screen.display();
  const int scr = DefaultScreen(dpy);
  XFontStruct* font = XLoadQueryFont(dpy, "fixed");
  const Layout layout = lay_out(dpy, scr, font, text);
  const BoxWindows windows = create_windows(dpy, scr, layout, text, caption);
  GC gc = XCreateGC(dpy, windows.box, 0, nullptr);
  XSetForeground(dpy, gc, BlackPixel(dpy, scr));
  if (font) XSetFont(dpy, gc, font->fid);
  // The button is mapped first, so it appears together with the box.
  XMapWindow(dpy, windows.button);
  XMapRaised(dpy, windows.box);

  // Lives outside the loop because a press and its release arrive as separate events.
  bool pressed = false;
  for (bool done = false; !done;) {
    XEvent event;
    XNextEvent(dpy, &event);
    done = dismisses(dpy, gc, font, windows, layout, event, pressed);
  }
  XFreeGC(dpy, gc);
  // Destroys the button and the text child as well.
  XDestroyWindow(dpy, windows.box);
  if (font) XFreeFont(dpy, font);
  // Sends the buffered requests and waits for the server to process them, so the box is destroyed
  // before the function returns.
  XSync(dpy, False);
}

}  // namespace pixkeep::platform
