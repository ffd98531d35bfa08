#pragma once

// The dispatcher: sets the wallpaper through the backend of the session's desktop.
#include <memory>
#include <string>

#include "wallpaper/detect.h"
#include "wallpaper/request.h"

namespace platform {

// Sets a bitmap file as the desktop wallpaper, tiled, so that the desktop shows it at once.
class WallpaperSetter {
 public:
  virtual ~WallpaperSetter() = default;
  virtual WallpaperResult SetWallpaper(const WallpaperRequest& request) = 0;
};

// The process-wide setter that the generation run calls: the session's desktop backend
// unless one was installed with SetWallpaperSetter (tests install a recording fake).
WallpaperSetter& DesktopWallpaper();
void SetWallpaperSetter(std::unique_ptr<WallpaperSetter> setter);

// Why the wallpaper was not set, in one line for the user: "cannot set the wallpaper
// (gnome): no session bus for dconf", "no desktop to set the wallpaper on: ...".
std::string DescribeWallpaperFailure(const WallpaperResult& result);

// Sets the request's picture through `backend`: the plain X11 root window reads it
// directly, every other backend is pointed at a fresh PNG copy of it (CopyForDesktop).
WallpaperResult SetWallpaperWith(WallpaperBackend backend, const WallpaperRequest& request);

}  // namespace platform
