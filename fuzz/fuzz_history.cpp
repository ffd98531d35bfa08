// The history and favourites readers over any bytes. What they read is what the writer
// would write again: formatting the entries read and reading that text gives the same
// entries with no damaged line; the history holds at most its limit, and a favourite seed
// comes once. No line counts both as read and as damaged. A monitor's name and its word in
// a line give each other back, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "fuzz/fuzz_check.h"
#include "history/history_format.h"
#include "monitors/monitor.h"

namespace {

std::size_t NonEmptyLines(std::string_view text) {
  std::size_t lines = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) ++lines;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t lines = NonEmptyLines(text);

  const history::ParsedHistory parsed = history::ParseHistory(text);
  FUZZ_CHECK(parsed.entries.size() <= history::kMaxHistoryEntries);
  FUZZ_CHECK(parsed.damaged_lines <= lines);
  FUZZ_CHECK(parsed.entries.size() <= lines - parsed.damaged_lines);
  for (const history::Entry& entry : parsed.entries) {
    FUZZ_CHECK(entry.seed >= 1);
    FUZZ_CHECK(history::ParseEntry(history::FormatEntry(entry)) == entry);
  }
  const history::ParsedHistory again =
      history::ParseHistory(history::FormatHistory(parsed.entries));
  FUZZ_CHECK(again.entries == parsed.entries && again.damaged_lines == 0);

  FUZZ_CHECK(monitors::NameOfMonitorWord(monitors::MonitorWord(text)) == text);
  if (const auto name = monitors::NameOfMonitorWord(text)) {
    FUZZ_CHECK(monitors::MonitorWord(*name) == text);
  }

  const history::ParsedFavourites favourites = history::ParseFavourites(text);
  FUZZ_CHECK(favourites.damaged_lines <= lines);
  std::unordered_set<std::uint16_t> seen;
  for (const history::Favourite& favourite : favourites.favourites) {
    FUZZ_CHECK(favourite.seed >= 1 && seen.insert(favourite.seed).second);
  }
  const history::ParsedFavourites favourites_again =
      history::ParseFavourites(history::FormatFavourites(favourites.favourites));
  FUZZ_CHECK(favourites_again.favourites == favourites.favourites &&
             favourites_again.damaged_lines == 0);
  return 0;
}
