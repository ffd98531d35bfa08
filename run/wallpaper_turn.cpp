#include "run/wallpaper_turn.h"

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
  if (waited) progress.WaitOver();
  return taken;
}

platform::WallpaperResult WallpaperTurn::SetAndRecord(
    std::uint16_t seed, const std::string& picture,
    const std::optional<std::vector<platform::Monitor>>& monitors, Record record, bool automatic) {
  const platform::WallpaperResult result =
      platform::DesktopWallpaper().SetWallpaper({picture, monitors ? *monitors : ScreenMonitors()});
  // So that --restore sets it again.
  if (result.ok || record == Record::kEveryTexture) RecordTexture(seed, result.ok, automatic);
  return result;
}

}  // namespace app
