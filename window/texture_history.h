#pragma once

// What the program keeps of the textures it makes: the history and the favourites in the
// state folder, and the walk back and forward through the history. A write that fails is
// reported once for each file in the life of the process, and the run goes on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"

class QObject;

namespace app {

// The store in the state folder ($XDG_STATE_HOME/rndqvr/, as it is set now).
history::Store TextureHistory();

// Records a texture that a run of the window has made.
void RecordTexture(const QObject& window, std::uint16_t seed, bool became_wallpaper);
// Records that a texture made before has become the wallpaper.
void RecordWallpaper(std::uint16_t seed);

// The history's seeds, newest first, each once; the favourites, the last marked first.
std::vector<std::uint16_t> HistorySeedsNewestFirst();
std::vector<std::uint16_t> FavouriteSeeds();
bool IsFavourite(std::uint16_t seed);
// Marks the seed or takes the mark away; false when that could not be stored.
bool SetFavourite(std::uint16_t seed, bool favourite);

// The seed of the window's step back or forward through the history, or none at its end.
// The run that shows it is to be made inside a WalkingRun, so that the walk goes on after
// it; any other texture the window makes ends the walk.
// With no texture on show yet, the first step back is to the newest.
std::optional<std::uint16_t> StepBack(const QObject& window, bool texture_on_show);
std::optional<std::uint16_t> StepForward(const QObject& window);
class WalkingRun {
 public:
  explicit WalkingRun(const QObject& window);
  ~WalkingRun();
  WalkingRun(const WalkingRun&) = delete;
  WalkingRun& operator=(const WalkingRun&) = delete;

 private:
  const QObject& window_;
};

// Replaces how a failed write is reported (the message, "cannot write PATH: reason"); an
// empty one restores the default: an error box while a window of the program is on the
// screen, else a line on standard error. Also forgets which files have been reported.
void SetWriteFailureReporter(std::function<void(const std::string&)> reporter);

}  // namespace app
