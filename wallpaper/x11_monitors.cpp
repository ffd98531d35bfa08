/*
 * Asks RandR for a display's active monitors and copies each into plain values; the overload that
 * takes a name opens its own connection, runs the other on it and closes it.
 */
#include "wallpaper/x11_monitors.h"

#include <X11/extensions/Xrandr.h>

#include "wallpaper/x11_error_trap.h"

namespace platform {

std::vector<X11Monitor> ListX11Monitors(Display* display) {
  std::vector<X11Monitor> listed;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // The monitor request came with RandR 1.5, so 1.4 stops here while 1.5 and 2.0 go on.
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return listed;
  }
  int count = 0;
  XRRMonitorInfo* found = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (found == nullptr) return listed;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& monitor = found[i];
    X11Monitor entry;
    // If the atom yields no name, the monitor is still listed, with an empty one.
    if (char* name = XGetAtomName(display, monitor.name)) {
      entry.name = name;
      XFree(name);
    }
    entry.area = {monitor.x, monitor.y, monitor.width, monitor.height};
    entry.primary = monitor.primary != 0;
    listed.push_back(std::move(entry));
  }
  XRRFreeMonitors(found);
  return listed;
}

std::vector<X11Monitor> ListX11Monitors(const std::string& display_name) {
  if (display_name.empty()) return {};
  ErrorTrap trap;
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return {};
  std::vector<X11Monitor> listed = ListX11Monitors(display);
  // Must come before XCloseDisplay, which ends the connection and frees `display`.
  trap.Sync(display);
  XCloseDisplay(display);
  return listed;
}

}  // namespace platform
