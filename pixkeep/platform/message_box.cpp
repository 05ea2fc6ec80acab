#include "pixkeep/platform/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace pixkeep::platform {
namespace {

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

int text_width(XFontStruct* font, const std::string& s) {
  return font ? XTextWidth(font, s.data(), static_cast<int>(s.size()))
              : 6 * static_cast<int>(s.size());
}

void set_utf8_property(Display* dpy, Window w, const char* name, const std::string& value) {
  const Atom property = XInternAtom(dpy, name, False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XChangeProperty(dpy, w, property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
}

}  // namespace

void show_message_box(Screen& screen, const std::string& text, const std::string& caption) {
  Display* dpy = screen.display();
  const int scr = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, scr);
  XFontStruct* font = XLoadQueryFont(dpy, "fixed");
  const int ascent = font ? font->ascent : 10;
  const int line_height = font ? font->ascent + font->descent : 13;
  const std::vector<std::string> lines = split_lines(text);

  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, text_width(font, line));
  const int margin = 20;
  const int button_width = std::max(80, text_width(font, "OK") + 24);
  const int button_height = line_height + 12;
  const int width = std::max(widest, button_width) + 2 * margin;
  const int text_height = static_cast<int>(lines.size()) * line_height;
  const int height = margin + text_height + margin + button_height + margin;
  const int x = std::max(0, (DisplayWidth(dpy, scr) - width) / 2);
  const int y = std::max(0, (DisplayHeight(dpy, scr) - height) / 2);

  const unsigned long black = BlackPixel(dpy, scr);
  const unsigned long white = WhitePixel(dpy, scr);
  const Window box = XCreateSimpleWindow(dpy, root, x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 1, black, white);
  const Window button = XCreateSimpleWindow(
      dpy, box, (width - button_width) / 2, height - margin - button_height,
      static_cast<unsigned>(button_width), static_cast<unsigned>(button_height), 1, black, white);

  XStoreName(dpy, box, caption.c_str());
  set_utf8_property(dpy, box, "_NET_WM_NAME", caption);
  XStoreName(dpy, button, "OK");
  // An unmapped child named by the text lets other programs read the message.
  const Window label = XCreateSimpleWindow(dpy, box, 0, 0, 1, 1, 0, black, white);
  XStoreName(dpy, label, text.c_str());
  XClassHint class_hint;
  char res_name[] = "pixkeep";
  char res_class[] = "Pixkeep";
  class_hint.res_name = res_name;
  class_hint.res_class = res_class;
  XSetClassHint(dpy, box, &class_hint);
  XSizeHints* size_hints = XAllocSizeHints();
  if (size_hints) {
    size_hints->flags = PPosition | PMinSize | PMaxSize;
    size_hints->x = x;
    size_hints->y = y;
    size_hints->min_width = size_hints->max_width = width;
    size_hints->min_height = size_hints->max_height = height;
    XSetWMNormalHints(dpy, box, size_hints);
    XFree(size_hints);
  }
  const Atom window_type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(dpy, box, window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  XSetWMProtocols(dpy, box, &delete_window, 1);

  XSelectInput(dpy, box, ExposureMask | KeyPressMask | StructureNotifyMask);
  XSelectInput(dpy, button, ExposureMask | ButtonPressMask | ButtonReleaseMask);
  GC gc = XCreateGC(dpy, box, 0, nullptr);
  XSetForeground(dpy, gc, black);
  if (font) XSetFont(dpy, gc, font->fid);
  XMapWindow(dpy, button);
  XMapRaised(dpy, box);

  bool pressed = false;
  bool done = false;
  while (!done) {
    XEvent event;
    XNextEvent(dpy, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count != 0) break;
        if (event.xexpose.window == box) {
          for (size_t i = 0; i < lines.size(); ++i) {
            const int lx = (width - text_width(font, lines[i])) / 2;
            XDrawString(dpy, box, gc, lx, margin + ascent + static_cast<int>(i) * line_height,
                        lines[i].data(), static_cast<int>(lines[i].size()));
          }
        } else if (event.xexpose.window == button) {
          XDrawString(dpy, button, gc, (button_width - text_width(font, "OK")) / 2, 6 + ascent,
                      "OK", 2);
        }
        break;
      case MapNotify:
        // Keys reach the box only while it holds the focus.
        XSetInputFocus(dpy, box, RevertToParent, CurrentTime);
        break;
      case ButtonPress:
        if (event.xbutton.button == Button1) pressed = true;
        break;
      case ButtonRelease:
        // A click counts when it ends over the button, as with any push button.
        if (pressed && event.xbutton.button == Button1 && event.xbutton.x >= 0 &&
            event.xbutton.y >= 0 && event.xbutton.x < button_width &&
            event.xbutton.y < button_height) {
          done = true;
        }
        pressed = false;
        break;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        if (key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape) {
          done = true;
        }
        break;
      }
      case ClientMessage:
        if (event.xclient.message_type == protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
          done = true;
        }
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == box) done = true;
        break;
      default:
        break;
    }
  }
  XFreeGC(dpy, gc);
  XDestroyWindow(dpy, box);
  if (font) XFreeFont(dpy, font);
  XSync(dpy, False);
}

}  // namespace pixkeep::platform
