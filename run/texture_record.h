#pragma once

// What a run keeps of the textures it makes: a line in the history for each, in the state
// folder. A write that fails is reported once for each file in the life of the process,
// and the run goes on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace app {

// The store in the state folder ($XDG_STATE_HOME/rndqvr/, as it is set now).
history::Store TextureHistory();

// Records a texture made, whether it became the wallpaper, and whether the schedule made
// it (an automatic change); with `monitors`, the monitors that got a texture each, the
// first `seed` and each next one the seed after.
void RecordTexture(std::uint16_t seed, bool became_wallpaper, bool automatic = false,
                   const std::vector<std::string>& monitors = {});
// Records an automatic change that made no picture, so that the window can say so.
void RecordFailedChange(std::uint16_t seed);

// Reports a failed write of the history or the favourites, once for each file. False when
// there was one.
bool ReportedWrite(const std::optional<history::WriteFailure>& failure);

// Replaces how a failed write is reported (the message, "cannot write PATH: reason"); an
// empty one restores the default: an error box while a window of the program is on the
// screen, else a line on standard error. Also forgets which files have been reported.
void SetWriteFailureReporter(std::function<void(const std::string&)> reporter);

}  // namespace app
