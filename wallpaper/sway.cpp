// sway: swaymsg hands the picture to the compositor, which draws it itself.
#include <cstring>
#include <string>

#include "system/ascii.h"
#include "wallpaper/backends.h"
#include "wallpaper/run.h"

namespace platform {
namespace {

// sway hands the path of an "output ... bg" command to its command parser and then to a
// shell-style word expansion that also runs command substitutions. A path is passed only if
// it has no character that either of them gives a meaning to.
bool SafeForSway(const std::string& path) {
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool safe =
        byte >= 0x80 || IsAsciiLetterOrDigit(c) || std::strchr("/._+-@%:=", c) != nullptr;
    if (!safe) return false;
  }
  return !path.empty() && path[0] == '/';
}

}  // namespace

WallpaperResult SetSwayWallpaper(const std::string& picture_path) {
  if (!SafeForSway(picture_path)) {
    return {false, "sway",
            "the path " + picture_path +
                " holds characters that sway's command line would interpret; not passed to it"};
  }
  return RunSettingProgram("sway", {"swaymsg", "output", "*", "bg", picture_path, "tile"});
}

}  // namespace platform
