#include "run/wallpaper_tile.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/tile_size.h"
#include "run/trace.h"
#include "settings/ini_file.h"
#include "settings/keys.h"
#include "system/folders.h"
// Last: Xlib's names would stand in the way of Qt's.
#include "wallpaper/x11_monitors.h"

namespace app {

std::string TileFile() { return platform::DataFolder() + kTileFileName; }

namespace {

// The monitors that the X server calls its primary, by name; none where the display is no
// X display or lists no monitors. Where the server names no primary, the toolkit calls its
// first screen the primary, which would put that monitor first wherever it stands.
std::optional<std::set<std::string>> X11Primaries() {
  const auto* x11 =
      qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->display() == nullptr) return std::nullopt;
  const std::vector<platform::X11Monitor> listed =
      platform::ListX11Monitors(std::string(DisplayString(x11->display())));
  if (listed.empty()) return std::nullopt;
  std::set<std::string> primaries;
  for (const platform::X11Monitor& monitor : listed) {
    if (monitor.primary) primaries.insert(monitor.name);
  }
  return primaries;
}

}  // namespace

std::vector<platform::Monitor> ScreenMonitors() {
  std::vector<platform::Monitor> monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  const std::optional<std::set<std::string>> x11_primaries = X11Primaries();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    const std::string name = screen->name().toStdString();
    const bool is_primary = x11_primaries ? x11_primaries->count(name) != 0 : screen == primary;
    monitors.push_back({name, area.x(), area.y(), area.width(), area.height(),
                        screen->devicePixelRatio(), is_primary});
  }
  return monitors;
}

std::string TileSizeSetting() {
  const std::string setting = settings::TIniFile(settings::kRunSettingsFile)
                                  .ReadString(settings::kWallpaperSection, settings::kTileSizeKey,
                                              settings::kAutomaticTileSize);
  const TileSide choice = ChooseTileSide(setting, {});
  static std::set<std::string> warned;
  // Once for each value: on standard error, and in the window when one is on the screen.
  if (!choice.warning.empty() && warned.insert(setting).second) {
    PrintTrace(choice.warning);
    ShowBoxAfterTheRun(choice.warning);
  }
  return setting;
}

int WallpaperTileSide() { return WallpaperTileSide(ScreenMonitors()); }

int WallpaperTileSide(const std::vector<platform::Monitor>& monitors) {
  std::vector<double> ratios;
  for (const platform::Monitor& monitor : monitors) ratios.push_back(monitor.device_pixel_ratio);
  return ChooseTileSide(TileSizeSetting(), ratios).side;
}

std::unique_ptr<launch::PictureRender> StartTileRender(const std::string& program, int side,
                                                       QObject* parent) {
  if (side <= kPreviewSide) return nullptr;
  launch::PictureRequest request;
  request.program = program;
  request.width = side;
  request.height = side;
  request.format = launch::PictureFormat::kBmp;
  request.destination = TileFile();
  request.links = platform::Links::kReplaceLink;
  auto tile = std::make_unique<launch::PictureRender>(request, parent);
  tile->Start();
  return tile;
}

std::string WallpaperPicture(launch::PictureRender* tile, const std::string& preview_picture) {
  if (tile == nullptr || !tile->Wait() || !tile->Succeeded()) return preview_picture;
  return tile->Request().destination;
}

}  // namespace app
