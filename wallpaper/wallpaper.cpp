/*
 * Turns one request into a call on a single desktop backend and reports the outcome as a
 * WallpaperResult. DesktopWallpaper hands out the installed setter, by default one that detects
 * the session and passes the backend it finds to SetWallpaperWith. There a request with monitor
 * pictures branches off to SetMonitorPictures, and one without them goes on with its single
 * picture. Except for X11, pictures are copied first, and a failed copy returns before the
 * desktop's setting is touched. The installed setter is the one thing kept between calls, and no
 * lock guards it.
 */
#include "wallpaper/wallpaper.h"

#include <utility>

#include "wallpaper/backends.h"
#include "wallpaper/detect.h"
#include "wallpaper/monitor_pictures.h"
#include "wallpaper/picture_copy.h"

namespace platform {
namespace {

constexpr char kNoBackend[] = "no desktop backend chosen";

// The session's own desktop, chosen afresh at every call from the environment.
class SessionWallpaper : public WallpaperSetter {
 public:
  WallpaperResult SetWallpaper(const WallpaperRequest& request) override {
    const DesktopSession session = SessionFromEnvironment();
    const BackendChoice choice = ChooseWallpaperBackend(session);
    if (choice.backend == WallpaperBackend::kNone) {
      WallpaperResult none{false, BackendName(choice.backend), choice.reason};
      // Set only when neither display is named. With one of them present the flag stays false, and
      // DescribeWallpaperFailure words the result as a failed backend instead.
      none.no_display = session.display.empty() && session.wayland_display.empty();
      return none;
    }
    return SetWallpaperWith(choice.backend, request);
  }
};

// Returned by reference because callers both read the pointer and replace it; it is null until the
// first use or installation.
std::unique_ptr<WallpaperSetter>& Installed() {
  static std::unique_ptr<WallpaperSetter> setter;
  return setter;
}

// Monitors with pictures of their own: each desktop as it takes them.
WallpaperResult SetMonitorPictures(WallpaperBackend backend, const WallpaperRequest& request) {
  const std::string name = BackendName(backend);
  switch (backend) {
    case WallpaperBackend::kGnome:
    case WallpaperBackend::kCinnamon:
    case WallpaperBackend::kMate:
    case WallpaperBackend::kLxde: {
      // One picture for all monitors: the whole desktop, spanned over them.
      const PictureCopy desktop = CopyDesktopPicture(request, name);
      if (!desktop.ok) return {false, name, desktop.reason};
      if (backend == WallpaperBackend::kLxde) {
        return SetLxdeWallpaper(desktop.path, PictureLayout::kSpanned);
      }
      return SetGSettingsWallpaper(backend, desktop.path, PictureLayout::kSpanned);
    }
    case WallpaperBackend::kLxqt: {
      // pcmanfm-qt takes one picture, tiled on every monitor: the first monitor's.
      const PictureCopy copy = CopyForDesktop(request.monitor_pictures.front().picture, name);
      if (!copy.ok) return {false, name, copy.reason};
      return SetLxqtWallpaper(copy.path);
    }
    case WallpaperBackend::kSwaybg: {
      // A new swaybg replaces the one that showed every monitor's picture.
      const MonitorCopies copies = CopyMonitorPictures(request, name, true);
      if (!copies.ok) return {false, name, copies.reason};
      // The picture for outputs without one of their own: swaybg gets it ahead of the "-o"
      // options.
      const PictureCopy copy = CopyForDesktop(request.picture, name);
      if (!copy.ok) return {false, name, copy.reason};
      return SetSwaybgWallpaper(copy.path, copies.pictures);
    }
    case WallpaperBackend::kSway:
    case WallpaperBackend::kXfce:
    case WallpaperBackend::kKde: {
      const MonitorCopies copies = CopyMonitorPictures(request, name, false);
      if (!copies.ok) return {false, name, copies.reason};
      // Nothing to change counts as success. Passed on, an empty list would send SetSwayWallpaper
      // into its all-outputs branch, where the empty path is refused.
      if (copies.pictures.empty()) return {true, name, ""};
      if (backend == WallpaperBackend::kSway) return SetSwayWallpaper("", copies.pictures);
      if (backend == WallpaperBackend::kXfce) return SetXfceMonitorWallpapers(copies.pictures);
      return SetKdeMonitorWallpapers(request.monitors, copies.pictures);
    }
    case WallpaperBackend::kX11:
      // No copies here: the request's picture is tiled over the whole root first, then the
      // monitors' own pictures over their rectangles.
      return SetX11Wallpaper(request.picture, request.monitor_pictures);
    case WallpaperBackend::kNone:
      break;
  }
  return {false, name, kNoBackend};
}

}  // namespace

WallpaperResult SetWallpaperWith(WallpaperBackend backend, const WallpaperRequest& request) {
  const std::string name = BackendName(backend);
  if (backend == WallpaperBackend::kNone) return {false, name, kNoBackend};
  // SetMonitorPictures relies on this check: its LXQt case takes front() of the list.
  if (!request.monitor_pictures.empty()) return SetMonitorPictures(backend, request);
  // The root window is painted from the pixels themselves and keeps no file name.
  if (backend == WallpaperBackend::kX11) return SetX11Wallpaper(request.picture);

  // kNone and kX11 have returned by now, so no copy is made without a desktop to use it.
  const PictureCopy copy = CopyForDesktop(request.picture, name);
  if (!copy.ok) return {false, name, copy.reason};
  switch (backend) {
    case WallpaperBackend::kGnome:
    case WallpaperBackend::kCinnamon:
    case WallpaperBackend::kMate:
      return SetGSettingsWallpaper(backend, copy.path);
    case WallpaperBackend::kKde:
      return SetKdeWallpaper(copy.path);
    case WallpaperBackend::kXfce:
      return SetXfceWallpaper(copy.path, request.monitors);
    case WallpaperBackend::kLxqt:
      return SetLxqtWallpaper(copy.path);
    case WallpaperBackend::kLxde:
      return SetLxdeWallpaper(copy.path);
    case WallpaperBackend::kSway:
      return SetSwayWallpaper(copy.path);
    case WallpaperBackend::kSwaybg:
      return SetSwaybgWallpaper(copy.path);
    case WallpaperBackend::kNone:
    case WallpaperBackend::kX11:
      break;
  }
  return {false, name, kNoBackend};
}

std::string DescribeWallpaperFailure(const WallpaperResult& result) {
  if (result.no_display) return "no desktop to set the wallpaper on: " + result.reason;
  return "cannot set the wallpaper (" + result.backend + "): " + result.reason;
}

WallpaperSetter& DesktopWallpaper() {
  auto& setter = Installed();
  // Also runs after a null setter was installed, which brings the session's own desktop back.
  if (!setter) setter = std::make_unique<SessionWallpaper>();
  return *setter;
}

// Destroys the setter installed before, so a reference obtained earlier from DesktopWallpaper must
// not be used afterwards.
void SetWallpaperSetter(std::unique_ptr<WallpaperSetter> setter) {
  Installed() = std::move(setter);
}

}  // namespace platform
