#pragma once

// What `--restore` sets again: for each monitor the texture it showed last, as the history
// tells it.
#include <cstdint>
#include <string>
#include <vector>

#include "history/history_format.h"

namespace history {

// The seeds for `monitors` (their names, in the desktop's order), from the newest wallpaper
// entries of `entries` (oldest first): each monitor gets the seed of the newest entry that
// covers it (an entry without monitors covers them all). A monitor that no entry names gets
// the seed after the last one that the newest entry handed out, the next new one the seed
// after that. Without monitors, the newest entry's seed alone. Empty when no entry became
// the wallpaper.
std::vector<std::uint16_t> RestoredSeeds(const std::vector<Entry>& entries,
                                         const std::vector<std::string>& monitors);

}  // namespace history
