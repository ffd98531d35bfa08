/*
 * Prepares the picture files for a request in which monitors have pictures of their own. One path
 * copies each monitor's picture separately. The other settles where the monitors lie, loads each
 * tile and scales it to the density of the whole, composes them into a single image and hands its
 * pixels on to be stored. Both stop at the first picture that fails and name its monitor in the
 * reason.
 */
#include "wallpaper/monitor_pictures.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "monitors/composition.h"
#include "wallpaper/x11_monitors.h"

namespace platform {
namespace {

// The picture `factor` times as large, pixels repeated where the factor is whole.
Picture Scaled(Picture picture, double factor) {
  if (!picture.ok || factor == 1.0) return picture;
  // This image only borrows the pixels of `picture`, which must therefore outlive the scaling; the
  // result gets its own copy below.
  const QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                     picture.height, static_cast<qsizetype>(picture.width) * 4,
                     QImage::Format_ARGB32);
  // A factor of 2 turns a 5x7 tile into 10x14 with each pixel doubled and edges kept sharp. A
  // factor such as 1.5 has no even repeat, so it is smoothed.
  const bool whole = factor == std::floor(factor);
  const QImage scaled =
      image
          .scaled(std::max(1, static_cast<int>(std::lround(picture.width * factor))),
                  std::max(1, static_cast<int>(std::lround(picture.height * factor))),
                  Qt::IgnoreAspectRatio, whole ? Qt::FastTransformation : Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_ARGB32);
  Picture result;
  result.ok = true;
  result.width = scaled.width();
  result.height = scaled.height();
  for (int y = 0; y < result.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(scaled.constScanLine(y));
    result.pixels.insert(result.pixels.end(), row, row + result.width);
  }
  return result;
}

bool WaylandSession() {
  // An empty variable counts as unset.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && wayland[0] != '\0';
}

}  // namespace

MonitorCopies CopyMonitorPictures(const WallpaperRequest& request, const std::string& backend,
                                  bool every_one) {
  MonitorCopies copies;
  for (const MonitorPicture& picture : request.monitor_pictures) {
    // A skipped picture is missing from the result, so with nothing new the result is ok and
    // empty.
    if (!picture.is_new && !every_one) continue;
    const PictureCopy copy = CopyForDesktop(picture.picture, backend);
    if (!copy.ok) {
      // `ok` stays false here, though `pictures` may already hold the copies made before the
      // failure.
      copies.reason = "monitor " + picture.monitor + ": " + copy.reason;
      return copies;
    }
    copies.pictures.push_back({picture.monitor, copy.path, picture.is_new});
  }
  copies.ok = true;
  return copies;
}

std::vector<Monitor> DesktopLayout(const std::vector<Monitor>& monitors) {
  const char* display = std::getenv("DISPLAY");
  // Wayland is ruled out first because DISPLAY is often set there too, for Xwayland, whose
  // rectangles need not be those of the desktop.
  if (WaylandSession() || display == nullptr) return monitors;
  const std::vector<X11Monitor> listed = ListX11Monitors(display);
  std::vector<Monitor> layout = monitors;
  for (Monitor& monitor : layout) {
    const X11Monitor* found = nullptr;
    for (const X11Monitor& candidate : listed) {
      if (candidate.name == monitor.name) found = &candidate;
    }
    // One monitor without a match discards the whole X11 layout: the server's pixels and the
    // toolkit's units cannot be mixed in one desktop. The order of the monitors is the same either
    // way.
    if (found == nullptr) return monitors;
    monitor.x = found->area.x;
    monitor.y = found->area.y;
    monitor.width = found->area.width;
    monitor.height = found->area.height;
    monitor.device_pixel_ratio = 1.0;  // the server's own pixels
  }
  return layout;
}

PictureCopy CopyDesktopPicture(const WallpaperRequest& request, const std::string& backend) {
  PictureCopy copy;
  if (request.monitors.empty()) {
    copy.reason = "the desktop's monitors are not known, so no picture can span them";
    return copy;
  }
  const std::vector<Monitor> layout = DesktopLayout(request.monitors);
  const monitors::SpannedLayout span = monitors::SpanMonitors(layout);
  // By file and size, each read and scaled once.
  std::map<std::pair<std::string, double>, Picture> loaded;
  std::vector<monitors::TiledRectangle> areas;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const MonitorPicture* own = PictureOf(request.monitor_pictures, layout[i].name);
    const std::string& file = own != nullptr ? own->picture : request.picture;
    // The picture is as dense as the densest monitor, and the desktop shows each monitor's
    // part at that monitor's own scale: a tile made for a less dense monitor is enlarged
    // by as much as its part is then made smaller, so that it shows at its own size.
    const double factor = span.scale / monitors::UsableRatio(layout[i].device_pixel_ratio);
    // Monitors that share a file and a factor share one entry, and only a fresh entry is loaded. A
    // file shown at two factors has two entries.
    auto [at, fresh] = loaded.try_emplace({file, factor});
    if (fresh) at->second = Scaled(LoadPicture(file), factor);
    const Picture& picture = at->second;
    if (!picture.ok) {
      copy.reason = "monitor " + layout[i].name + ": " + picture.reason;
      return copy;
    }
    // The area points into the pixels held by `loaded`. Map entries do not move when others are
    // added, so these pointers hold until the composition is done.
    areas.push_back({span.areas[i], {picture.width, picture.height, picture.pixels.data()}});
  }
  const monitors::Composition desktop = monitors::ComposeTiled(span.width, span.height, areas);
  if (!desktop.ok) {
    copy.reason = "cannot compose the desktop's picture: " + desktop.reason;
    return copy;
  }
  // The folder comes from the request's own picture, even when every monitor has a different one.
  const std::string named_as =
      (std::filesystem::path(request.picture).parent_path() / "qvr_wall_span.bmp").string();
  return CopyPixelsForDesktop(desktop.width, desktop.height, desktop.pixels.data(), named_as,
                              backend);
}

}  // namespace platform
