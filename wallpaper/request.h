#pragma once

// What a wallpaper backend is asked to show and what it reports back.
#include <string>
#include <utility>
#include <vector>

#include "monitors/monitor.h"

namespace platform {

// A monitor of the desktop, as the caller's toolkit knows it.
using Monitor = monitors::Monitor;

// A monitor's own picture, where the monitors show different ones.
struct MonitorPicture {
  std::string monitor;  // its name, as in WallpaperRequest::monitors
  std::string picture;  // the bitmap file to show on it, tiled
  // False for the picture that the monitor shows already: a desktop that takes one picture
  // for all monitors needs it to keep that monitor as it is, and a desktop that takes one
  // for each monitor leaves that monitor alone.
  bool is_new = true;
};

// The picture of the monitor named `name`, or null when it has none of its own.
inline const MonitorPicture* PictureOf(const std::vector<MonitorPicture>& pictures,
                                       const std::string& name) {
  for (const MonitorPicture& picture : pictures) {
    if (picture.monitor == name) return &picture;
  }
  return nullptr;
}

struct WallpaperRequest {
  WallpaperRequest() = default;
  WallpaperRequest(std::string picture, std::vector<Monitor> monitors,
                   std::vector<MonitorPicture> monitor_pictures = {})
      : picture(std::move(picture)),
        monitors(std::move(monitors)),
        monitor_pictures(std::move(monitor_pictures)) {}

  // The bitmap file to show, tiled: on every monitor, or with monitor pictures on each
  // monitor that has none of its own.
  std::string picture;
  std::vector<Monitor> monitors;  // the desktop's monitors; empty when none are known
  // Empty: `picture` on every monitor.
  std::vector<MonitorPicture> monitor_pictures;
};

// What the wallpaper layer did: which desktop backend it used and, on failure, why not.
struct WallpaperResult {
  bool ok = false;
  std::string backend;
  std::string reason;
  bool no_display = false;  // the session has no display at all: there is no desktop
};

}  // namespace platform
