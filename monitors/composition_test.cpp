/*
 * Compares composed pictures pixel by pixel with tiles whose colours encode tile, row and column,
 * so a shifted origin, a wrong tile or an unpainted spot shows up as a different value.
 * NumberedTile makes the source pixels and TilePixel the expected ones by the same formula, so the
 * two must change together. The layout tests check edges and sizes against numbers worked out by
 * hand.
 */
#include "monitors/composition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace monitors {
namespace {

// A tile whose every pixel tells where in the tile it lies, and which tile it is.
std::vector<std::uint32_t> NumberedTile(int width, int height, std::uint32_t which) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Row and column have eight bits each, so the values stay distinct for tiles of up to 256
      // pixels a side.
      pixels.push_back(0xff000000u | which << 16 | static_cast<std::uint32_t>(y) << 8 |
                       static_cast<std::uint32_t>(x));
    }
  }
  return pixels;
}

// For example, TilePixel(2, 3, 1) is 0xff020103.
std::uint32_t TilePixel(std::uint32_t which, int x, int y) {
  return 0xff000000u | which << 16 | static_cast<std::uint32_t>(y) << 8 |
         static_cast<std::uint32_t>(x);
}

// Equal to pixel 0,0 of a tile numbered 0, which is why the tests number their tiles from 1.
constexpr std::uint32_t kBlack = 0xff000000u;

TEST(ComposeTiled, EachRectangleIsTiledFromItsOwnCorner) {
  // Kept in named variables because a PixelView only points at the pixels: they must live until
  // ComposeTiled returns.
  const auto first = NumberedTile(3, 2, 1);
  const auto second = NumberedTile(4, 5, 2);
  // Two monitors side by side with a gap below the smaller one, as a desktop of a tall and
  // a short monitor has.
  const Composition picture = ComposeTiled(
      12, 7, {{{0, 0, 7, 7}, {3, 2, first.data()}}, {{7, 0, 5, 4}, {4, 5, second.data()}}});
  ASSERT_TRUE(picture.ok) << picture.reason;
  ASSERT_EQ(picture.pixels.size(), 12u * 7u);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 12; ++x) {
      std::uint32_t expected = kBlack;
      if (x < 7) expected = TilePixel(1, x % 3, y % 2);
      // Without subtracting 7, the rectangle's first column would be expected to show tile column
      // 3 instead of 0. The tile is 5 high and the area 4, so its last row never appears.
      if (x >= 7 && y < 4) expected = TilePixel(2, (x - 7) % 4, (y - 0) % 5);
      ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y) * 12 + x], expected)
          << "at " << x << "," << y;
    }
  }
}

TEST(ComposeTiled, ARectanglePartlyOutsideKeepsItsTileOriginAndALaterOneLiesOver) {
  const auto first = NumberedTile(4, 4, 1);
  const auto second = NumberedTile(2, 2, 2);
  const Composition picture = ComposeTiled(
      5, 5, {{{-3, -2, 20, 20}, {4, 4, first.data()}}, {{2, 2, 2, 1}, {2, 2, second.data()}}});
  ASSERT_TRUE(picture.ok) << picture.reason;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool over = y == 2 && (x == 2 || x == 3);
      // The first rectangle starts at -3,-2, so the picture's pixel 0,0 shows tile column 3, row
      // 2. The second covers only two pixels of row 2 and shows just its tile's top row.
      const std::uint32_t expected =
          over ? TilePixel(2, x - 2, 0) : TilePixel(1, (x + 3) % 4, (y + 2) % 4);
      ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y) * 5 + x], expected)
          << "at " << x << "," << y;
    }
  }
}

TEST(ComposeTiled, RefusesSizesOutOfRangeAndEmptyTiles) {
  const auto tile = NumberedTile(2, 2, 1);
  // In the last case each side is allowed by itself, but the product is 2^28 pixels, twice the
  // limit. The tile is a good one, so only the size can be the reason.
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{0, 5},
                                        {5, -1},
                                        {kLargestCompositionSide + 1, 1},
                                        {kLargestCompositionSide, kLargestCompositionSide}}) {
    const Composition picture = ComposeTiled(width, height, {{{0, 0, 1, 1}, {2, 2, tile.data()}}});
    EXPECT_FALSE(picture.ok) << width << " x " << height;
    EXPECT_NE(picture.reason.find("out of range"), std::string::npos) << picture.reason;
  }
  // The size is fine and the pointer is not null: a width of 0 alone must be enough for a refusal.
  const Composition empty = ComposeTiled(4, 4, {{{0, 0, 4, 4}, {0, 2, tile.data()}}});
  EXPECT_FALSE(empty.ok);
  EXPECT_NE(empty.reason.find("empty"), std::string::npos) << empty.reason;
}

TEST(SpanMonitors, TheBoundingBoxAtTheLargestRatio) {
  // A monitor left of and above the origin, one at scale 2 to its right.
  const SpannedLayout layout =
      SpanMonitors({{"A", -800, -100, 800, 600, 1.0, false}, {"B", 0, 0, 1280, 800, 2.0, true}});
  EXPECT_EQ(layout.scale, 2.0);
  EXPECT_EQ(layout.width, 2 * (800 + 1280));
  // From the top of A at -100 to the bottom of B at 800 is 900, while A ends at 500.
  EXPECT_EQ(layout.height, 2 * 900);
  ASSERT_EQ(layout.areas.size(), 2u);
  EXPECT_EQ(layout.areas[0].x, 0);
  EXPECT_EQ(layout.areas[0].y, 0);
  // A's own ratio is 1, yet its 800 units become 1600 pixels, since the largest ratio counts for
  // all areas.
  EXPECT_EQ(layout.areas[0].width, 1600);
  EXPECT_EQ(layout.areas[0].height, 1200);
  EXPECT_EQ(layout.areas[1].x, 1600);
  // B starts 100 units below the top of A, at scale 2.
  EXPECT_EQ(layout.areas[1].y, 200);
  EXPECT_EQ(layout.areas[1].width, 2560);
  EXPECT_EQ(layout.areas[1].height, 1600);
}

TEST(SpanMonitors, MonitorsThatMeetStillMeetAtAFractionalRatio) {
  const SpannedLayout layout =
      SpanMonitors({{"A", 0, 0, 333, 100, 1.5}, {"B", 333, 0, 333, 100, 1.0}});
  ASSERT_EQ(layout.areas.size(), 2u);
  EXPECT_EQ(layout.areas[0].x + layout.areas[0].width, layout.areas[1].x);
  EXPECT_EQ(layout.areas[1].x + layout.areas[1].width, layout.width);
  // 666 units at 1.5. The shared edge lies at 499.5, rounded to 500, so the areas are 500 and 499
  // wide.
  EXPECT_EQ(layout.width, 999);
  EXPECT_TRUE(SpanMonitors({}).areas.empty());
}

}  // namespace
}  // namespace monitors
