// The wallpaper tile's side from the setting's text and the screens' pixel ratios, checked
// against a plain model of the rule. The input's first byte gives how many ratios follow
// (0 to 3), each as the 8 bytes of a double; the rest is the setting. The same text as the
// Monitors setting is "each" or "same" or warned of.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "run/monitor_plan.h"
#include "run/tile_size.h"

namespace {

bool ModelAutomatic(const std::string& setting) {
  std::string lower = setting;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.empty() || lower == "auto";
}

// The number that decimal digits alone give, or -1; huge ones stay huge.
long long ModelNumber(const std::string& setting) {
  if (setting.empty()) return -1;
  long long value = 0;
  for (const char c : setting) {
    if (c < '0' || c > '9') return -1;
    value = std::min(value * 10 + (c - '0'), 1LL << 40);
  }
  return value;
}

int ModelAutomaticSide(const std::vector<double>& ratios) {
  double largest = ratios.empty() ? 1.0 : 0.0;
  for (const double ratio : ratios) {
    largest = std::max(largest, std::isfinite(ratio) && ratio > 0 ? ratio : 1.0);
  }
  return static_cast<int>(std::clamp(std::round(256 * largest), 256.0, 4096.0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const std::size_t count = size > 0 ? data[at++] % 4 : 0;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < count && at + sizeof(double) <= size; ++i) {
    double ratio = 0;
    std::memcpy(&ratio, data + at, sizeof ratio);
    ratios.push_back(ratio);
    at += sizeof ratio;
  }
  const std::string setting(reinterpret_cast<const char*>(data) + at, size - at);

  const app::TileSide choice = app::ChooseTileSide(setting, ratios);
  FUZZ_CHECK(choice.side >= app::kSmallestTileSide && choice.side <= app::kLargestTileSide);
  const long long number = ModelNumber(setting);
  const bool fixed = !ModelAutomatic(setting) && number >= 256 && number <= 4096;
  if (fixed) {
    FUZZ_CHECK(choice.side == number && choice.warning.empty());
  } else {
    FUZZ_CHECK(choice.side == ModelAutomaticSide(ratios));
    FUZZ_CHECK(choice.warning.empty() == ModelAutomatic(setting));
  }
  // The warning is one line of printable text, whatever the setting holds.
  for (const char c : choice.warning) FUZZ_CHECK(c >= 0x20 && c < 0x7f);

  const app::MonitorTexturesChoice monitors = app::ChooseMonitorTextures(setting);
  std::string lower = setting;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  FUZZ_CHECK((monitors.textures == app::MonitorTextures::kEach) == (lower == "each"));
  FUZZ_CHECK(monitors.warning.empty() == (lower.empty() || lower == "same" || lower == "each"));
  for (const char c : monitors.warning) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  return 0;
}
