/*
 * Works out the seeds for a restore in two passes: the first walks the entries from the newest
 * back and fills each monitor once, the second hands new seeds to those still empty.
 */
#include "history/restore.h"

#include <optional>

#include "monitors/monitor.h"

namespace history {

std::vector<std::uint16_t> RestoredSeeds(const std::vector<Entry>& entries,
                                         const std::vector<std::string>& monitors) {
  const Entry* newest = nullptr;
  for (auto entry = entries.rbegin(); entry != entries.rend() && newest == nullptr; ++entry) {
    if (entry->wallpaper) newest = &*entry;
  }
  if (newest == nullptr) return {};
  if (monitors.empty()) return {newest->seed};

  std::vector<std::optional<std::uint16_t>> found(monitors.size());
  std::size_t missing = monitors.size();
  for (auto entry = entries.rbegin(); entry != entries.rend() && missing > 0; ++entry) {
    if (!entry->wallpaper) continue;
    for (std::size_t m = 0; m < monitors.size(); ++m) {
      // A newer entry has already settled this monitor; older ones must not overwrite it.
      if (found[m]) continue;
      if (entry->monitors.empty()) {
        found[m] = entry->seed;
        --missing;
        continue;
      }
      // An entry stores only its first monitor's seed; the others follow by position. Seed 20 for
      // A, B, C gives C 22.
      std::uint16_t seed = entry->seed;
      for (const std::string& name : entry->monitors) {
        if (name == monitors[m]) {
          found[m] = seed;
          --missing;
          break;
        }
        seed = monitors::NextMonitorSeed(seed);
      }
    }
  }

  // The newest entry handed out its seeds up to here.
  std::uint16_t next = newest->seed;
  // Steps once per monitor of the newest entry, so 65534 for two monitors leaves 1 as the next
  // seed.
  for (std::size_t i = 0; i < newest->monitors.size(); ++i) next = monitors::NextMonitorSeed(next);
  std::vector<std::uint16_t> seeds;
  for (const auto& seed : found) {
    if (seed) {
      seeds.push_back(*seed);
    } else {
      seeds.push_back(next);
      next = monitors::NextMonitorSeed(next);
    }
  }
  return seeds;
}

}  // namespace history
