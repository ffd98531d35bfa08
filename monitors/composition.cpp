/*
 * Works out where monitors lie in one picture for the desktop, and paints such a picture from
 * tiled rectangles. SpanMonitors scales the monitors' edges to pixels; ComposeTiled checks the
 * size and every tile, allocates, and then has TileInto paint the rectangles in the order given.
 * TileInto relies on those checks, since it divides by the tile's sides and reads its pixels
 * without testing them. A refusal comes back as a reason with `ok` still false.
 */
#include "monitors/composition.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace monitors {
namespace {

// `value` modulo `divisor` (above 0), never negative.
int Wrapped(long long value, int divisor) {
  // The remainder takes the sign of `value`: -1 % 4 is -1, which becomes 3.
  const long long rest = value % divisor;
  return static_cast<int>(rest < 0 ? rest + divisor : rest);
}

void TileInto(Composition& picture, const TiledRectangle& rectangle) {
  const Rectangle& area = rectangle.area;
  const PixelView& tile = rectangle.tile;
  // In 64 bits: a rectangle may reach past the ends of int.
  const long long left = std::max(0LL, static_cast<long long>(area.x));
  const long long top = std::max(0LL, static_cast<long long>(area.y));
  const long long right =
      std::min(static_cast<long long>(picture.width), static_cast<long long>(area.x) + area.width);
  const long long bottom = std::min(static_cast<long long>(picture.height),
                                    static_cast<long long>(area.y) + area.height);
  // Also taken for a rectangle wholly outside the picture and for one with a negative side.
  if (left >= right || top >= bottom) return;
  for (long long y = top; y < bottom; ++y) {
    const int tile_row = Wrapped(y - area.y, tile.height);
    const std::uint32_t* from = tile.pixels + static_cast<std::size_t>(tile_row) * tile.width;
    std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
    // Whole runs of the tile's row, the first and the last one cut.
    long long x = left;
    // Counted from the rectangle's own corner, not from the clipped one. With area.x -3, a tile 4
    // wide and a picture 5 wide, painting starts at tile column 3 and copies runs of 1 and 4
    // pixels.
    int tile_column = Wrapped(x - area.x, tile.width);
    while (x < right) {
      const long long run = std::min<long long>(tile.width - tile_column, right - x);
      std::memcpy(row + x, from + tile_column, static_cast<std::size_t>(run) * sizeof *row);
      x += run;
      tile_column = 0;
    }
  }
}

}  // namespace

Composition ComposeTiled(int width, int height, const std::vector<TiledRectangle>& rectangles) {
  Composition picture;
  if (width < 1 || height < 1 || width > kLargestCompositionSide ||
      height > kLargestCompositionSide ||
      static_cast<long long>(width) * height > kLargestCompositionPixels) {
    picture.reason = "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is out of range (at most " + std::to_string(kLargestCompositionSide) +
                     " on a side and " + std::to_string(kLargestCompositionPixels) + " pixels)";
    return picture;
  }
  // Every tile is checked before anything is allocated, even one whose rectangle lies outside the
  // picture. A side of 0 would mean a division by zero in Wrapped.
  for (const TiledRectangle& rectangle : rectangles) {
    const PixelView& tile = rectangle.tile;
    if (tile.width < 1 || tile.height < 1 || tile.pixels == nullptr) {
      picture.reason = "a monitor's picture is empty";
      return picture;
    }
  }
  try {
    picture.pixels.assign(static_cast<std::size_t>(width) * height, 0xff000000u);
  } catch (const std::bad_alloc&) {
    picture.reason = "out of memory for a picture of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels";
    return picture;
  }
  // Must be set before the painting: TileInto clips against them, and at 0 it would paint nothing.
  picture.width = width;
  picture.height = height;
  for (const TiledRectangle& rectangle : rectangles) TileInto(picture, rectangle);
  picture.ok = true;
  return picture;
}

SpannedLayout SpanMonitors(const std::vector<Monitor>& monitors) {
  SpannedLayout layout;
  if (monitors.empty()) return layout;
  double scale = 0.0;
  long long left = LLONG_MAX, top = LLONG_MAX;
  for (const Monitor& monitor : monitors) {
    scale = std::max(scale, UsableRatio(monitor.device_pixel_ratio));
    left = std::min(left, static_cast<long long>(monitor.x));
    top = std::min(top, static_cast<long long>(monitor.y));
  }
  // Each edge is scaled on its own, so that monitors that meet still meet in the picture.
  layout.scale = scale;
  // Two monitors 101 wide at scale 1.5 end at 152 and 303, so they are 152 and 151 pixels wide.
  // Widths rounded by themselves would give 304 and an overlap or a gap.
  const auto edge = [scale](long long coordinate, long long origin) {
    const double scaled = std::round(static_cast<double>(coordinate - origin) * scale);
    // Clamped while still a double, because converting a value beyond int's range is undefined.
    return static_cast<int>(std::clamp(scaled, 0.0, static_cast<double>(INT_MAX)));
  };
  for (const Monitor& monitor : monitors) {
    // Negative sizes count as 0. The 64-bit type keeps the sums of position and size below from
    // overflowing.
    const long long width = std::max(0, monitor.width);
    const long long height = std::max(0, monitor.height);
    const int x0 = edge(monitor.x, left);
    const int y0 = edge(monitor.y, top);
    const int x1 = edge(monitor.x + width, left);
    const int y1 = edge(monitor.y + height, top);
    layout.areas.push_back({x0, y0, x1 - x0, y1 - y0});
    layout.width = std::max(layout.width, x1);
    layout.height = std::max(layout.height, y1);
  }
  return layout;
}

}  // namespace monitors
