#pragma once

// The desktop's monitors as the toolkit reports them, the order in which a run hands out
// their textures, and the seed each one gets. No Qt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace monitors {

struct Monitor {
  std::string name;  // the output's name: "HDMI-1", "Virtual-1"
  // Its rectangle on the desktop, in device-independent pixels.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double device_pixel_ratio = 1.0;
  bool primary = false;
};

// The monitors in the desktop's order: the primary first, then the others from left to
// right and, where two start at the same column, from top to bottom; the name settles what
// is left, so that the order never depends on how the toolkit listed them.
std::vector<Monitor> InDesktopOrder(std::vector<Monitor> monitors);

// The seed of the monitor after one with `seed`: the next number, and after 65535 the
// number 1, since 0 is no seed.
std::uint16_t NextMonitorSeed(std::uint16_t seed);

// The seeds of `count` monitors in the desktop's order, starting with `first`.
std::vector<std::uint16_t> MonitorSeeds(std::uint16_t first, std::size_t count);

// A device pixel ratio as it counts for the tile: ratios that are not finite and above 0
// count as 1.
double UsableRatio(double device_pixel_ratio);

// A monitor's name as one word of plain characters, for a line of the history and a file
// name: letters, digits, '-', '_' and '.' (but not a leading one, so that the word is never
// "." or ".." nor a hidden file) stand as they are, every other byte is %XX. The empty name
// is "%". Each name has its own word, and NameOfMonitorWord gives the name back.
std::string MonitorWord(std::string_view name);
// The name of a word that MonitorWord could have made, or nothing.
std::optional<std::string> NameOfMonitorWord(std::string_view word);

}  // namespace monitors
