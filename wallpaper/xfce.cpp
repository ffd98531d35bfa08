// XFCE: xfdesktop draws the backdrop that the xfce4-desktop channel of xfconf names.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "wallpaper/backends.h"
#include "wallpaper/run.h"

namespace platform {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "/backdrop/screen0/monitor<name>/workspace<n>/last-image"
bool IsLastImageProperty(const std::string& property) {
  const std::string head = "/backdrop/screen0/monitor";
  const std::string tail = "/last-image";
  if (property.compare(0, head.size(), head) != 0 || !EndsWith(property, tail)) return false;
  const std::string middle =
      property.substr(head.size(), property.size() - head.size() - tail.size());
  const auto slash = middle.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string workspace = middle.substr(slash + 1);
  if (workspace.compare(0, 9, "workspace") != 0 || workspace.size() == 9) return false;
  return workspace.find_first_not_of("0123456789", 9) == std::string::npos;
}

}  // namespace

WallpaperResult SetXfceWallpaper(const std::string& picture_path,
                                 const std::vector<Monitor>& monitors) {
  const ProgramOutcome listed =
      RunProgram({"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-l"});
  if (listed.kind == ProgramOutcome::Kind::kNotFound ||
      listed.kind == ProgramOutcome::Kind::kCannotStart) {
    return {false, "xfce", DescribeFailure("xfconf-query", listed)};
  }
  std::vector<std::string> properties;
  if (listed.Succeeded()) {
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
      if (IsLastImageProperty(line)) properties.push_back(line);
    }
  }
  // A desktop that has never shown a backdrop has no properties yet (and the listing fails):
  // they are created for the first workspace of the monitors we know of.
  if (properties.empty()) {
    std::vector<std::string> names = {"0"};
    for (const Monitor& monitor : monitors) {
      if (std::find(names.begin(), names.end(), monitor.name) == names.end()) {
        names.push_back(monitor.name);
      }
    }
    for (const std::string& name : names) {
      if (name.empty() || name.find('/') != std::string::npos) continue;
      properties.push_back("/backdrop/screen0/monitor" + name + "/workspace0/last-image");
    }
  }
  for (const std::string& property : properties) {
    const std::string style =
        property.substr(0, property.size() - std::strlen("last-image")) + "image-style";
    // The style first, so that the desktop draws the new picture tiled straight away.
    WallpaperResult result = RunSettingProgram(
        "xfce", {"xfconf-query", "-c", "xfce4-desktop", "-p", style, "-n", "-t", "int", "-s", "2"});
    if (result.ok) {
      result = RunSettingProgram("xfce", {"xfconf-query", "-c", "xfce4-desktop", "-p", property,
                                          "-n", "-t", "string", "-s", picture_path});
    }
    if (!result.ok) return result;
  }
  return {true, "xfce", ""};
}

}  // namespace platform
