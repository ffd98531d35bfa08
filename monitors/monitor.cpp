/*
 * Sorts monitors into a fixed order, counts out their seeds and turns monitor names into plain
 * words and back. MonitorWord and NameOfMonitorWord share StandsAsItIs as the one rule for which
 * bytes stay unescaped; a change there alters both directions, and words written earlier may no
 * longer be accepted.
 */
#include "monitors/monitor.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "system/ascii.h"

namespace monitors {

std::vector<Monitor> InDesktopOrder(std::vector<Monitor> monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    // Tuples compare from left to right and false sorts before true, so the negated flag puts the
    // primary first.
    return std::make_tuple(!a.primary, a.x, a.y, a.name) <
           std::make_tuple(!b.primary, b.x, b.y, b.name);
  });
  return monitors;
}

std::uint16_t NextMonitorSeed(std::uint16_t seed) {
  // 65535 + 1 cut to 16 bits would be 0.
  return seed == 65535 ? 1 : static_cast<std::uint16_t>(seed + 1);
}

std::vector<std::uint16_t> MonitorSeeds(std::uint16_t first, std::size_t count) {
  std::vector<std::uint16_t> seeds;
  seeds.reserve(count);
  std::uint16_t seed = first;
  for (std::size_t i = 0; i < count; ++i) {
    // `first` is taken as it is: a 0 passed in would be handed out as the first seed.
    seeds.push_back(seed);
    seed = NextMonitorSeed(seed);
  }
  return seeds;
}

double UsableRatio(double device_pixel_ratio) {
  return std::isfinite(device_pixel_ratio) && device_pixel_ratio > 0.0 ? device_pixel_ratio : 1.0;
}

namespace {

bool StandsAsItIs(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || (c == '.' && !first);
}

// Lower-case digits are refused because the escapes are written in capitals; "%2e" would be a
// second spelling of "%2E".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string MonitorWord(std::string_view name) {
  if (name.empty()) return "%";
  return platform::WithBytesPercentEscaped(name, [](unsigned char byte, std::size_t at) {
    return StandsAsItIs(static_cast<char>(byte), at == 0);
  });
}

std::optional<std::string> NameOfMonitorWord(std::string_view word) {
  // Must come before the loop, which would refuse a lone "%" as an escape cut short.
  if (word == "%") return std::string();
  if (word.empty()) return std::nullopt;
  std::string name;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (c != '%') {
      if (!StandsAsItIs(c, i == 0)) return std::nullopt;
      name += c;
      continue;
    }
    // Both digits must lie inside the word: in "a%2" the index is 1 and 1 + 2 reaches the size, 3.
    if (i + 2 >= word.size()) return std::nullopt;
    const int upper = HexValue(word[i + 1]);
    const int lower = HexValue(word[i + 2]);
    if (upper < 0 || lower < 0) return std::nullopt;
    const char decoded = static_cast<char>(upper * 16 + lower);
    // Only the one spelling that MonitorWord writes: an escaped byte that could stand as it
    // is would give a second word for the same name.
    if (StandsAsItIs(decoded, name.empty())) return std::nullopt;
    name += decoded;
    // Skips the two digits; the loop's own step then passes the "%".
    i += 2;
  }
  return name;
}

}  // namespace monitors
