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

// The backdrop properties that the channel holds now, as xfconf-query lists them; a channel
// that has none yet fails the listing, which then holds none.
WallpaperResult ListLastImageProperties(std::vector<std::string>& properties) {
  const ProgramOutcome listed =
      RunProgram({"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-l"});
  if (listed.kind == ProgramOutcome::Kind::kNotFound ||
      listed.kind == ProgramOutcome::Kind::kCannotStart) {
    return {false, "xfce", DescribeFailure("xfconf-query", listed)};
  }
  if (listed.Succeeded()) {
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
      if (IsLastImageProperty(line)) properties.push_back(line);
    }
  }
  return {true, "xfce", ""};
}

std::string MonitorPrefix(const std::string& name) { return "/backdrop/screen0/monitor" + name; }

// A monitor name that can stand in a property name as one part of it.
bool UsableMonitorName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos;
}

WallpaperResult SetLastImages(const std::vector<std::string>& properties,
                              const std::string& picture_path) {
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

}  // namespace

WallpaperResult SetXfceWallpaper(const std::string& picture_path,
                                 const std::vector<Monitor>& monitors) {
  std::vector<std::string> properties;
  if (WallpaperResult listed = ListLastImageProperties(properties); !listed.ok) return listed;
  // A desktop that has never shown a backdrop has no properties yet: they are created for
  // the first workspace of the monitors we know of.
  if (properties.empty()) {
    std::vector<std::string> names = {"0"};
    for (const Monitor& monitor : monitors) {
      if (std::find(names.begin(), names.end(), monitor.name) == names.end()) {
        names.push_back(monitor.name);
      }
    }
    for (const std::string& name : names) {
      if (!UsableMonitorName(name)) continue;
      properties.push_back(MonitorPrefix(name) + "/workspace0/last-image");
    }
  }
  return SetLastImages(properties, picture_path);
}

WallpaperResult SetXfceMonitorWallpapers(const std::vector<MonitorPicture>& monitor_pictures) {
  for (const MonitorPicture& monitor : monitor_pictures) {
    if (!UsableMonitorName(monitor.monitor)) {
      return {false, "xfce",
              "the monitor name \"" + monitor.monitor + "\" cannot be part of an xfconf property"};
    }
  }
  std::vector<std::string> properties;
  if (WallpaperResult listed = ListLastImageProperties(properties); !listed.ok) return listed;
  for (const MonitorPicture& monitor : monitor_pictures) {
    const std::string prefix = MonitorPrefix(monitor.monitor) + "/";
    std::vector<std::string> own;
    for (const std::string& property : properties) {
      if (property.compare(0, prefix.size(), prefix) == 0) own.push_back(property);
    }
    if (own.empty()) own.push_back(prefix + "workspace0/last-image");
    if (WallpaperResult result = SetLastImages(own, monitor.picture); !result.ok) return result;
  }
  return {true, "xfce", ""};
}

}  // namespace platform
