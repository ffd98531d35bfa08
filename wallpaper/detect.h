#pragma once

// Which way of setting the wallpaper fits the running desktop session. The choice is a
// pure function of a handful of environment strings, so that it can be tested as a table.
#include <string>

namespace platform {

enum class WallpaperBackend {
  kNone,      // nothing fits: the reason says why
  kGnome,     // GNOME, Unity, Budgie, Pantheon: GSettings org.gnome.desktop.background
  kCinnamon,  // GSettings org.cinnamon.desktop.background
  kMate,      // GSettings org.mate.background
  kKde,       // Plasma shell script over D-Bus
  kXfce,      // xfconf-query on the xfce4-desktop channel
  kLxqt,      // pcmanfm-qt
  kLxde,      // pcmanfm
  kSway,      // swaymsg
  kSwaybg,    // other wlroots compositors: a swaybg process of our own
  kX11,       // plain X11: the root window's background pixmap
};

// The strings the choice is made from; an unset variable is the empty string.
struct DesktopSession {
  std::string current_desktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
  std::string session_desktop;  // XDG_SESSION_DESKTOP
  std::string desktop_session;  // DESKTOP_SESSION (sometimes a path to a session file)
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string display;          // DISPLAY
  // What some compositors and window managers leave in the environment of the programs
  // they start, in place of the desktop names above. The sockets are kept only while
  // something answers on them: one left behind by a crashed session is no sign.
  std::string sway_socket{};         // SWAYSOCK
  std::string i3_socket{};           // I3SOCK
  std::string hyprland_signature{};  // HYPRLAND_INSTANCE_SIGNATURE
};

// Reads the strings of the running process's environment.
DesktopSession SessionFromEnvironment();

// Whether `path` names a Unix socket that something listens on.
bool SocketAnswers(const std::string& path);

struct BackendChoice {
  WallpaperBackend backend = WallpaperBackend::kNone;
  std::string reason;  // why nothing fits, when backend is kNone
};

// The desktop named first in XDG_CURRENT_DESKTOP that we know, else the one named by
// XDG_SESSION_DESKTOP, else by DESKTOP_SESSION: the names are what session managers set,
// so they win over the signs below. With no name we know: sway when its socket answers,
// swaybg under Hyprland, the root window under i3 (an X11 window manager, even if a
// WAYLAND_DISPLAY was inherited from elsewhere). Otherwise an unknown desktop under
// Wayland cannot be served; under X11 it gets the root window; with no display at all
// nothing fits.
BackendChoice ChooseWallpaperBackend(const DesktopSession& session);

// The backend's short name, as WallpaperResult::backend reports it.
const char* BackendName(WallpaperBackend backend);

}  // namespace platform
