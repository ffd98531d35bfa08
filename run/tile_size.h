#pragma once

// How large the wallpaper's tile is rendered: the rule behind [Wallpaper] TileSize= in the
// settings file. No Qt: the caller hands in what the screens report.
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The preview's picture, which the desktop is given when the tile is no larger.
inline constexpr int kPreviewSide = 256;
// The sides a tile may have.
inline constexpr int kSmallestTileSide = 256;
inline constexpr int kLargestTileSide = 4096;

struct TileSide {
  int side = kPreviewSide;
  // Empty for a good setting; otherwise one line that says what was wrong with it and
  // that the automatic size is used.
  std::string warning;
};

// The tile's side for the setting's text (as the settings file gives it, blanks already
// dropped) and the device pixel ratio of each screen.
// - "auto" (in any case) and the empty text: kPreviewSide times the largest ratio,
//   rounded to whole pixels and kept within the sides a tile may have. Ratios that are not
//   finite and above 0 count as 1, and no screen at all counts as one screen of ratio 1.
// - A decimal number from kSmallestTileSide to kLargestTileSide: that side.
// - Anything else falls back to "auto", with a warning.
TileSide ChooseTileSide(std::string_view setting, const std::vector<double>& device_pixel_ratios);

}  // namespace app
