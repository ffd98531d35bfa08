#pragma once

// The ways of setting the wallpaper, one function for each kind of desktop. Each one gets
// the file to show and reports what it did; WallpaperResult::backend names the backend.
#include <string>
#include <vector>

#include "wallpaper/detect.h"
#include "wallpaper/wallpaper.h"

namespace platform {

// Sets the picture at `bitmap_path` through `backend`: the plain X11 root window reads it
// directly, every other backend is pointed at a fresh PNG copy of it (CopyForDesktop).
WallpaperResult SetWallpaperWith(WallpaperBackend backend, const std::string& bitmap_path);

// GNOME, Cinnamon or MATE through GSettings, in-process. `picture_path` is absolute.
WallpaperResult SetGSettingsWallpaper(WallpaperBackend backend, const std::string& picture_path);

// Plain X11: the root window of $DISPLAY gets a background pixmap tiled with the picture.
WallpaperResult SetX11Wallpaper(const std::string& picture_path);

// Plasma: a shell script over the session bus that sets every desktop's image, tiled.
WallpaperResult SetKdeWallpaper(const std::string& picture_path);

// XFCE: every workspace of every monitor on the xfce4-desktop channel. When the channel has
// no backdrop yet, the properties are created for `monitor_names` ("monitor0" and the
// names of the screens of a running GUI when empty).
WallpaperResult SetXfceWallpaper(const std::string& picture_path,
                                 std::vector<std::string> monitor_names = {});

WallpaperResult SetLxqtWallpaper(const std::string& picture_path);

// LXDE: pcmanfm hands the picture to the pcmanfm desktop that runs on $DISPLAY. With none
// running it would become the desktop itself and never return, so then nothing is started.
WallpaperResult SetLxdeWallpaper(const std::string& picture_path);

// Whether the X display shows a window of the desktop type (the window that a desktop
// program draws the desktop in) whose class is `window_class`, or of any class when it is
// empty. A display that cannot be opened shows none.
bool DesktopWindowShown(const std::string& display_name, const std::string& window_class);
WallpaperResult SetSwayWallpaper(const std::string& picture_path);

// Starts `swaybg` for the picture and then ends the one that an earlier call started
// (remembered in $XDG_RUNTIME_DIR, so across runs of the program too).
WallpaperResult SetSwaybgWallpaper(const std::string& picture_path);

// "file://" and the path, every byte but letters, digits and "-._~/" percent-encoded.
std::string FileUri(const std::string& path);

// The Plasma shell script that sets `image_uri` on every desktop, tiled. The URI appears in
// it as a string literal in which every character but letters, digits and "/:.%_-" is
// written as a \uXXXX escape, so no character of it can end the literal.
std::string KdeWallpaperScript(const std::string& image_uri);

}  // namespace platform
