/*
 * Renders a larger picture for the wallpaper when the chosen side exceeds the preview's.
 * WallpaperTileSide picks the side, StartTileRender starts the render, and WallpaperPicture later
 * waits for it and falls back to the preview picture.
 */
#include "app/wallpaper_tile.h"

#include <QGuiApplication>
#include <QScreen>

#include <set>
#include <vector>

#include "app/startup.h"
#include "app/tile_size.h"
#include "settings/config.h"
#include "settings/ini_file.h"
#include "system/folders.h"

namespace app {

std::string TileFile() { return platform::DataFolder() + kTileFileName; }

int WallpaperTileSide() {
  const std::string setting = settings::TIniFile(settings::kRunSettingsFile)
                                  .ReadString(kWallpaperSection, kTileSizeKey, kAutomaticTileSize);
  std::vector<double> ratios;
  for (const QScreen* screen : QGuiApplication::screens()) {
    ratios.push_back(screen->devicePixelRatio());
  }
  const TileSide choice = ChooseTileSide(setting, ratios);
  // Lasts for the whole process, so each setting text is warned about once, however often the side
  // is asked for.
  static std::set<std::string> warned;
  if (!choice.warning.empty() && warned.insert(setting).second) PrintTrace(choice.warning);
  return choice.side;
}

std::unique_ptr<PictureRender> StartTileRender(const std::string& program, int side,
                                               QObject* parent) {
  // The preview is already big enough; WallpaperPicture takes the null as "use the preview".
  if (side <= kPreviewSide) return nullptr;
  PictureRequest request;
  request.program = program;
  request.width = side;
  request.height = side;
  request.format = PictureFormat::kBmp;
  request.destination = TileFile();
  request.links = platform::Links::kReplaceLink;
  auto tile = std::make_unique<PictureRender>(request, parent);
  tile->Start();
  return tile;
}

std::string WallpaperPicture(PictureRender* tile, const std::string& preview_picture) {
  // Wait comes before Succeeded, so the outcome is read only after the wait.
  if (tile == nullptr || !tile->Wait() || !tile->Succeeded()) return preview_picture;
  return tile->Request().destination;
}

}  // namespace app
