#pragma once

// The ways of setting the wallpaper, one function for each kind of desktop, each in a file
// of its own. Each one gets the file to show and reports what it did;
// WallpaperResult::backend names the backend.
#include <string>
#include <vector>

#include "wallpaper/detect.h"
#include "wallpaper/request.h"

namespace platform {

// How a desktop that takes one picture for all monitors lays it out.
enum class PictureLayout {
  kTiled,    // tiled over every monitor
  kSpanned,  // one picture of the whole desktop, each monitor showing its part
};

// GNOME, Cinnamon or MATE through GSettings, in-process. `picture_path` is absolute.
WallpaperResult SetGSettingsWallpaper(WallpaperBackend backend, const std::string& picture_path,
                                      PictureLayout layout = PictureLayout::kTiled);

// Plain X11: the root window of $DISPLAY gets a background pixmap tiled with the picture.
// Each monitor (as the server's RandR lists it) that has a picture of its own in
// `monitor_pictures` has its rectangle tiled with that one, from the rectangle's corner.
WallpaperResult SetX11Wallpaper(const std::string& picture_path,
                                const std::vector<MonitorPicture>& monitor_pictures = {});

// Plasma: a shell script over the session bus that sets every desktop's image, tiled.
WallpaperResult SetKdeWallpaper(const std::string& picture_path);
// The same for each of `monitors` that has a picture in `monitor_pictures`: the desktop on
// the screen at that monitor's place gets it, the other desktops are left alone.
WallpaperResult SetKdeMonitorWallpapers(const std::vector<Monitor>& monitors,
                                        const std::vector<MonitorPicture>& monitor_pictures);

// The Plasma shell script that sets `image_uri` on every desktop, tiled. The URI appears in
// it as a string literal in which every character but letters, digits and "/:.%_-" is
// written as a \uXXXX escape, so no character of it can end the literal.
std::string KdeWallpaperScript(const std::string& image_uri);
// The script for desktops by their screen's place: each of `placed` is the top-left corner
// of a screen, as the shell's screenGeometry() gives it, and the image URI for it.
struct PlacedImage {
  int x = 0;
  int y = 0;
  std::string image_uri;
};
std::string KdeMonitorWallpaperScript(const std::vector<PlacedImage>& placed);

// XFCE: every workspace of every monitor on the xfce4-desktop channel. When the channel has
// no backdrop yet, the properties are created for the first workspace of "monitor0" and of
// each of `monitors` by its name.
WallpaperResult SetXfceWallpaper(const std::string& picture_path,
                                 const std::vector<Monitor>& monitors);
// XFCE with a picture for each monitor named in `monitor_pictures`: every workspace of that
// monitor, its first one created when it has none; the other monitors are left alone.
WallpaperResult SetXfceMonitorWallpapers(const std::vector<MonitorPicture>& monitor_pictures);

// LXQt: pcmanfm-qt, which on X11 needs its desktop window shown.
WallpaperResult SetLxqtWallpaper(const std::string& picture_path);

// LXDE: pcmanfm hands the picture to the pcmanfm desktop that runs on $DISPLAY. With none
// running it would become the desktop itself and never return, so then nothing is started.
// A spanned picture is laid over all monitors (pcmanfm's mode "screen").
WallpaperResult SetLxdeWallpaper(const std::string& picture_path,
                                 PictureLayout layout = PictureLayout::kTiled);

// sway: swaymsg, for a path that sway's command line cannot misread: the picture on every
// output, or with `outputs` each named output's own picture on it, the others left alone.
WallpaperResult SetSwayWallpaper(const std::string& picture_path,
                                 const std::vector<MonitorPicture>& outputs = {});

// Starts `swaybg` for the picture and then ends the one that an earlier call started
// (remembered in $XDG_RUNTIME_DIR, so across runs of the program too). With `outputs`, each
// named output shows its own picture; it replaces the earlier swaybg, so every output that
// is to keep its picture must be among them.
WallpaperResult SetSwaybgWallpaper(const std::string& picture_path,
                                   const std::vector<MonitorPicture>& outputs = {});

}  // namespace platform
