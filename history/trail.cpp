/*
 * Steps an index through a list of seeds that Back copies from the history when no walk is under
 * way.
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
    // With seeds 1, 2 and nothing on show this is 2, past the end, so --position_ lands on seed 2.
    position_ = newest_on_show ? seeds_.size() - 1 : seeds_.size();
    walking_ = true;
  }
  if (position_ == 0) return std::nullopt;
  return seeds_[--position_];
}

std::optional<std::uint16_t> Trail::Forward() {
  if (!walking_ || position_ + 1 >= seeds_.size()) return std::nullopt;
  return seeds_[++position_];
}

}  // namespace history
