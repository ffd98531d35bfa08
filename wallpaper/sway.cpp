// sway: swaymsg hands the picture to the compositor, which draws it itself.
#include <cstring>
#include <string>
#include <vector>

#include "system/ascii.h"
#include "wallpaper/backends.h"
#include "wallpaper/run.h"

namespace platform {
namespace {

// sway hands the words of an "output ... bg" command to its command parser and then to a
// shell-style word expansion that also runs command substitutions. A word is passed only
// if it has no character that either of them gives a meaning to.
bool SafeForSway(const std::string& word) {
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    const bool safe =
        byte >= 0x80 || IsAsciiLetterOrDigit(c) || std::strchr("/._+-@%:=", c) != nullptr;
    if (!safe) return false;
  }
  return !word.empty();
}

// Why a word is not passed to sway.
std::string Misread(const std::string& what) {
  return what + " holds characters that sway's command line would interpret; not passed to it";
}

// A path that sway takes as we mean it: absolute (sway would resolve a relative one from its
// own folder) and safe.
std::string PathProblem(const std::string& path) {
  if (SafeForSway(path) && path[0] == '/') return "";
  return Misread("the path " + path);
}

}  // namespace

WallpaperResult SetSwayWallpaper(const std::string& picture_path,
                                 const std::vector<MonitorPicture>& outputs) {
  if (outputs.empty()) {
    if (const std::string problem = PathProblem(picture_path); !problem.empty()) {
      return {false, "sway", problem};
    }
    return RunSettingProgram("sway", {"swaymsg", "output", "*", "bg", picture_path, "tile"});
  }
  // Every word is checked before the first output is set, so that a bad one changes nothing.
  for (const MonitorPicture& output : outputs) {
    // swaymsg would take a word that starts with '-' for an option of its own.
    if (!SafeForSway(output.monitor) || output.monitor[0] == '-') {
      return {false, "sway", Misread("the output name " + output.monitor)};
    }
    if (const std::string problem = PathProblem(output.picture); !problem.empty()) {
      return {false, "sway", problem};
    }
  }
  for (const MonitorPicture& output : outputs) {
    const WallpaperResult result = RunSettingProgram(
        "sway", {"swaymsg", "output", output.monitor, "bg", output.picture, "tile"});
    if (!result.ok) return result;
  }
  return {true, "sway", ""};
}

}  // namespace platform
