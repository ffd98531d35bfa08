/*
 * Keeps a single place, current_, from which the page and the seeds in its cells are derived by
 * division. Each move is clamped to the view or checked against it first. An empty view therefore
 * rests at place 0 and gives no seed.
 */
#include "gallery/seed_pages.h"

#include <algorithm>

namespace gallery {

SeedPages::SeedPages(std::vector<std::uint16_t> seeds)
    : all_seeds_(false), seeds_(std::move(seeds)) {}

int SeedPages::Count() const {
  return all_seeds_ ? kLastSeed - kFirstSeed + 1 : static_cast<int>(seeds_.size());
}

void SeedPages::SetPageSize(int page_size) { page_size_ = std::max(1, page_size); }

std::optional<std::uint16_t> SeedPages::SeedAt(int cell) const {
  if (cell < 0 || cell >= page_size_) return std::nullopt;
  return SeedAtPlace(FirstOfPage() + cell);
}

std::optional<std::uint16_t> SeedPages::SeedAtPlace(int place) const {
  if (place < 0 || place >= Count()) return std::nullopt;
  return all_seeds_ ? static_cast<std::uint16_t>(kFirstSeed + place)
                    : seeds_[static_cast<std::size_t>(place)];
}

void SeedPages::MoveTo(int place) { current_ = std::clamp(place, 0, std::max(0, Count() - 1)); }

void SeedPages::Move(int steps) {
  // The sum is formed in 64 bits, so that a large step can't overflow an int. The upper bound
  // Count() is one place too far, which MoveTo then cuts to the last one.
  MoveTo(static_cast<int>(
      std::clamp<long long>(static_cast<long long>(current_) + steps, 0, Count())));
}

void SeedPages::SelectCell(int cell) {
  if (SeedAt(cell)) current_ = FirstOfPage() + cell;
}

bool SeedPages::JumpTo(long long seed) {
  if (all_seeds_) {
    MoveTo(static_cast<int>(std::clamp<long long>(seed, kFirstSeed, kLastSeed) - kFirstSeed));
    return true;
  }
  // A seed that is in the list twice is found at its first place.
  const auto found = std::find(seeds_.begin(), seeds_.end(), seed);
  if (found == seeds_.end()) return false;
  current_ = static_cast<int>(found - seeds_.begin());
  return true;
}

}  // namespace gallery
