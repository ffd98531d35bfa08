/*
 * Works out which seed and tile side each monitor gets, and how the result is written in the
 * history. The setting's text becomes a choice, the choice and the run's seed become one seed per
 * monitor, and the plan joins those seeds to the monitors with a side for each. An empty plan
 * means that one picture serves all. The functions keep no state between calls.
 */
#include "run/monitor_plan.h"

#include "run/tile_size.h"
#include "settings/keys.h"
#include "system/ascii.h"

namespace app {

MonitorTexturesChoice ChooseMonitorTextures(std::string_view setting) {
  MonitorTexturesChoice choice;
  if (platform::EqualIgnoringAsciiCase(setting, settings::kTextureForEachMonitor)) {
    choice.textures = MonitorTextures::kEach;
  } else if (!setting.empty() &&
             !platform::EqualIgnoringAsciiCase(setting, settings::kSameTextureOnEveryMonitor)) {
    // Bytes outside printable ASCII are escaped to keep the warning on one readable line; the
    // backslash is escaped too, so a typed one cannot pass for an escape.
    choice.warning =
        "[" + std::string(settings::kWallpaperSection) + "] " + settings::kMonitorsKey + "=" +
        platform::WithBytesEscaped(
            setting,
            [](unsigned char byte) { return byte >= 0x20 && byte < 0x7f && byte != '\\'; }) +
        " is neither " + settings::kSameTextureOnEveryMonitor + " nor " +
        settings::kTextureForEachMonitor + "; using " + settings::kSameTextureOnEveryMonitor;
  }
  return choice;
}

std::vector<std::uint16_t> SeedsForMonitors(std::uint16_t seed, MonitorTextures textures,
                                            std::size_t monitors) {
  // The seeds wrap past 65535 to 1, not 0: two monitors from 65535 get 65535 and 1.
  if (textures == MonitorTextures::kEach) return monitors::MonitorSeeds(seed, monitors);
  return std::vector<std::uint16_t>(monitors, seed);
}

std::vector<MonitorTile> PlanMonitorTiles(const std::vector<monitors::Monitor>& monitors,
                                          const std::vector<std::uint16_t>& seeds,
                                          std::string_view tile_size_setting,
                                          std::optional<int> fixed_side) {
  std::vector<MonitorTile> tiles;
  // The size check also guards seeds[i] below; a mismatch gives the same empty plan as a single
  // monitor.
  if (monitors.size() < 2 || seeds.size() != monitors.size()) return tiles;
  bool one_picture = true;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // The rule is given only this monitor's ratio, so under "auto" a ratio of 2.0 gives 512 beside
    // a neighbour's 256 at 1.0.
    const int side = fixed_side
                         ? *fixed_side
                         : ChooseTileSide(tile_size_setting, {monitors[i].device_pixel_ratio}).side;
    tiles.push_back({monitors[i], seeds[i], side});
    one_picture = one_picture && seeds[i] == seeds[0] && side == tiles[0].side;
  }
  if (one_picture) tiles.clear();
  return tiles;
}

std::vector<MonitorSetEntry> HistoryEntriesFor(const std::vector<MonitorTile>& tiles) {
  std::vector<MonitorSetEntry> entries;
  if (tiles.empty()) return entries;
  bool one_seed = true;
  for (const MonitorTile& tile : tiles) one_seed = one_seed && tile.seed == tiles[0].seed;
  // No names stands for every monitor. A lone tile skips this and keeps its name, as it may be one
  // monitor of several.
  if (one_seed && tiles.size() > 1) return {{tiles[0].seed, {}}};
  for (const MonitorTile& tile : tiles) {
    // Asks for the entry's run made one longer and compares its last seed. With 65534 for A and B,
    // the third seed is 1, so C with 1 joins; after 40 for A and B the third is 42, so C with 7
    // opens a new entry.
    const bool follows =
        !entries.empty() &&
        monitors::MonitorSeeds(entries.back().seed, entries.back().monitors.size() + 1).back() ==
            tile.seed;
    if (follows) {
      entries.back().monitors.push_back(tile.monitor.name);
    } else {
      entries.push_back({tile.seed, {tile.monitor.name}});
    }
  }
  return entries;
}

}  // namespace app
