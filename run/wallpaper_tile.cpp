#include "run/wallpaper_tile.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <set>
#include <vector>

#include "run/tile_size.h"
#include "run/trace.h"
#include "settings/ini_file.h"
#include "settings/keys.h"
#include "system/folders.h"

namespace app {

std::string TileFile() { return platform::DataFolder() + kTileFileName; }

std::vector<platform::Monitor> ScreenMonitors() {
  std::vector<platform::Monitor> monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    monitors.push_back({screen->name().toStdString(), area.x(), area.y(), area.width(),
                        area.height(), screen->devicePixelRatio(), screen == primary});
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
