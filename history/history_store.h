#pragma once

// The history of textures made and the favourites, each a small text file in one folder
// (see history_format.h for their text). Files that are missing, damaged, huge or
// unreadable read as far as they are sound; a write that fails says why and leaves the
// file as it was.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_format.h"

namespace history {

// Of a file, at most this many bytes at its end are read: a history of kMaxHistoryEntries
// takes less than half of it, all favourites a little more than a quarter.
inline constexpr std::size_t kReadLimit = 8 * 1024 * 1024;

// The history is rewritten with its newest kMaxHistoryEntries once it has grown past this
// size; until then a texture is one appended line.
inline constexpr std::size_t kHistoryCompactBytes = 512 * 1024;

// A write that failed: "cannot write PATH: reason".
struct WriteFailure {
  std::string path;
  std::string message;
};

class Store {
 public:
  // The files "history" and "favourites" in `folder` (ending with the separator), which is
  // made on the first write.
  explicit Store(std::string folder);

  std::string HistoryPath() const { return folder_ + "history"; }
  std::string FavouritesPath() const { return folder_ + "favourites"; }

  // The textures of the newest kMaxHistoryEntries sound entries, oldest first: the
  // entries of changes that made no picture left out.
  std::vector<Entry> History() const;
  // The newest change that the schedule made, failed or not; none before the first.
  std::optional<Entry> LastAutomaticChange() const;
  // Appends one entry, and keeps the file to the newest entries once it has grown.
  std::optional<WriteFailure> Record(const Entry& entry);

  // In the order marked.
  std::vector<Favourite> Favourites() const;
  bool IsFavourite(std::uint16_t seed) const;
  // Marks the seed (at `time`) or takes the mark away. A favourites file that cannot be
  // read is not replaced, so that nothing in it is lost.
  std::optional<WriteFailure> SetFavourite(std::uint16_t seed, bool favourite, std::int64_t time);

 private:
  std::string folder_;
};

// Seconds since 1970-01-01 00:00:00 UTC, now.
std::int64_t Now();

}  // namespace history
