// Whether a desktop program shows its desktop window on an X display.
#include "wallpaper/desktop_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wallpaper/x11_error_trap.h"

namespace platform {
namespace {

// The windows a desktop program's window may be among: the root window's children, and
// the clients that a window manager lists (it may have put them into frames of its own).
std::vector<Window> TopWindows(Display* display, Window root) {
  std::vector<Window> windows;
  Window root_again = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root_again, &parent, &children, &count) != 0 &&
      children != nullptr) {
    windows.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  Atom type = 0;
  int format = 0;
  unsigned long listed = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 65536,
                         False, XA_WINDOW, &type, &format, &listed, &remaining, &data) == Success &&
      type == XA_WINDOW && format == 32 && data != nullptr) {
    const auto* clients = reinterpret_cast<const Window*>(data);
    windows.insert(windows.end(), clients, clients + listed);
  }
  if (data != nullptr) XFree(data);
  return windows;
}

bool HasDesktopType(Display* display, Window window, Atom type_property, Atom desktop_type) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool desktop = false;
  if (XGetWindowProperty(display, window, type_property, 0, 64, False, XA_ATOM, &type, &format,
                         &count, &remaining, &data) == Success &&
      type == XA_ATOM && format == 32 && data != nullptr) {
    const auto* types = reinterpret_cast<const Atom*>(data);
    desktop = std::find(types, types + count, desktop_type) != types + count;
  }
  if (data != nullptr) XFree(data);
  return desktop;
}

bool HasClass(Display* display, Window window, const std::string& window_class) {
  if (window_class.empty()) return true;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const bool named = (hint.res_name != nullptr && window_class == hint.res_name) ||
                     (hint.res_class != nullptr && window_class == hint.res_class);
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return named;
}

}  // namespace

bool DesktopWindowShown(const std::string& display_name, const std::string& window_class) {
  if (display_name.empty()) return false;
  ErrorTrap trap;
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  const Atom type_property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom desktop_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  bool shown = false;
  for (const Window window : TopWindows(display, root)) {
    // A window may go away while we look at it; its error is trapped and it counts as none.
    XWindowAttributes attributes;
    shown = XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable &&
            HasDesktopType(display, window, type_property, desktop_type) &&
            HasClass(display, window, window_class);
    if (shown) break;
  }
  trap.Sync(display);
  XCloseDisplay(display);
  return shown;
}

}  // namespace platform
