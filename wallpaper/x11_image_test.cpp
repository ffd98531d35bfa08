#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wallpaper/x11_image.h"

// Xlib defines macros (Status, None, Bool) that clash with the headers above: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

struct Layout {
  std::string name;
  int bits_per_pixel;
  int depth;
  int byte_order;
  unsigned long red_mask, green_mask, blue_mask;
  // The pixel this layout holds for the colour.
  std::function<unsigned long(unsigned long red, unsigned long green, unsigned long blue)> pixel;
};

// The layouts that X servers use, in both byte orders: each pixel, read back by Xlib, must be
// the colour in that layout, and the rows must keep to the image's stride.
TEST(X11Image, EveryLayoutHoldsThePictureAsXlibReadsIt) {
  const auto rgb = [](unsigned long r, unsigned long g, unsigned long b) {
    return r << 16 | g << 8 | b;
  };
  const Layout layouts[] = {
      {"32-bit RGB", 32, 24, LSBFirst, 0xff0000, 0xff00, 0xff, rgb},
      {"32-bit RGB, big-endian", 32, 24, MSBFirst, 0xff0000, 0xff00, 0xff, rgb},
      {"32-bit BGR", 32, 24, LSBFirst, 0xff, 0xff00, 0xff0000,
       [](unsigned long r, unsigned long g, unsigned long b) { return b << 16 | g << 8 | r; }},
      {"32-bit RGB in the high bytes, big-endian", 32, 32, MSBFirst, 0xff000000, 0xff0000, 0xff00,
       [](unsigned long r, unsigned long g, unsigned long b) {
         return r << 24 | g << 16 | b << 8;
       }},
      {"32-bit with 10-bit channels", 32, 30, LSBFirst, 0x3ff00000, 0xffc00, 0x3ff,
       [](unsigned long r, unsigned long g, unsigned long b) {
         return r << 22 | g << 12 | b << 2;
       }},
      {"24-bit packed RGB", 24, 24, LSBFirst, 0xff0000, 0xff00, 0xff, rgb},
      {"16-bit 565", 16, 16, LSBFirst, 0xf800, 0x7e0, 0x1f,
       [](unsigned long r, unsigned long g, unsigned long b) {
         return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
       }},
      {"16-bit 565, big-endian", 16, 16, MSBFirst, 0xf800, 0x7e0, 0x1f,
       [](unsigned long r, unsigned long g, unsigned long b) {
         return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
       }},
  };
  constexpr int kWidth = 7, kHeight = 3;
  std::vector<std::uint32_t> picture;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      picture.push_back(0xff000000u | static_cast<std::uint32_t>(x * 37 + y) << 16 |
                        static_cast<std::uint32_t>(255 - x * 30) << 8 |
                        static_cast<std::uint32_t>(y * 100 + x));
    }
  }
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // Rows longer than their pixels, with a marker in the padding that must stay.
    const int bytes_per_line = kWidth * layout.bits_per_pixel / 8 + 5;
    std::vector<char> data(static_cast<std::size_t>(bytes_per_line) * kHeight, '\x5a');
    XImage image{};
    image.width = kWidth;
    image.height = kHeight;
    image.format = ZPixmap;
    image.data = data.data();
    image.byte_order = layout.byte_order;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = layout.byte_order;
    image.bitmap_pad = 8;
    image.depth = layout.depth;
    image.bytes_per_line = bytes_per_line;
    image.bits_per_pixel = layout.bits_per_pixel;
    image.red_mask = layout.red_mask;
    image.green_mask = layout.green_mask;
    image.blue_mask = layout.blue_mask;
    ASSERT_NE(XInitImage(&image), 0);

    FillImage(&image, picture.data());

    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t colour = picture[static_cast<std::size_t>(y) * kWidth + x];
        EXPECT_EQ(XGetPixel(&image, x, y),
                  layout.pixel(colour >> 16 & 0xff, colour >> 8 & 0xff, colour & 0xff))
            << "at " << x << "," << y;
      }
      const char* row_end = data.data() + y * bytes_per_line + kWidth * layout.bits_per_pixel / 8;
      EXPECT_EQ(std::string(row_end, 5), std::string(5, '\x5a')) << "padding of row " << y;
    }
  }
}

}  // namespace
}  // namespace platform
