#pragma once

// What a wallpaper backend is asked to show and what it reports back.
#include <string>
#include <vector>

namespace platform {

// A monitor of the desktop, as the caller's toolkit knows it.
struct Monitor {
  std::string name;  // the output's name: "HDMI-1", "Virtual-1"
  // Its rectangle on the desktop, in device-independent pixels.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double device_pixel_ratio = 1.0;
  bool primary = false;
};

struct WallpaperRequest {
  std::string picture;            // the bitmap file to show, tiled
  std::vector<Monitor> monitors;  // the desktop's monitors; empty when none are known
};

// What the wallpaper layer did: which desktop backend it used and, on failure, why not.
struct WallpaperResult {
  bool ok = false;
  std::string backend;
  std::string reason;
};

}  // namespace platform
