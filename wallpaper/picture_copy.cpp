#include "wallpaper/picture_copy.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "system/ascii.h"
#include "system/atomic_file.h"
#include "system/whole_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::atomic<unsigned long long> copy_counter{0};

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 19 && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// A desktop backend's short name, as copies are named after it: lower-case letters and
// digits.
bool IsBackendName(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return IsAsciiDigit(c) || (IsAsciiLetter(c) && !IsAsciiUpper(c));
  });
}

// One copy as its file name tells it: "<stem>-<backend>-<time>-<counter>.png", or
// "<stem>-<time>-<counter>.png" as earlier versions named them (backend "").
struct CopyName {
  std::string backend;
  std::pair<unsigned long long, unsigned long long> order;  // time, counter
};

bool ParseCopyName(const std::string& name, const std::string& stem, CopyName& parsed) {
  const std::string prefix = stem + "-";
  const std::string suffix = ".png";
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  parsed.backend.clear();
  const auto first_dash = middle.find('-');
  if (first_dash == std::string::npos) return false;
  if (middle.find('-', first_dash + 1) != std::string::npos) {
    parsed.backend = middle.substr(0, first_dash);
    if (!IsBackendName(parsed.backend)) return false;
    middle.erase(0, first_dash + 1);
  }
  const auto dash = middle.find('-');
  const std::string time = middle.substr(0, dash);
  const std::string counter = middle.substr(dash + 1);
  if (!AllDigits(time) || !AllDigits(counter)) return false;
  parsed.order = {std::stoull(time), std::stoull(counter)};
  return true;
}

// Deletes the copies in `folder` that no desktop can still be showing. Each desktop names
// the copy it was given last, and one used earlier (in another session) still does, so
// the newest copy of every backend stays besides `keep`: for the backend just given `keep`
// that is the one before it, from which it may still be fading.
void PruneCopies(const fs::path& folder, const std::string& stem, const std::string& keep) {
  using Order = std::pair<unsigned long long, unsigned long long>;
  std::map<std::string, std::vector<std::pair<Order, fs::path>>> by_backend;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    CopyName parsed;
    if (name == keep || !ParseCopyName(name, stem, parsed)) continue;
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    by_backend[parsed.backend].emplace_back(parsed.order, it->path());
  }
  for (auto& [backend, copies] : by_backend) {
    std::sort(copies.begin(), copies.end());
    copies.pop_back();
    for (const auto& copy : copies) fs::remove(copy.second, error);
  }
}

// The largest picture file taken in: a 16384 x 16384 bitmap at 32 bits, plus headers.
constexpr std::size_t kMaxPictureFileSize = std::size_t{1024} * 1024 * 1024 + 4096;

// Reads the picture through the system's own file name, bytes as they stand: a home
// folder whose name is not UTF-8 has no name that Qt's file classes could open.
QImage ReadPicture(const std::string& path, std::string& reason) {
  const WholeFile file = ReadWholeFile(path, kMaxPictureFileSize, FileKinds::kRegularOnly);
  QImage image;
  switch (file.status) {
    case WholeFile::Status::kRead:
      if (!image.loadFromData(reinterpret_cast<const uchar*>(file.bytes.data()),
                              static_cast<int>(file.bytes.size()))) {
        reason = "cannot read the picture " + path + ": not a picture that can be decoded";
      }
      return image;
    case WholeFile::Status::kMissing:
    case WholeFile::Status::kFailed:
      reason = "cannot read the picture " + path + ": " + std::strerror(file.error_number);
      return image;
    case WholeFile::Status::kNotRegular:
      reason = "cannot read the picture " + path + ": not a regular file";
      return image;
    case WholeFile::Status::kTooLarge:
      reason = "cannot read the picture " + path + ": larger than " +
               std::to_string(kMaxPictureFileSize) + " bytes";
      return image;
  }
  return image;
}

}  // namespace

Picture LoadPicture(const std::string& path) {
  Picture picture;
  QImage image = ReadPicture(path, picture.reason);
  if (image.isNull()) return picture;
  image = image.convertToFormat(QImage::Format_ARGB32);
  picture.width = image.width();
  picture.height = image.height();
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
  }
  picture.ok = true;
  return picture;
}

namespace {

// Writes `image` as a new PNG copy "<stem>-<backend>-<time>-<counter>.png" in `folder`,
// then deletes the copies there that no desktop can still be showing.
PictureCopy WriteCopy(const QImage& image, const fs::path& folder, const std::string& stem,
                      const std::string& backend) {
  PictureCopy copy;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::error_code error;
  fs::path target;
  std::string name;
  do {
    name = stem + "-" + backend + "-" + std::to_string(now) + "-" + std::to_string(++copy_counter) +
           ".png";
    target = folder / name;
  } while (fs::exists(fs::symlink_status(target, error)));

  // Quality 80 is zlib's fastest level: a 4K tile takes 0.4 s in place of 1.7 s at the
  // default, for a file a third bigger.
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", 80)) {
    copy.reason = "cannot write the wallpaper copy " + target.string() + ": the PNG encoder failed";
    return copy;
  }
  // Written in one step, so that no desktop ever sees half a file. The copies share one
  // temporary name, so that each write also removes what an interrupted one left.
  const ReplaceResult written = ReplaceFileAtomically(
      target.string(), std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
      Durability::kWhenTheSystemFlushes, Links::kReplaceLink, stem + ".png");
  if (!written.ok) {
    copy.reason = "cannot write the wallpaper copy " + target.string() + ": " + written.reason;
    return copy;
  }
  PruneCopies(folder, stem, name);
  copy.ok = true;
  copy.path = target.string();
  return copy;
}

}  // namespace

namespace {

// Where the copies of a file at `named_as` for `backend` go, or why none can be named.
bool CopyPlace(const std::string& named_as, const std::string& backend, fs::path& source,
               std::string& reason) {
  if (!IsBackendName(backend)) {
    reason = "no wallpaper copy can be named after the backend \"" + backend + "\"";
    return false;
  }
  std::error_code error;
  source = fs::absolute(fs::path(named_as), error);
  if (error) {
    reason = "cannot resolve the path " + named_as + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace

PictureCopy CopyForDesktop(const std::string& bitmap_path, const std::string& backend) {
  PictureCopy copy;
  fs::path source;
  if (!CopyPlace(bitmap_path, backend, source, copy.reason)) return copy;
  const QImage image = ReadPicture(bitmap_path, copy.reason);
  if (image.isNull()) return copy;
  return WriteCopy(image, source.parent_path(), source.stem().string(), backend);
}

PictureCopy CopyPixelsForDesktop(int width, int height, const std::uint32_t* pixels,
                                 const std::string& named_as, const std::string& backend) {
  PictureCopy copy;
  fs::path source;
  if (!CopyPlace(named_as, backend, source, copy.reason)) return copy;
  const QImage image(reinterpret_cast<const uchar*>(pixels), width, height,
                     static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
  return WriteCopy(image, source.parent_path(), source.stem().string(), backend);
}

}  // namespace platform
