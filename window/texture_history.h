#pragma once

// The window's view of the history: its seeds and the favourites, marking favourites, and
// the walk back and forward through the history.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/texture_record.h"

class QObject;

namespace app {

// The history's seeds, newest first, each once, with the time it was made last and
// whether it ever became the wallpaper; the favourites, the last marked first.
std::vector<history::Entry> HistoryNewestFirst();
std::vector<std::uint16_t> FavouriteSeeds();
bool IsFavourite(std::uint16_t seed);
// Marks the seed or takes the mark away; false when that could not be stored.
bool SetFavourite(std::uint16_t seed, bool favourite);

// The seed of the window's step back or forward through the history, or none at its end.
// The run that shows it is to be made inside a WalkingRun, so that the walk goes on after
// it, and stays where it was when the run shows no texture; any other texture the window
// makes ends the walk (TextureMade).
// With no texture on show yet, the first step back is to the newest.
std::optional<std::uint16_t> StepBack(const QObject& window, bool texture_on_show);
std::optional<std::uint16_t> StepForward(const QObject& window);
void TextureMade(const QObject& window);
// Whether those steps would give a seed now, without taking them.
bool CanStepBack(const QObject& window, bool texture_on_show);
bool CanStepForward(const QObject& window);
class WalkingRun {
 public:
  explicit WalkingRun(const QObject& window);
  ~WalkingRun();
  WalkingRun(const WalkingRun&) = delete;
  WalkingRun& operator=(const WalkingRun&) = delete;

 private:
  const QObject& window_;
};

}  // namespace app
