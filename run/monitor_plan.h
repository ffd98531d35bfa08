#pragma once

// Which texture each monitor gets, at which size: the rule behind [Wallpaper] Monitors= in
// the settings file. No Qt: the caller hands in the monitors that the screens report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitors/monitor.h"

namespace app {

enum class MonitorTextures {
  kSame,  // every monitor the run's texture
  kEach,  // the first monitor the run's seed, each next one the seed after
};

struct MonitorTexturesChoice {
  MonitorTextures textures = MonitorTextures::kSame;
  // Empty for a good setting; otherwise one line that says what was wrong with it and
  // that "same" is used.
  std::string warning;
};

// "each" and "same" (in any case), and the empty text (no setting) for "same"; anything
// else counts as "same", with a warning.
MonitorTexturesChoice ChooseMonitorTextures(std::string_view setting);

// The seed of each monitor, in the desktop's order, for a run of `seed`.
std::vector<std::uint16_t> SeedsForMonitors(std::uint16_t seed, MonitorTextures textures,
                                            std::size_t monitors);

// One monitor's own tile in a wallpaper.
struct MonitorTile {
  monitors::Monitor monitor;
  std::uint16_t seed = 0;
  int side = 0;
};

// Each monitor's tile, for `seeds` (one for each of `monitors`, which are in the desktop's
// order): its side is the TileSize rule for that monitor's own pixel ratio, or
// `fixed_side` when one is given. Empty when one picture does for every monitor, as a
// wallpaper was before monitors had their own: at most one monitor, or one seed and one
// side for all.
std::vector<MonitorTile> PlanMonitorTiles(const std::vector<monitors::Monitor>& monitors,
                                          const std::vector<std::uint16_t>& seeds,
                                          std::string_view tile_size_setting,
                                          std::optional<int> fixed_side);

// The history's entries for a wallpaper of these tiles: monitors whose seeds follow one
// another share one entry that names them; one seed on every monitor is one entry for all
// (no names). Each is a first seed and the monitors it names.
struct MonitorSetEntry {
  std::uint16_t seed = 0;
  std::vector<std::string> monitors;
};
std::vector<MonitorSetEntry> HistoryEntriesFor(const std::vector<MonitorTile>& tiles);

}  // namespace app
