#pragma once

// Pictures made of the monitors' own tiles: the whole desktop, in which each monitor's
// rectangle is tiled with its picture from that rectangle's top-left corner. No Qt.
#include <cstdint>
#include <string>
#include <vector>

#include "monitors/monitor.h"

namespace monitors {

struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Pixels as 0xAARRGGBB, `width` a row, row after row, top row first; not owned.
struct PixelView {
  int width = 0;
  int height = 0;
  const std::uint32_t* pixels = nullptr;
};

struct TiledRectangle {
  Rectangle area;
  PixelView tile;
};

struct Composition {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // as PixelView's
  std::string reason;                 // why there is none, when !ok
};

// The largest composition: a side of at most 16384 pixels, and at most 2^27 pixels (512 MiB).
inline constexpr int kLargestCompositionSide = 16384;
inline constexpr long long kLargestCompositionPixels = 1LL << 27;

// A picture of `width` x `height`, opaque black where no rectangle lies, in which each
// rectangle (as far as it lies inside) is tiled with its tile so that the tile's top-left
// pixel lies at the rectangle's top-left corner; a later rectangle lies over an earlier one.
// Fails, saying why, for a size out of range, an empty tile or memory that cannot be had.
Composition ComposeTiled(int width, int height, const std::vector<TiledRectangle>& rectangles);

// Where each monitor lies in one picture for the whole desktop, as a desktop that spans a
// picture over all its monitors shows it: the monitors' bounding box, its top-left corner
// at the picture's, at the largest device pixel ratio among them, so that the densest
// monitor shows the picture pixel for pixel.
struct SpannedLayout {
  int width = 0;
  int height = 0;
  double scale = 1.0;            // the picture's pixels for one device-independent pixel
  std::vector<Rectangle> areas;  // one for each monitor, in the order given
};
SpannedLayout SpanMonitors(const std::vector<Monitor>& monitors);

}  // namespace monitors
