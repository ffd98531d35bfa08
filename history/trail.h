#pragma once

// Back and Forward through the history, as in a browser: the first Back takes the history
// as it stands and walks it from its newest texture; textures shown by walking are
// recorded in the history, but the walk goes on over the history it took. Any other new
// texture ends the walk, and the next Back starts again from the newest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/history_format.h"

namespace history {

class Trail {
 public:
  // The seed one step older, or none at the oldest (or with no history). A walk starts at
  // the newest texture, which is on show; when nothing is on show, its first step back
  // is to the newest.
  std::optional<std::uint16_t> Back(const std::vector<Entry>& history, bool newest_on_show = true);
  // The seed one step newer, or none at the newest or when no walk is under way.
  std::optional<std::uint16_t> Forward();
  // Whether Back or Forward would give a seed now, without taking the step.
  bool CanGoBack(const std::vector<Entry>& history, bool newest_on_show = true) const;
  bool CanGoForward() const { return walking_ && position_ + 1 < seeds_.size(); }
  // The last step's texture could not be shown: the walk stays where it was before it, so
  // that the next step is not one further.
  void StepNotShown();
  // A texture was made otherwise than by walking.
  void End() {
    walking_ = false;
    last_step_ = 0;
  }
  bool Walking() const { return walking_; }

 private:
  std::vector<std::uint16_t> seeds_;  // a seed made again at once counts once
  std::size_t position_ = 0;
  bool walking_ = false;
  int last_step_ = 0;  // -1 back, +1 forward, 0 none to take back
};

}  // namespace history
