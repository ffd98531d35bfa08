#pragma once

// The monitors of an X display as its RandR extension lists them, in the root window's
// pixels: the rectangles that the plain X11 background tiles monitor by monitor.
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "monitors/composition.h"

namespace platform {

struct X11Monitor {
  std::string name;  // as the toolkit names the screen: "HDMI-1", or a monitor set by xrandr
  monitors::Rectangle area;
  bool primary = false;
};

// The active monitors of the display's default screen. Empty when the server's RandR is
// missing or older than 1.5, which lists no monitors.
std::vector<X11Monitor> ListX11Monitors(Display* display);
// The same for the display named `display_name`; empty when it cannot be opened.
std::vector<X11Monitor> ListX11Monitors(const std::string& display_name);

}  // namespace platform
