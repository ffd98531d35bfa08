#pragma once

// The wallpaper of monitors that show textures of their own. Each monitor's tile is kept in
// a folder of its own in the data folder, so that a wallpaper set on one monitor later
// keeps what the others show; the tiles are rendered side by side, each from its own
// seed's recipe.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/monitor_plan.h"
#include "wallpaper/request.h"

namespace launch {
class PictureRender;
}

namespace app {

// The tile that the monitor shows: monitors/<its name as a word>/qvr_wall_tile.bmp in the
// data folder.
std::string MonitorTileFile(const std::string& monitor_name);

// [Wallpaper] Monitors= read afresh. A bad setting is said on standard error once for each
// value.
MonitorTextures MonitorTexturesSetting();

// The tiles of a plan, rendered at once, side by side, each into its monitor's file.
class MonitorTileRenders {
 public:
  // Starts every render with `renderer_program`, each from a recipe of its own. A tile of
  // `preview_seed` at the preview's side is the picture `preview` itself, copied. Raises
  // platform::Exception naming the folder or the file when one cannot be made.
  MonitorTileRenders(const std::vector<MonitorTile>& tiles, const std::string& renderer_program,
                     std::uint16_t preview_seed = 0, const std::string& preview = "");
  ~MonitorTileRenders();
  MonitorTileRenders(const MonitorTileRenders&) = delete;
  MonitorTileRenders& operator=(const MonitorTileRenders&) = delete;

  // Waits for every render, dispatching the application's events. The monitors' new
  // pictures; empty, with Failure() saying why, when a render failed or the application
  // was asked to end.
  std::vector<platform::MonitorPicture> Wait();
  const std::string& Failure() const { return failure_; }

 private:
  std::vector<std::string> monitors_;
  std::vector<std::unique_ptr<launch::PictureRender>> renders_;  // null: copied
  std::vector<std::string> files_;
  std::string failure_;
};

// What the monitors not named in `except` show now, from their files, so that a wallpaper
// set on some monitors alone keeps them. A monitor without a file shows the picture for
// all, and is left out.
std::vector<platform::MonitorPicture> ShownMonitorPictures(
    const std::vector<platform::Monitor>& monitors, const std::vector<std::string>& except);

// After one picture became the wallpaper of every monitor: each monitor's file becomes a
// copy of it, so that a later wallpaper on one monitor keeps the others as they show it.
// Nothing is kept for a desktop of one monitor.
void RememberPictureOnEveryMonitor(const std::vector<platform::Monitor>& monitors,
                                   const std::string& picture);

}  // namespace app
