#pragma once

// The wallpaper's tile: the texture rendered at the size the screens want, which the
// desktop is given in place of the 256 x 256 preview.
#include <memory>
#include <string>
#include <vector>

#include "launch/picture_render.h"
#include "wallpaper/request.h"

namespace app {

// Where the tile is kept: in the wallpaper's folder, beside the wallpaper file.
inline constexpr char kTileFileName[] = "qvr_wall_tile.bmp";
std::string TileFile();

// The screens as the desktop's monitors, for the wallpaper's backends.
std::vector<platform::Monitor> ScreenMonitors();

// [Wallpaper] TileSize= read afresh. A bad setting is said on standard error once for each
// value.
std::string TileSizeSetting();

// The tile's side now: the setting, with the device pixel ratio of every screen, or of
// every one of `monitors`.
int WallpaperTileSide();
int WallpaperTileSide(const std::vector<platform::Monitor>& monitors);

// Starts rendering the tile of `side` by `program`, which finds its recipe beside itself.
// Null when the tile is no larger than the preview: the desktop then gets the preview.
std::unique_ptr<launch::PictureRender> StartTileRender(const std::string& program, int side,
                                                       QObject* parent = nullptr);

// The picture for the desktop: the tile once `tile` has put it in place, else the
// preview's picture (also for a renderer that cannot render another size).
std::string WallpaperPicture(launch::PictureRender* tile, const std::string& preview_picture);

}  // namespace app
