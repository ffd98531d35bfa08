#include "toolkit/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system/descriptor.h"
#include "toolkit/bitmap_check.h"

namespace platform {
namespace {

// The largest bitmap file taken in: a 16384 x 16384 picture at 32 bits, plus headers.
constexpr off_t kMaxBitmapFileSize = off_t{1024} * 1024 * 1024 + 4096;

}  // namespace

QImage LoadBitmapPicture(const std::string& path) {
  // Opening does not wait for a writer: a FIFO in the bitmap's place fails the regular-file
  // check below instead of holding the windows.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) throw EFOpenError(path);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) throw EFOpenError(path);
  if (info.st_size > kMaxBitmapFileSize) throw EInvalidGraphic(path);

  // Read what is there now, whole; a file that grows meanwhile is read as it stood.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError(path);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
    if (bytes.size() > static_cast<std::size_t>(kMaxBitmapFileSize)) throw EInvalidGraphic(path);
  }
  if (bytes.empty()) return QImage();
  if (!IsLoadableBitmap(bytes.data(), bytes.size())) throw EInvalidGraphic(path);
  QImage image;
  if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"))
    throw EInvalidGraphic(path);
  return image;
}

}  // namespace platform
