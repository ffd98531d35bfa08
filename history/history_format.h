#pragma once

// The text of the history and favourites files: one line for each entry, fields apart by
// blanks, LF at the end of each line.
//
//   history      SEED TIME KIND [automatic] [monitors=NAME,...]
//                12345 2026-12-25T07:46:11Z wallpaper
//                12345 2026-12-25T07:46:11Z wallpaper monitors=DP-1,HDMI-1
//   favourites   SEED TIME         12345 2026-12-25T07:46:11Z
//
// SEED is 1..65535 in decimal; TIME is when the texture was made (or marked), in UTC;
// KIND is "wallpaper" when the texture became the wallpaper, "preview" when it did not,
// and "failed" for a change of the wallpaper on its own that made no picture. The word
// "automatic" marks a change that the schedule made. A wallpaper set on some monitors,
// each with a texture of its own, names them (as MonitorWord spells them): the first got
// SEED, each next one the seed after (monitors::MonitorSeeds); without the field the
// texture went to every monitor. Fields after the known ones are ignored, so that a later
// version may add some, and so an older version reads a line of monitors as the first
// seed's; an older version skips the "failed" lines as it skips damaged ones. A line that
// does not read so (cut short by a crash, garbage) is skipped; every other line still
// counts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace history {

// The history keeps this many of the newest entries.
inline constexpr std::size_t kMaxHistoryEntries = 10000;

struct Entry {
  Entry() = default;
  Entry(std::uint16_t seed, std::int64_t time, bool wallpaper, bool automatic = false,
        bool failed = false, std::vector<std::string> monitors = {})
      : seed(seed),
        time(time),
        wallpaper(wallpaper),
        automatic(automatic),
        failed(failed),
        monitors(std::move(monitors)) {}

  std::uint16_t seed = 0;
  std::int64_t time = 0;  // seconds since 1970-01-01 00:00:00 UTC
  bool wallpaper = false;
  bool automatic = false;  // made by the schedule, not asked for
  bool failed = false;     // no picture was made: the entry stands for no texture
  // The monitors that got a texture each, in the order of their seeds; empty: every one.
  std::vector<std::string> monitors;
  bool operator==(const Entry& other) const {
    return seed == other.seed && time == other.time && wallpaper == other.wallpaper &&
           automatic == other.automatic && failed == other.failed && monitors == other.monitors;
  }
};

struct Favourite {
  std::uint16_t seed = 0;
  std::int64_t time = 0;  // when it was marked
  bool operator==(const Favourite& other) const { return seed == other.seed && time == other.time; }
};

// "YYYY-MM-DDTHH:MM:SSZ" for a time in the years 1970 to 9999 (others are clamped).
std::string FormatTime(std::int64_t time);
std::optional<std::int64_t> ParseTime(std::string_view text);

// One line without its line end, and back. Parsing takes any bytes.
std::string FormatEntry(const Entry& entry);
std::optional<Entry> ParseEntry(std::string_view line);
std::string FormatFavourite(const Favourite& favourite);
std::optional<Favourite> ParseFavourite(std::string_view line);

struct ParsedHistory {
  std::vector<Entry> entries;  // oldest first, at most kMaxHistoryEntries: the newest
  std::size_t damaged_lines = 0;
};
// Reads every sound line of a history text; lines may end with LF or CR LF.
ParsedHistory ParseHistory(std::string_view text);

struct ParsedFavourites {
  std::vector<Favourite> favourites;  // in the order marked, each seed once (its first line)
  std::size_t damaged_lines = 0;
};
ParsedFavourites ParseFavourites(std::string_view text);

// The whole file's text for the entries, each line with its LF.
std::string FormatHistory(const std::vector<Entry>& entries);
std::string FormatFavourites(const std::vector<Favourite>& favourites);

}  // namespace history
