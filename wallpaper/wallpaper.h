#pragma once

#include <memory>
#include <string>

namespace platform {

// What the wallpaper layer did: which desktop backend it used and, on failure, why not.
struct WallpaperResult {
  bool ok = false;
  std::string backend;
  std::string reason;
};

// Sets a bitmap file as the desktop wallpaper, tiled, so that the desktop shows it at once.
class WallpaperSetter {
 public:
  virtual ~WallpaperSetter() = default;
  virtual WallpaperResult SetWallpaper(const std::string& bitmap_path) = 0;
};

// The process-wide setter that the generation run calls: the session's desktop backend
// unless one was installed with SetWallpaperSetter (tests install a recording fake).
WallpaperSetter& DesktopWallpaper();
void SetWallpaperSetter(std::unique_ptr<WallpaperSetter> setter);

}  // namespace platform
