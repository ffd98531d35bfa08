/*
 * Carries out the last steps of a wallpaper change: waiting for the folders, handing pictures to
 * the desktop and noting the outcome in the history. Neither setter checks that the locks are
 * held, so the caller must have had true from Take first. Both return the result they also
 * recorded, so the caller and the history agree on whether the wallpaper was set.
 */
#include "run/wallpaper_turn.h"

#include <sys/stat.h>

#include "run/texture_record.h"
#include "run/wallpaper_tile.h"
#include "wallpaper/wallpaper.h"

namespace app {

bool WallpaperTurn::Take(const std::vector<std::string>& folders, RunProgress& progress) {
  bool waited = false;
  const bool taken = locks_.Take(folders, [&progress, &waited] {
    waited = true;
    progress.Waiting();
  });
  // Skipped when the locks came at once; a wait that ended without them is closed as well.
  if (waited) progress.WaitOver();
  return taken;
}

platform::WallpaperResult WallpaperTurn::SetAndRecord(
    std::uint16_t seed, const std::string& picture,
    const std::optional<std::vector<platform::Monitor>>& monitors, Record record, bool automatic) {
  const std::vector<platform::Monitor> on = monitors ? *monitors : ScreenMonitors();
  const platform::WallpaperResult result = platform::DesktopWallpaper().SetWallpaper({picture, on});
  // Only after success, so that a picture the desktop refused is not remembered.
  if (result.ok) RememberPictureOnEveryMonitor(on, picture);
  // So that --restore sets it again.
  if (result.ok || record == Record::kEveryTexture) RecordTexture(seed, result.ok, automatic);
  return result;
}

platform::WallpaperResult WallpaperTurn::SetOnMonitorsAndRecord(
    const std::vector<MonitorTile>& plan, MonitorTileRenders& renders,
    const std::vector<platform::Monitor>& monitors, std::vector<platform::MonitorPicture> kept,
    Record record, bool automatic) {
  std::vector<platform::MonitorPicture> pictures = renders.Wait();
  // Stands when no tile was rendered: the desktop is then not called, even if `kept` holds
  // pictures.
  platform::WallpaperResult result{false, "monitors", renders.Failure()};
  if (!pictures.empty()) {
    // The picture for a monitor without one of its own: the one for all, or, before any was
    // made, the first monitor's.
    struct stat status {};
    const std::string for_all =
        ::stat(WallpaperFile().c_str(), &status) == 0 ? WallpaperFile() : pictures.front().picture;
    pictures.insert(pictures.end(), kept.begin(), kept.end());
    result = platform::DesktopWallpaper().SetWallpaper({for_all, monitors, pictures});
  }
  if (result.ok || record == Record::kEveryTexture) {
    for (const MonitorSetEntry& entry : HistoryEntriesFor(plan)) {
      RecordTexture(entry.seed, result.ok, automatic, entry.monitors);
    }
  }
  return result;
}

}  // namespace app
