// LXDE and LXQt: their file manager pcmanfm (pcmanfm-qt) draws the desktop and takes the
// picture from its command line.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "wallpaper/backends.h"
#include "wallpaper/desktop_window.h"
#include "wallpaper/run.h"

namespace platform {
namespace {

constexpr std::chrono::milliseconds kPcmanfmHandOver{2000};

// Why a picture given to `program` would not be shown: no desktop window of it on the
// display. Empty while one is shown.
std::string NoDesktopWindow(const std::string& display, const std::string& program) {
  if (DesktopWindowShown(display, program)) return "";
  return "no " + program + " desktop runs on the display " + display +
         " to show the wallpaper (it is started with: " + program + " --desktop)";
}

}  // namespace

WallpaperResult SetLxqtWallpaper(const std::string& picture_path) {
  // pcmanfm-qt only stores the setting and exits 0 when no desktop of it runs, so on X11
  // its desktop window must be there for the picture to be shown.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool x11_session =
      display != nullptr && display[0] != '\0' && (wayland == nullptr || wayland[0] == '\0');
  if (const std::string missing = x11_session ? NoDesktopWindow(display, "pcmanfm-qt") : "";
      !missing.empty()) {
    return {false, "lxqt", missing};
  }
  return RunSettingProgram(
      "lxqt", {"pcmanfm-qt", "--set-wallpaper", picture_path, "--wallpaper-mode", "tile"});
}

WallpaperResult SetLxdeWallpaper(const std::string& picture_path, PictureLayout layout) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    return {false, "lxde", "no X display for the pcmanfm desktop (DISPLAY is not set)"};
  }
  if (const std::string missing = NoDesktopWindow(display, "pcmanfm"); !missing.empty()) {
    return {false, "lxde", missing};
  }
  // A pcmanfm desktop of ours takes the picture at once. One that does not (it belongs to
  // another user, whose pcmanfm we cannot reach) would leave this pcmanfm running as the
  // desktop itself, so the wait is short.
  const auto limit = std::min(ProgramTimeLimit(), kPcmanfmHandOver);
  const ProgramOutcome outcome = RunProgram(
      {"pcmanfm", "--set-wallpaper=" + picture_path,
       layout == PictureLayout::kSpanned ? "--wallpaper-mode=screen" : "--wallpaper-mode=tile"},
      limit);
  if (outcome.kind == ProgramOutcome::Kind::kTimedOut) {
    return {false, "lxde",
            std::string("the pcmanfm desktop on the display ") + display +
                " did not take the wallpaper within " + DurationText(limit) +
                " (is it another user's?); pcmanfm was stopped"};
  }
  if (!outcome.Succeeded()) return {false, "lxde", DescribeFailure("pcmanfm", outcome)};
  return {true, "lxde", ""};
}

}  // namespace platform
