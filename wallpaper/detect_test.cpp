#include "wallpaper/detect.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using B = WallpaperBackend;

struct Case {
  DesktopSession session;  // XDG_CURRENT_DESKTOP, XDG_SESSION_DESKTOP, DESKTOP_SESSION,
                           // WAYLAND_DISPLAY, DISPLAY
  B backend;
};

TEST(WallpaperDetect, ChoosesTheBackendFromTheSessionStrings) {
  const Case kCases[] = {
      {{"GNOME", "", "", "wayland-0", ""}, B::kGnome},
      {{"ubuntu:GNOME", "ubuntu", "ubuntu", "wayland-0", ":0"}, B::kGnome},
      {{"GNOME-Classic:GNOME", "", "", "", ":0"}, B::kGnome},
      {{"Unity:Unity7:ubuntu", "", "", "", ":0"}, B::kGnome},
      {{"Budgie:GNOME", "", "", "", ":0"}, B::kGnome},
      {{"Pantheon", "", "", "", ":0"}, B::kGnome},
      {{"X-Cinnamon", "cinnamon", "cinnamon", "", ":0"}, B::kCinnamon},
      {{"MATE", "", "", "", ":0"}, B::kMate},
      {{"KDE", "KDE", "plasma", "wayland-0", ":1"}, B::kKde},
      {{"XFCE", "", "", "", ":0"}, B::kXfce},
      {{"LXQt", "", "", "", ":0"}, B::kLxqt},
      {{"LXDE", "", "", "", ":0"}, B::kLxde},
      {{"sway", "", "", "wayland-1", ""}, B::kSway},
      {{"river", "", "", "wayland-1", ""}, B::kSwaybg},
      {{"Hyprland", "", "", "wayland-1", ""}, B::kSwaybg},
      {{"labwc:wlroots", "", "", "wayland-0", ""}, B::kSwaybg},
      // Case does not matter, and the first name we know wins.
      {{"xfce", "", "", "", ":0"}, B::kXfce},
      {{"Foo:KDE:GNOME", "", "", "", ":0"}, B::kKde},
      // An empty or unknown XDG_CURRENT_DESKTOP defers to the session names.
      {{"", "gnome-xorg", "", "", ":0"}, B::kGnome},
      {{"Unknown", "mate", "", "", ":0"}, B::kMate},
      {{"", "", "/usr/share/xsessions/plasma", "", ":0"}, B::kKde},
      {{"", "", "xfce", "", ":0"}, B::kXfce},
      {{"", "", "plasmawayland", "wayland-0", ""}, B::kKde},
      // Nothing known: the X11 root window, if there is an X display without Wayland.
      {{"i3", "i3", "i3", "", ":0"}, B::kX11},
      {{"", "", "", "", ":5"}, B::kX11},
      {{"", "", "", "wayland-0", ":0"}, B::kNone},
      {{"Weston", "", "", "wayland-0", ""}, B::kNone},
      {{"", "", "", "", ""}, B::kNone},
      {{":", "", "", "", ""}, B::kNone},
  };
  for (const Case& c : kCases) {
    const BackendChoice choice = ChooseWallpaperBackend(c.session);
    EXPECT_EQ(choice.backend, c.backend)
        << "XDG_CURRENT_DESKTOP=" << c.session.current_desktop
        << " XDG_SESSION_DESKTOP=" << c.session.session_desktop
        << " DESKTOP_SESSION=" << c.session.desktop_session
        << " WAYLAND_DISPLAY=" << c.session.wayland_display << " DISPLAY=" << c.session.display
        << " chose " << BackendName(choice.backend);
    EXPECT_EQ(choice.reason.empty(), c.backend != B::kNone) << choice.reason;
  }
}

TEST(WallpaperDetect, ReasonNamesWhatIsMissing) {
  EXPECT_EQ(ChooseWallpaperBackend({"Weston", "", "", "wayland-0", ""}).reason,
            "unknown Wayland desktop \"Weston\"");
  EXPECT_EQ(ChooseWallpaperBackend({"", "", "", "wayland-0", ":0"}).reason,
            "unknown Wayland desktop (the session names none)");
  EXPECT_EQ(ChooseWallpaperBackend({"", "", "", "", ""}).reason,
            "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

}  // namespace
}  // namespace platform
