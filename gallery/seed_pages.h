#pragma once

// Which seeds the gallery shows: a view (every seed 1..65535 in order, or a list such as
// the history) cut into pages. One seed of the view is the current one, and the page shown
// is always the one that holds it, so that paging, jumping and a grid that grows or shrinks
// all keep the current seed in sight.
#include <cstdint>
#include <optional>
#include <vector>

namespace gallery {

inline constexpr int kFirstSeed = 1;
inline constexpr int kLastSeed = 65535;

class SeedPages {
 public:
  // Every seed, from kFirstSeed to kLastSeed.
  SeedPages() = default;
  // The seeds of a list, in its order.
  explicit SeedPages(std::vector<std::uint16_t> seeds);

  // How many seeds the view holds, and how many a page shows (at least 1).
  int Count() const;
  int PageSize() const { return page_size_; }
  void SetPageSize(int page_size);

  int Page() const { return current_ / page_size_; }
  int PageCount() const { return Count() == 0 ? 0 : (Count() - 1) / page_size_ + 1; }
  // The place in the view of the current page's first cell.
  int FirstOfPage() const { return Page() * page_size_; }

  // The seed in a cell of the current page (0 is the top-left one); none past the view's
  // end.
  std::optional<std::uint16_t> SeedAt(int cell) const;
  // The seed at a place in the view (0 is the first), none outside it.
  std::optional<std::uint16_t> SeedAtPlace(int place) const;
  // The current seed's cell, and its seed (none in an empty view).
  int CurrentCell() const { return current_ - FirstOfPage(); }
  std::optional<std::uint16_t> Current() const { return SeedAt(CurrentCell()); }

  // Moves the current seed by `steps` places (negative: back), stopping at the ends.
  void Move(int steps);
  void NextPage() { Move(page_size_); }
  void PreviousPage() { Move(-page_size_); }
  void MoveTo(int place);
  void SelectCell(int cell);
  // Makes the seed current: in the view of every seed, a number past either end stands for
  // the seed at that end; in a list, a seed it lacks changes nothing and gives false.
  bool JumpTo(long long seed);

 private:
  bool all_seeds_ = true;
  std::vector<std::uint16_t> seeds_;
  int page_size_ = 20;
  int current_ = 0;  // the current seed's place in the view
};

}  // namespace gallery
