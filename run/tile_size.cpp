#include "run/tile_size.h"

#include <algorithm>
#include <cmath>

#include "settings/keys.h"
#include "system/ascii.h"

namespace app {
namespace {

bool IsAutomatic(std::string_view setting) {
  if (setting.empty()) return true;
  return platform::EqualIgnoringAsciiCase(setting, settings::kAutomaticTileSize);
}

// The side for decimal digits alone, or 0. Leading zeros are allowed; a number with more
// digits than the largest side has is refused before it could overflow.
int ParseSide(std::string_view setting) {
  const std::size_t first = setting.find_first_not_of('0');
  const std::string_view digits =
      first == std::string_view::npos ? std::string_view("0") : setting.substr(first);
  if (digits.size() > 4) return 0;
  int side = 0;
  for (const char c : setting) {
    if (!platform::IsAsciiDigit(c)) return 0;
  }
  for (const char c : digits) side = side * 10 + (c - '0');
  return side;
}

int AutomaticSide(const std::vector<double>& device_pixel_ratios) {
  double largest = device_pixel_ratios.empty() ? 1.0 : 0.0;
  for (const double ratio : device_pixel_ratios) {
    largest = std::max(largest, std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0);
  }
  const double side = std::round(kPreviewSide * largest);
  return static_cast<int>(std::clamp(side, static_cast<double>(kSmallestTileSide),
                                     static_cast<double>(kLargestTileSide)));
}

// The setting as it may be shown on one line: bytes that are no printable ASCII as \xNN.
std::string Printable(std::string_view text) {
  return platform::WithBytesEscaped(
      text, [](unsigned char byte) { return byte >= 0x20 && byte < 0x7f && byte != '\\'; });
}

}  // namespace

TileSide ChooseTileSide(std::string_view setting, const std::vector<double>& device_pixel_ratios) {
  TileSide choice;
  if (!IsAutomatic(setting)) {
    const int side = ParseSide(setting);
    if (side >= kSmallestTileSide && side <= kLargestTileSide) {
      choice.side = side;
      return choice;
    }
    choice.warning = "[" + std::string(settings::kWallpaperSection) + "] " +
                     settings::kTileSizeKey + "=" + Printable(setting) + " is neither " +
                     settings::kAutomaticTileSize + " nor a number from " +
                     std::to_string(kSmallestTileSide) + " to " + std::to_string(kLargestTileSide) +
                     "; using " + settings::kAutomaticTileSize;
  }
  choice.side = AutomaticSide(device_pixel_ratios);
  return choice;
}

}  // namespace app
