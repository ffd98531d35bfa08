#pragma once

// Makes a texture made before the wallpaper without making it again: its picture becomes
// the wallpaper file and, where the screens want a larger tile, the tile is rendered from
// its recipe in the background; then the wallpaper is set and recorded as a run's is.
#include <QImage>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/generation_run.h"
#include "run/monitor_plan.h"
#include "run/monitor_wallpaper.h"
#include "run/wallpaper_turn.h"

namespace launch {
class PictureRender;
}

namespace app {

// Where a texture made before goes as the wallpaper.
struct WallpaperTarget {
  enum class Monitors {
    kAsARunDoes,   // as a run of this seed sets it: with Monitors=each a texture each
    kAllMonitors,  // this texture on every monitor, each at its own scale
    kOneMonitor,   // this texture on `monitor` alone; the others keep their pictures
  };
  Monitors monitors = Monitors::kAsARunDoes;
  std::string monitor;
};

class TextureWallpaper : public QObject {
  Q_OBJECT

 public:
  struct Texture {
    std::uint16_t seed = 0;
    // The renderer folder that made it, whose renderer renders the tile.
    std::string renderer_folder;
    QImage picture;
  };
  using Target = WallpaperTarget;

  TextureWallpaper(Texture texture, RunProgress& progress, QObject* parent = nullptr);
  ~TextureWallpaper() override;

  // Takes the turn (waiting for another run as a run does), writes the wallpaper file and
  // starts the tile. False, with nothing done, while a run or another one of these is
  // under way in this process. finished() comes once the wallpaper is set or not, at once
  // when there is no tile to wait for; also when the application is asked to end during
  // the wait (Cancelled()). Raises what fails before the tile starts, holding nothing.
  // `target` says on which monitors it goes.
  bool Start(std::optional<int> tile_side = std::nullopt,
             std::optional<std::vector<platform::Monitor>> monitors = std::nullopt,
             Target target = {});

  bool Cancelled() const { return cancelled_; }
  const Target& TargetOf() const { return target_; }
  // What the desktop said; none when the application was asked to end first.
  const std::optional<platform::WallpaperResult>& Result() const { return result_; }

 signals:
  void finished();

 private:
  void Finish();
  void Release();

  Texture texture_;
  RunProgress& progress_;
  std::optional<std::vector<platform::Monitor>> monitors_;
  std::unique_ptr<RunTurnInProcess> in_process_;
  std::unique_ptr<WallpaperTurn> turn_;
  std::unique_ptr<launch::PictureRender> tile_;
  // Where monitors get tiles of their own: the plan, its renders, and what the others keep.
  std::vector<MonitorTile> plan_;
  std::unique_ptr<MonitorTileRenders> monitor_tiles_;
  std::vector<platform::MonitorPicture> kept_;
  Target target_;
  bool cancelled_ = false;
  std::optional<platform::WallpaperResult> result_;
};

}  // namespace app
