#pragma once

// What every run that sets the wallpaper does around it: it takes its turn at the folders
// it writes, among the runs of every process of the user, and, once its picture is there,
// sets the wallpaper and records the texture in the history.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/generation_run.h"
#include "run/monitor_plan.h"
#include "run/monitor_wallpaper.h"
#include "run/run_locks.h"
#include "wallpaper/request.h"

namespace app {

class WallpaperTurn {
 public:
  // Takes the lock of each folder, telling `progress` when it has to wait for another run
  // and when that is over. False when the application is asked to end during the wait
  // (nothing is held then); raises ERunLockError as RunLocks::Take does.
  bool Take(const std::vector<std::string>& folders, RunProgress& progress);

  // Which textures the history records: every one made, or only one that became the
  // wallpaper.
  enum class Record { kEveryTexture, kOnlyTheWallpaper };
  // Sets `picture` as the wallpaper on the monitors (none: the screens') and records the
  // seed, saying whether it became the wallpaper and whether the schedule asked for it.
  platform::WallpaperResult SetAndRecord(
      std::uint16_t seed, const std::string& picture,
      const std::optional<std::vector<platform::Monitor>>& monitors, Record record,
      bool automatic = false);

  // Sets each monitor's own tile of `plan`, once `renders` has rendered them, with `kept`
  // (what other monitors show, kept as they are) on the `monitors`, and records the
  // textures: the monitors whose seeds follow one another in one entry.
  platform::WallpaperResult SetOnMonitorsAndRecord(const std::vector<MonitorTile>& plan,
                                                   MonitorTileRenders& renders,
                                                   const std::vector<platform::Monitor>& monitors,
                                                   std::vector<platform::MonitorPicture> kept,
                                                   Record record, bool automatic = false);

  // Lets the folders go for the next run.
  void Release() { locks_ = RunLocks(); }

 private:
  RunLocks locks_;
};

}  // namespace app
