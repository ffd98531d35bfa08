#include "wallpaper/detect.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "system/descriptor.h"
#include "testing/test_support.h"

namespace platform {
namespace {

using B = WallpaperBackend;

struct Case {
  DesktopSession session;  // XDG_CURRENT_DESKTOP, XDG_SESSION_DESKTOP, DESKTOP_SESSION,
                           // WAYLAND_DISPLAY, DISPLAY, SWAYSOCK, I3SOCK,
                           // HYPRLAND_INSTANCE_SIGNATURE
  B backend;
};

TEST(WallpaperDetect, ChoosesTheBackendFromTheSessionStrings) {
  const std::string sock = "/run/user/1000/sway-ipc.1000.42.sock";
  const std::string i3sock = "/run/user/1000/i3/ipc-socket.42";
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
      // Variables that name different desktops: XDG_CURRENT_DESKTOP, then
      // XDG_SESSION_DESKTOP, then DESKTOP_SESSION, then the compositors' own signs.
      {{"GNOME", "KDE", "xfce", "wayland-0", ":0"}, B::kGnome},
      {{"", "KDE", "xfce", "", ":0"}, B::kKde},
      {{"GNOME", "", "", "wayland-1", "", sock}, B::kGnome},
      {{"", "", "", "wayland-1", "", sock, "", "hypr_sig"}, B::kSway},
      // sway started from a console names no desktop, only its socket (and I3SOCK too).
      {{"", "", "", "wayland-1", "", sock}, B::kSway},
      {{"", "", "", "wayland-1", ":0", sock, sock}, B::kSway},
      {{"", "", "", "", "", sock}, B::kSway},
      {{"Weston", "", "", "wayland-1", "", sock}, B::kSway},
      // Hyprland names itself only by its instance; swaybg needs its Wayland display.
      {{"", "", "", "wayland-1", "", "", "", "hypr_sig"}, B::kSwaybg},
      {{"", "", "", "", "", "", "", "hypr_sig"}, B::kNone},
      // i3 draws on X11, also under a WAYLAND_DISPLAY inherited from elsewhere.
      {{"", "", "", "wayland-0", ":0", "", i3sock}, B::kX11},
      {{"", "", "", "wayland-0", "", "", i3sock}, B::kNone},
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
            "neither DISPLAY nor WAYLAND_DISPLAY is set");
}

// A Unix socket at `path` that listens until the object is destroyed.
class Listener {
 public:
  explicit Listener(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_.Get(), 4), 0);
  }
  void Close() { fd_.Reset(); }

 private:
  Descriptor fd_;
};

TEST(WallpaperDetect, OnlyASocketThatAnswersIsTakenAsTheCompositors) {
  test_support::TempDir folder;
  const std::string live = folder.Path() + "sway-ipc.sock";
  const std::string stale = folder.Path() + "i3-ipc.sock";
  const std::string plain = folder.Path() + "file";
  Listener listener(live);
  Listener gone(stale);
  gone.Close();  // the file stays behind, as after a crash
  test_support::WriteFile(plain, "");
  EXPECT_TRUE(SocketAnswers(live));
  EXPECT_FALSE(SocketAnswers(stale));
  EXPECT_FALSE(SocketAnswers(plain));
  EXPECT_FALSE(SocketAnswers(folder.Path() + "missing"));
  EXPECT_FALSE(SocketAnswers(""));

  const test_support::SavedEnvironment environment;
  setenv("SWAYSOCK", live.c_str(), 1);
  setenv("I3SOCK", stale.c_str(), 1);
  DesktopSession session = SessionFromEnvironment();
  EXPECT_EQ(session.sway_socket, live);
  EXPECT_EQ(session.i3_socket, "");
  setenv("SWAYSOCK", plain.c_str(), 1);
  setenv("I3SOCK", live.c_str(), 1);
  session = SessionFromEnvironment();
  EXPECT_EQ(session.sway_socket, "");
  EXPECT_EQ(session.i3_socket, live);
}

}  // namespace
}  // namespace platform
