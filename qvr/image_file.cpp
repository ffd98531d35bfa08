#include "qvr/image_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qvr {
namespace {

void Put16(FileBytes& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(FileBytes& out, std::size_t at, std::uint32_t value) {
  Put16(out, at, value & 0xffff);
  Put16(out, at + 2, value >> 16);
}

FileError SystemError(const std::string& what, const std::string& path, int error_number) {
  return FileError("cannot " + what + " " + path + ": " + std::strerror(error_number));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

}  // namespace

FileBytes EncodeBmp(const Image& image) {
  constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
  const std::size_t row_bytes = (std::size_t(image.width) * 3 + 3) & ~std::size_t(3);
  const std::size_t pixel_bytes = row_bytes * image.height;
  // Left uninitialised: every byte is written below, the headers' and the rows' padding too.
  FileBytes out(kFileHeader + kInfoHeader + pixel_bytes);
  std::fill_n(out.data(), kFileHeader + kInfoHeader, std::uint8_t{0});
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<std::uint32_t>(out.size()));
  Put32(out, 10, kFileHeader + kInfoHeader);
  Put32(out, 14, kInfoHeader);
  Put32(out, 18, static_cast<std::uint32_t>(image.width));
  Put32(out, 22, static_cast<std::uint32_t>(image.height));  // positive: bottom-up rows
  Put16(out, 26, 1);                                         // planes
  Put16(out, 28, 24);                                        // bits a pixel
  Put32(out, 30, 0);                                         // no compression
  Put32(out, 34, static_cast<std::uint32_t>(pixel_bytes));
  Put32(out, 38, 2835);  // 72 dots an inch
  Put32(out, 42, 2835);
  std::uint8_t* pixels = out.data() + kFileHeader + kInfoHeader;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.rgb.data() + std::size_t(image.height - 1 - y) * image.width * 3;
    std::uint8_t* row = pixels + std::size_t(y) * row_bytes;
    for (int x = 0; x < image.width; ++x) {
      row[3 * x] = in[3 * x + 2];  // blue, green, red
      row[3 * x + 1] = in[3 * x + 1];
      row[3 * x + 2] = in[3 * x];
    }
    std::fill(row + std::size_t(image.width) * 3, row + row_bytes, std::uint8_t{0});
  }
  return out;
}

FileBytes EncodePng(const Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  const png_int_32 stride = image.width * 3;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), stride, nullptr)) {
    throw FileError(std::string("cannot encode PNG: ") + png.message);
  }
  FileBytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgb.data(), stride, nullptr)) {
    throw FileError(std::string("cannot encode PNG: ") + png.message);
  }
  out.resize(size);
  return out;
}

void WriteFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  std::string temp = FolderOf(path) + ".qvr-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw SystemError("write", path, errno);
  const auto fail = [&](int error_number) {
    close(fd);
    unlink(temp.c_str());
    return SystemError("write", path, error_number);
  };
  // mkstemp makes the file private; give it the mode that a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) throw fail(errno);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw fail(n < 0 ? errno : ENOSPC);
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) {
    const int error_number = errno;
    unlink(temp.c_str());
    throw SystemError("write", path, error_number);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    unlink(temp.c_str());
    throw SystemError("write", path, error_number);
  }
}

std::string ReadFileLimited(const std::string& path, std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemError("read", path, errno);
  std::string data;
  char buffer[65536];
  while (data.size() <= limit) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error_number = errno;
      close(fd);
      throw SystemError("read", path, error_number);
    }
    if (n == 0) break;
    data.append(buffer,
                static_cast<std::size_t>(std::min<std::size_t>(n, limit + 1 - data.size())));
  }
  close(fd);
  return data;
}

}  // namespace qvr
