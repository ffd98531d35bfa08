/*
 * Keeps a copy of the history's seeds and a position in it; Back takes the copy when no walk is
 * under way, and both directions then move the position only.
 */
#include "history/trail.h"

namespace history {

std::optional<std::uint16_t> Trail::Back(const std::vector<Entry>& history, bool newest_on_show) {
  if (!walking_) {
    seeds_.clear();
    for (const Entry& entry : history) {
      if (seeds_.empty() || seeds_.back() != entry.seed) seeds_.push_back(entry.seed);
    }
    if (seeds_.empty()) return std::nullopt;
    // One past the end when nothing is on show, so that the decrement below lands on the newest
    // seed.
    position_ = newest_on_show ? seeds_.size() - 1 : seeds_.size();
    walking_ = true;
  }
  if (position_ == 0) return std::nullopt;
  last_step_ = -1;
  return seeds_[--position_];
}

void Trail::StepNotShown() {
  if (walking_ && last_step_ < 0) ++position_;
  if (walking_ && last_step_ > 0) --position_;
  // Cleared so that a second call does not move the position again.
  last_step_ = 0;
}

bool Trail::CanGoBack(const std::vector<Entry>& history, bool newest_on_show) const {
  if (walking_) return position_ > 0;
  // The seeds the walk would take, a seed made again at once counting once.
  std::size_t seeds = 0;
  for (std::size_t i = 0; i < history.size() && seeds < 2; ++i) {
    if (i == 0 || history[i].seed != history[i - 1].seed) ++seeds;
  }
  return seeds >= (newest_on_show ? 2u : 1u);
}

std::optional<std::uint16_t> Trail::Forward() {
  if (!walking_ || position_ + 1 >= seeds_.size()) return std::nullopt;
  last_step_ = 1;
  return seeds_[++position_];
}

}  // namespace history
