#include "wallpaper/x11_image.h"

#include <X11/Xutil.h>

#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// Places an 8-bit colour channel into a visual's channel mask.
unsigned long Channel(std::uint32_t value8, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  int bits = 0;
  while (((mask >> (shift + bits)) & 1UL) != 0) ++bits;
  const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value8) << (bits - 8)
                                         : static_cast<unsigned long>(value8) >> (8 - bits);
  return (scaled << shift) & mask;
}

// The shift of an 8-bit channel mask within a 32-bit pixel, or -1 for any other mask.
int ByteChannelShift(unsigned long mask) {
  for (int shift = 0; shift <= 24; ++shift) {
    if (mask == 0xffUL << shift) return shift;
  }
  return -1;
}

// Any layout: pixel by pixel through Xlib.
void FillPixelByPixel(XImage* image, const std::uint32_t* argb) {
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const std::uint32_t colour = argb[static_cast<std::size_t>(y) * image->width + x];
      XPutPixel(image, x, y,
                Channel((colour >> 16) & 0xff, image->red_mask) |
                    Channel((colour >> 8) & 0xff, image->green_mask) |
                    Channel(colour & 0xff, image->blue_mask));
    }
  }
}

int HostByteOrder() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst; }

// 32-bit pixels with a byte for each channel at the shifts given, a row at a time: a loop
// the compiler vectorises. `kSwapBytes` when the image's byte order is not the host's.
template <bool kSwapBytes>
void FillRows(XImage* image, const std::uint32_t* argb, unsigned red, unsigned green,
              unsigned blue) {
  const auto width = static_cast<std::size_t>(image->width);
  for (int y = 0; y < image->height; ++y) {
    const std::uint32_t* __restrict from = argb + static_cast<std::size_t>(y) * width;
    char* __restrict row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t colour = from[x];
      std::uint32_t pixel = ((colour >> 16) & 0xff) << red | ((colour >> 8) & 0xff) << green |
                            (colour & 0xff) << blue;
      if constexpr (kSwapBytes) pixel = __builtin_bswap32(pixel);
      std::memcpy(row + x * 4, &pixel, 4);
    }
  }
}

}  // namespace

void FillImage(XImage* image, const std::uint32_t* argb) {
  const int red = ByteChannelShift(image->red_mask);
  const int green = ByteChannelShift(image->green_mask);
  const int blue = ByteChannelShift(image->blue_mask);
  // The layout of nearly every screen, 32-bit pixels with a byte for each channel, is written
  // a row at a time: pixel by pixel through Xlib it takes most of the setter's time for a
  // large tile.
  if (image->format != ZPixmap || image->bits_per_pixel != 32 || red < 0 || green < 0 || blue < 0) {
    FillPixelByPixel(image, argb);
    return;
  }
  const auto fill_rows = image->byte_order == HostByteOrder() ? FillRows<false> : FillRows<true>;
  fill_rows(image, argb, static_cast<unsigned>(red), static_cast<unsigned>(green),
            static_cast<unsigned>(blue));
}

}  // namespace platform
