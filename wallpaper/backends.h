#pragma once

// The ways of setting the wallpaper, one function for each kind of desktop, each in a file
// of its own. Each one gets the file to show and reports what it did;
// WallpaperResult::backend names the backend.
#include <string>
#include <vector>

#include "wallpaper/detect.h"
#include "wallpaper/request.h"

namespace platform {

// GNOME, Cinnamon or MATE through GSettings, in-process. `picture_path` is absolute.
WallpaperResult SetGSettingsWallpaper(WallpaperBackend backend, const std::string& picture_path);

// Plain X11: the root window of $DISPLAY gets a background pixmap tiled with the picture.
WallpaperResult SetX11Wallpaper(const std::string& picture_path);

// Plasma: a shell script over the session bus that sets every desktop's image, tiled.
WallpaperResult SetKdeWallpaper(const std::string& picture_path);

// The Plasma shell script that sets `image_uri` on every desktop, tiled. The URI appears in
// it as a string literal in which every character but letters, digits and "/:.%_-" is
// written as a \uXXXX escape, so no character of it can end the literal.
std::string KdeWallpaperScript(const std::string& image_uri);

// XFCE: every workspace of every monitor on the xfce4-desktop channel. When the channel has
// no backdrop yet, the properties are created for the first workspace of "monitor0" and of
// each of `monitors` by its name.
WallpaperResult SetXfceWallpaper(const std::string& picture_path,
                                 const std::vector<Monitor>& monitors);

// LXQt: pcmanfm-qt, which on X11 needs its desktop window shown.
WallpaperResult SetLxqtWallpaper(const std::string& picture_path);

// LXDE: pcmanfm hands the picture to the pcmanfm desktop that runs on $DISPLAY. With none
// running it would become the desktop itself and never return, so then nothing is started.
WallpaperResult SetLxdeWallpaper(const std::string& picture_path);

// sway: swaymsg, for a path that sway's command line cannot misread.
WallpaperResult SetSwayWallpaper(const std::string& picture_path);

// Starts `swaybg` for the picture and then ends the one that an earlier call started
// (remembered in $XDG_RUNTIME_DIR, so across runs of the program too).
WallpaperResult SetSwaybgWallpaper(const std::string& picture_path);

}  // namespace platform
