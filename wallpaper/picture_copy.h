#pragma once

// The picture behind the wallpaper: read from the fixed bitmap file, and copied under a new
// name for the desktops that reload a picture only when its file name changes.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Pixels as 0xAARRGGBB, row after row, top row first.
struct Picture {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::string reason;  // why it could not be read, when !ok
};

Picture LoadPicture(const std::string& path);

struct PictureCopy {
  bool ok = false;
  std::string path;    // absolute path of the new PNG copy
  std::string reason;  // when !ok
};

// Writes the picture at `bitmap_path` as a PNG file beside it for the desktop backend
// `backend` (its short name, lower-case letters and digits), named after it with the
// backend, the time and a counter ("qvr_wall-<backend>-<milliseconds>-<counter>.png"), a
// name that no earlier call used. Then deletes the older copies of that file, keeping the
// new one, the newest before it, and the newest of every other backend (a desktop used
// earlier still names its own). The given file is left as it is.
PictureCopy CopyForDesktop(const std::string& bitmap_path, const std::string& backend);

// The same for a picture in memory (`width` pixels a row, as Picture's), named and kept as
// the copies of a file at `named_as` would be; no such file need exist.
PictureCopy CopyPixelsForDesktop(int width, int height, const std::uint32_t* pixels,
                                 const std::string& named_as, const std::string& backend);

}  // namespace platform
