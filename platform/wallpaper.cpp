#include "platform/wallpaper.h"

#include <utility>

namespace platform {
namespace {

// Placeholder until the desktop backends exist: reports that nothing was set.
class UnsupportedWallpaper : public WallpaperSetter {
 public:
  WallpaperResult SetWallpaper(const std::string&) override {
    return {false, "none", "no desktop backend is available"};
  }
};

std::unique_ptr<WallpaperSetter>& Installed() {
  static std::unique_ptr<WallpaperSetter> setter;
  return setter;
}

}  // namespace

WallpaperSetter& DesktopWallpaper() {
  auto& setter = Installed();
  if (!setter) setter = std::make_unique<UnsupportedWallpaper>();
  return *setter;
}

void SetWallpaperSetter(std::unique_ptr<WallpaperSetter> setter) {
  Installed() = std::move(setter);
}

}  // namespace platform
