#pragma once

// The pictures of a request that gives monitors pictures of their own, as the desktops
// take them: PNG copies for the desktops that take a picture for each monitor, and one
// picture of the whole desktop for those that take one for all.
#include <string>
#include <vector>

#include "wallpaper/picture_copy.h"
#include "wallpaper/request.h"

namespace platform {

struct MonitorCopies {
  bool ok = false;
  std::vector<MonitorPicture> pictures;  // each monitor's picture, now its PNG copy
  std::string reason;                    // when !ok
};

// PNG copies for `backend` of the request's monitor pictures: the new ones, or with
// `every_one` also those that the monitors show already.
MonitorCopies CopyMonitorPictures(const WallpaperRequest& request, const std::string& backend,
                                  bool every_one);

// Where the monitors lie on the desktop that a spanned picture covers. Under X11 the
// rectangles of the server's RandR, in its own pixels, when it lists every monitor by
// name; otherwise the toolkit's.
std::vector<Monitor> DesktopLayout(const std::vector<Monitor>& monitors);

// A PNG copy for `backend` of one picture of the whole desktop (monitors::SpanMonitors):
// each monitor's rectangle tiled from its corner with its own picture, or the request's
// picture for a monitor that has none. It is named after "qvr_wall_span" beside the
// request's picture.
PictureCopy CopyDesktopPicture(const WallpaperRequest& request, const std::string& backend);

}  // namespace platform
