// The preview's bitmap header check over any bytes. Whatever it lets through is decoded
// from a heap copy of exactly the input's size, so that a read past the end of the file
// is caught by AddressSanitizer.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "toolkit/bitmap_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!platform::IsLoadableBitmap(data, size)) return 0;
  const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
  std::memcpy(copy.get(), data, size);
  QImage image;
  if (image.loadFromData(copy.get(), static_cast<int>(size), "BMP")) {
    // Touch every pixel, so that a picture made from missing bytes would show here.
    volatile unsigned sum = 0;
    for (int y = 0; y < image.height(); ++y) {
      const uchar* line = image.constScanLine(y);
      for (qsizetype x = 0; x < image.bytesPerLine(); ++x) sum = sum + line[x];
    }
  }
  return 0;
}
