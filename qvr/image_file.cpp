#include "qvr/image_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "qvr/texture_kit.h"
#include "system/atomic_file.h"
#include "system/whole_file.h"

namespace qvr {
namespace {

void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, value & 0xffff);
  Put16(at + 2, value >> 16);
}

FileError SystemError(const std::string& what, const std::string& path, int error_number) {
  return FileError("cannot " + what + " " + path + ": " + std::strerror(error_number));
}

constexpr std::size_t kBmpHeaders = 14 + 40;

std::size_t BmpRowBytes(int width) { return (std::size_t(width) * 3 + 3) & ~std::size_t(3); }

// The bitmap's headers into `out` (kBmpHeaders bytes, every one written).
void PutBmpHeaders(int w, int h, std::uint8_t* out) {
  const std::size_t pixel_bytes = BmpRowBytes(w) * std::size_t(h);
  std::fill_n(out, kBmpHeaders, std::uint8_t{0});
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, static_cast<std::uint32_t>(kBmpHeaders + pixel_bytes));
  Put32(out + 10, kBmpHeaders);
  Put32(out + 14, 40);  // the information header
  Put32(out + 18, static_cast<std::uint32_t>(w));
  Put32(out + 22, static_cast<std::uint32_t>(h));  // positive: bottom-up rows
  Put16(out + 26, 1);                              // planes
  Put16(out + 28, 24);                             // bits a pixel
  Put32(out + 30, 0);                              // no compression
  Put32(out + 34, static_cast<std::uint32_t>(pixel_bytes));
  Put32(out + 38, 2835);  // 72 dots an inch
  Put32(out + 42, 2835);
}

// The file's rows [first, end) (bottom-up: file row r holds field row h - 1 - r) into `out`,
// padding and all, coloured in bands.
void ColorBmpRows(const Field& field, const Coloring& coloring, int first, int end, int threads,
                  std::uint8_t* out) {
  const int w = field.width, h = field.height;
  const std::size_t row_bytes = BmpRowBytes(w);
  detail::ForBands(end - first, threads, [&](int begin, int stop) {
    for (int r = begin; r < stop; ++r) {
      std::uint8_t* row = out + std::size_t(r) * row_bytes;
      coloring.RowBgr(field.Row(h - 1 - (first + r)), w, row);
      std::fill(row + std::size_t(w) * 3, row + row_bytes, std::uint8_t{0});
    }
  });
}

}  // namespace

FileBytes EncodeBmp(const Field& field, const std::array<int, 3>& color, int threads) {
  const Coloring coloring(field, color, threads);
  // Left uninitialised: every byte is written below, the headers' and the rows' padding too.
  FileBytes out(kBmpHeaders + BmpRowBytes(field.width) * std::size_t(field.height));
  PutBmpHeaders(field.width, field.height, out.data());
  ColorBmpRows(field, coloring, 0, field.height, threads, out.data() + kBmpHeaders);
  return out;
}

// The file is coloured and written a part at a time, each part about kBmpPartBytes (a 4K
// bitmap in six), coloured by all threads into one buffer that stays in the cache for the
// write: no buffer of the whole file, whose fresh pages the system would first have to clear
// (25 MB at 4K, a fifth of what a render touches).
void WriteBmpFile(const std::string& path, const Field& field, const std::array<int, 3>& color,
                  int threads) {
  constexpr std::size_t kBmpPartBytes = std::size_t(4) << 20;
  const Coloring coloring(field, color, threads);
  const std::size_t row_bytes = BmpRowBytes(field.width);
  const int part_rows =
      static_cast<int>(std::clamp<std::size_t>(kBmpPartBytes / row_bytes, 1, field.height));
  Buffer<std::uint8_t> part(kBmpHeaders + row_bytes * std::size_t(part_rows));
  int next_row = 0;
  bool headers = true;
  const platform::ReplaceResult written = platform::ReplaceFileAtomicallyInParts(
      path,
      [&]() -> std::string_view {
        if (next_row >= field.height) return {};
        std::uint8_t* out = part.data();
        if (headers) {
          PutBmpHeaders(field.width, field.height, out);
          out += kBmpHeaders;
        }
        const int end = std::min(field.height, next_row + part_rows);
        ColorBmpRows(field, coloring, next_row, end, threads, out);
        const std::size_t size = std::size_t(out - part.data()) + row_bytes * (end - next_row);
        next_row = end;
        headers = false;
        return std::string_view(reinterpret_cast<const char*>(part.data()), size);
      },
      platform::Durability::kWhenTheSystemFlushes);
  if (!written.ok) throw FileError("cannot write " + path + ": " + written.reason);
}

namespace {

void PutBig32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// A PNG chunk at `at`: its length, type and data, and the CRC of the type and data. Returns
// where the next one goes.
std::size_t PutChunk(FileBytes& out, std::size_t at, const char* type, const std::uint8_t* data,
                     std::size_t size) {
  std::uint8_t* chunk = out.data() + at;
  PutBig32(chunk, static_cast<std::uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  if (size > 0) std::memcpy(chunk + 8, data, size);
  PutBig32(chunk + 8 + size, static_cast<std::uint32_t>(crc32(0L, chunk + 4, 4 + size)));
  return at + size + 12;
}

// PNG's filter "Paeth" of a row: each byte less whichever of its neighbours to the left (a,
// one pixel back), above (b) and above left (c) is nearest to a + b - c, the first of them
// on a tie. Texture rows change smoothly in both directions, which this predicts best.
QVR_WIDE_VECTORS void FilterPaeth(const std::uint8_t* __restrict row,
                                  const std::uint8_t* __restrict above, std::size_t bytes,
                                  std::uint8_t* __restrict out) {
  // The first pixel has no left neighbours: a = c = 0 predicts b.
  for (std::size_t i = 0; i < 3 && i < bytes; ++i)
    out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
  for (std::size_t i = 3; i < bytes; ++i) {
    const int a = row[i - 3], b = above[i], c = above[i - 3];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
    out[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
}

}  // namespace

// Rows in blocks of about 256 KiB, fixed by the width alone, each filtered and compressed
// by whichever thread is free into a deflate stream that ends on a byte (a flush), so that
// the blocks' streams, one after another, are the one stream of the file, the same for any
// thread count. Deflate looks only for runs of the same byte (Z_RLE): after the Paeth filter
// a texture is mostly small differences, where this gives files as small as deflate's usual
// search at several times its speed. A block refers to no bytes of the block before it,
// which costs a little of the compression.
FileBytes EncodePng(const Field& field, const std::array<int, 3>& color, int threads) {
  constexpr std::size_t kPngBlockBytes = std::size_t(256) << 10;
  const int w = field.width, h = field.height;
  const std::size_t row_bytes = std::size_t(w) * 3;
  const int block_rows =
      static_cast<int>(std::max<std::size_t>(1, kPngBlockBytes / (row_bytes + 1)));
  const int blocks = (h + block_rows - 1) / block_rows;
  const Coloring coloring(field, color, threads);
  struct Block {
    std::vector<std::uint8_t> deflated;
    uLong adler = 0;
    std::size_t raw = 0;
    bool failed = false;
  };
  std::vector<Block> done(blocks);
  const auto compress = [&](int, int b) {
    const int begin = b * block_rows, end = std::min(h, begin + block_rows);
    Block& block = done[b];
    // Each row: its filter byte, then the row filtered against the one above it (the row
    // above the first counts as zeros).
    std::vector<std::uint8_t> raw(std::size_t(end - begin) * (row_bytes + 1));
    std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(row_bytes + 1, 0),
                                         std::vector<std::uint8_t>(row_bytes + 1, 0)};
    if (begin > 0) coloring.RowRgb(field.Row(begin - 1), w, rows[0].data());
    for (int y = begin; y < end; ++y) {
      const std::vector<std::uint8_t>& above = rows[(y - begin) & 1];
      std::vector<std::uint8_t>& row = rows[(y - begin + 1) & 1];
      coloring.RowRgb(field.Row(y), w, row.data());
      std::uint8_t* out = raw.data() + std::size_t(y - begin) * (row_bytes + 1);
      out[0] = 4;  // Paeth
      FilterPaeth(row.data(), above.data(), row_bytes, out + 1);
    }
    block.raw = raw.size();
    block.adler = adler32(adler32(0L, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
      block.failed = true;
      return;
    }
    block.deflated.resize(deflateBound(&stream, static_cast<uLong>(raw.size())) + 16);
    stream.next_in = raw.data();
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = block.deflated.data();
    stream.avail_out = static_cast<uInt>(block.deflated.size());
    const int result = deflate(&stream, b + 1 == blocks ? Z_FINISH : Z_SYNC_FLUSH);
    // A flush that filled the output to the last byte may not have ended its block.
    block.failed = result != (b + 1 == blocks ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 ||
                   stream.avail_out == 0;
    block.deflated.resize(stream.total_out);
    deflateEnd(&stream);
  };
  if (threads <= 1) {
    for (int b = 0; b < blocks; ++b) compress(0, b);
  } else {
    detail::BandPool::Get().Run(threads, blocks, compress);
  }

  // The stream's own header and, after the blocks, the check of all their bytes go in data
  // chunks of their own, so that no block's chunk waits for them.
  constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  constexpr std::uint8_t kStreamHeader[2] = {0x78, 0x5e};
  std::size_t size = sizeof kSignature + (12 + 13) + (12 + 2) + (12 + 4) + 12;
  uLong adler = adler32(0L, nullptr, 0);
  for (const Block& block : done) {
    if (block.failed) throw FileError("cannot encode PNG: the compression failed");
    size += 12 + block.deflated.size();
    adler = adler32_combine(adler, block.adler, static_cast<z_off_t>(block.raw));
  }
  FileBytes out(size);
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  std::uint8_t header[13];
  PutBig32(header, static_cast<std::uint32_t>(w));
  PutBig32(header + 4, static_cast<std::uint32_t>(h));
  header[8] = 8;   // bits a channel
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // the filters of the one method
  header[12] = 0;  // not interlaced
  std::size_t at = PutChunk(out, sizeof kSignature, "IHDR", header, sizeof header);
  at = PutChunk(out, at, "IDAT", kStreamHeader, sizeof kStreamHeader);
  for (const Block& block : done) {
    at = PutChunk(out, at, "IDAT", block.deflated.data(), block.deflated.size());
  }
  std::uint8_t check[4];
  PutBig32(check, static_cast<std::uint32_t>(adler));
  at = PutChunk(out, at, "IDAT", check, sizeof check);
  PutChunk(out, at, "IEND", nullptr, 0);
  return out;
}

void WriteFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  // Not flushed to disk: a picture lost in a crash is rendered again from its recipe, and
  // waiting for the disk would cost every run more than the whole render.
  const platform::ReplaceResult written = platform::ReplaceFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes), size),
      platform::Durability::kWhenTheSystemFlushes);
  if (!written.ok) throw FileError("cannot write " + path + ": " + written.reason);
}

std::string ReadFileLimited(const std::string& path, std::size_t limit) {
  platform::WholeFile file = platform::ReadWholeFile(path, limit, platform::FileKinds::kAny);
  if (file.status == platform::WholeFile::Status::kTooLarge)
    throw FileTooLarge(path + " is larger than " + std::to_string(limit) + " bytes");
  if (file.status != platform::WholeFile::Status::kRead) {
    throw SystemError("read", path, file.error_number);
  }
  return std::move(file.bytes);
}

}  // namespace qvr
