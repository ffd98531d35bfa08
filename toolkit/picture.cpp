#include "toolkit/picture.h"

#include <cstddef>
#include <cstdint>

#include "system/whole_file.h"
#include "toolkit/bitmap_check.h"

namespace platform {
namespace {

// The largest bitmap file taken in: a 16384 x 16384 picture at 32 bits, plus headers.
constexpr std::size_t kMaxBitmapFileSize = std::size_t{1024} * 1024 * 1024 + 4096;

}  // namespace

QImage LoadBitmapPicture(const std::string& path) {
  // Only a regular file is read, and opening it does not wait for a writer: a FIFO in the
  // bitmap's place is refused instead of holding the windows.
  const WholeFile file = ReadWholeFile(path, kMaxBitmapFileSize, FileKinds::kRegularOnly);
  if (file.status == WholeFile::Status::kTooLarge) throw EInvalidGraphic(path);
  if (file.status != WholeFile::Status::kRead) throw EFOpenError(path);
  if (file.bytes.empty()) return QImage();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  if (!IsLoadableBitmap(bytes, file.bytes.size())) throw EInvalidGraphic(path);
  QImage image;
  if (!image.loadFromData(bytes, static_cast<int>(file.bytes.size()), "BMP"))
    throw EInvalidGraphic(path);
  return image;
}

}  // namespace platform
