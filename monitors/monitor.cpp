#include "monitors/monitor.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace monitors {

std::vector<Monitor> InDesktopOrder(std::vector<Monitor> monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    return std::make_tuple(!a.primary, a.x, a.y, a.name) <
           std::make_tuple(!b.primary, b.x, b.y, b.name);
  });
  return monitors;
}

std::uint16_t NextMonitorSeed(std::uint16_t seed) {
  return seed == 65535 ? 1 : static_cast<std::uint16_t>(seed + 1);
}

std::vector<std::uint16_t> MonitorSeeds(std::uint16_t first, std::size_t count) {
  std::vector<std::uint16_t> seeds;
  seeds.reserve(count);
  std::uint16_t seed = first;
  for (std::size_t i = 0; i < count; ++i) {
    seeds.push_back(seed);
    seed = NextMonitorSeed(seed);
  }
  return seeds;
}

double UsableRatio(double device_pixel_ratio) {
  return std::isfinite(device_pixel_ratio) && device_pixel_ratio > 0.0 ? device_pixel_ratio : 1.0;
}

}  // namespace monitors
