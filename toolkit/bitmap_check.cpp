/*
 * Reads the headers of a bitmap held in memory and adds up the bytes that its tables and pixels
 * need, refusing the file as soon as a field is out of range. The size is checked before the
 * fields it must cover are read, and the dimensions are capped before they are multiplied. Nothing
 * is decoded: run-length data are judged by their declared size alone.
 */
#include "toolkit/bitmap_check.h"

namespace platform {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Larger than any screen; keeps the decoded picture within a sane amount of memory.
constexpr std::int64_t kMaxSide = 16384;

std::uint32_t U16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
// Built byte by byte from the lowest up, so neither the alignment of the data nor the machine's
// byte order matters.
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

}  // namespace

bool IsLoadableBitmap(const std::uint8_t* data, std::size_t size) {
  // The 4 extra bytes are the header's own size field at offset 14, which must be readable before
  // the header's length is known.
  if (data == nullptr || size < kFileHeaderSize + 4) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  const std::uint64_t pixel_offset = U32(data + 10);
  const std::uint32_t header_size = U32(data + 14);
  if (header_size != kCoreHeaderSize && header_size != kInfoHeaderSize) return false;
  if (size < kFileHeaderSize + header_size) return false;
  const std::uint8_t* header = data + kFileHeaderSize;

  std::int64_t width = 0, height = 0;
  std::uint32_t planes = 0, bit_count = 0, compression = kRgb, image_size = 0, colours_used = 0;
  std::uint32_t palette_entry_size = 4;
  if (header_size == kCoreHeaderSize) {
    width = U16(header + 4);
    height = U16(header + 6);
    planes = U16(header + 8);
    bit_count = U16(header + 10);
    palette_entry_size = 3;
  } else {
    width = static_cast<std::int32_t>(U32(header + 4));
    height = static_cast<std::int32_t>(U32(header + 8));
    planes = U16(header + 12);
    bit_count = U16(header + 14);
    compression = U32(header + 16);
    image_size = U32(header + 20);
    colours_used = U32(header + 32);
  }
  // A negative height marks a top-down bitmap; only uncompressed ones may be so.
  const bool top_down = height < 0;
  // In 64 bits even -2147483648 can be negated without overflow; the limit on the sides then
  // refuses it.
  if (top_down) height = -height;
  if (planes != 1 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return false;

  switch (bit_count) {
    case 1:
    case 4:
    case 8:
    case 24:
      if (compression == kBitFields) return false;
      break;
    case 16:
    case 32:
      if (compression != kRgb && compression != kBitFields) return false;
      break;
    default:
      return false;
  }
  if (compression == kRle8 && bit_count != 8) return false;
  if (compression == kRle4 && bit_count != 4) return false;
  if (compression > kBitFields || (top_down && (compression == kRle8 || compression == kRle4))) {
    return false;
  }

  // What lies between the headers and the pixels: colour masks, then the palette.
  std::uint64_t tables = compression == kBitFields ? 12 : 0;
  if (bit_count <= 8) {
    const std::uint64_t full_palette = std::uint64_t{1} << bit_count;
    if (colours_used > full_palette) return false;
    // A count of 0 stands for the full palette: at 8 bits that is 256 entries, or 1024 bytes at 4
    // bytes each.
    tables += (colours_used != 0 ? colours_used : full_palette) * palette_entry_size;
  }
  if (kFileHeaderSize + header_size + tables > size) return false;
  if (pixel_offset < kFileHeaderSize + header_size || pixel_offset > size) return false;

  std::uint64_t pixel_bytes = 0;
  if (compression == kRle8 || compression == kRle4) {
    pixel_bytes = image_size;  // run-length data: its declared size must be there
    if (pixel_bytes == 0) return false;
  } else {
    // Rows are padded to whole 4-byte units: 3 pixels at 24 bits are 72 bits, which round up to 3
    // units, or 12 bytes.
    const std::uint64_t row = ((static_cast<std::uint64_t>(width) * bit_count + 31) / 32) * 4;
    pixel_bytes = row * static_cast<std::uint64_t>(height);
  }
  // The sides are capped at 16384 and the offset and declared size come from 32-bit fields, so
  // this sum cannot wrap.
  return pixel_offset + pixel_bytes <= size;
}

}  // namespace platform
