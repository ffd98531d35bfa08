/*
 * Turns the strings of a session's environment into one wallpaper backend, in two separate steps.
 * SessionFromEnvironment copies the variables and blanks the sway and i3 socket paths on which
 * nothing answers; ChooseWallpaperBackend then decides from that struct alone. The chooser
 * therefore takes a non-empty socket path as live, so code that fills a DesktopSession by hand has
 * to probe first. Within the choice, kNone from BackendForName means "try the next sign", not a
 * final answer.
 */
#include "wallpaper/detect.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/ascii.h"
#include "system/descriptor.h"

namespace platform {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  // compare clamps the count to the text's length, so a text shorter than the prefix is simply
  // unequal: "gno" does not start with "gnome".
  return text.compare(0, prefix.size(), prefix) == 0;
}

// One desktop name, as the session variables spell it, in lower case.
WallpaperBackend BackendForName(const std::string& raw) {
  const std::string name = AsciiLowered(raw);
  struct Entry {
    const char* name;
    bool prefix;  // also matches names that begin with it ("gnome-xorg", "plasmawayland")
    WallpaperBackend backend;
  };
  // Names here must be lower case, since only the input is lowered. The first match wins; no name
  // now fits two rows, but a new prefix row that overlaps another makes the order matter.
  static const Entry kEntries[] = {
      {"gnome", true, WallpaperBackend::kGnome},
      {"unity", false, WallpaperBackend::kGnome},
      {"ubuntu", true, WallpaperBackend::kGnome},
      {"budgie", true, WallpaperBackend::kGnome},
      {"pantheon", false, WallpaperBackend::kGnome},
      {"x-cinnamon", false, WallpaperBackend::kCinnamon},
      {"cinnamon", true, WallpaperBackend::kCinnamon},
      {"mate", false, WallpaperBackend::kMate},
      {"kde", true, WallpaperBackend::kKde},
      {"plasma", true, WallpaperBackend::kKde},
      {"xfce", true, WallpaperBackend::kXfce},
      {"lxqt", false, WallpaperBackend::kLxqt},
      {"lxde", false, WallpaperBackend::kLxde},
      {"sway", false, WallpaperBackend::kSway},
      {"river", false, WallpaperBackend::kSwaybg},
      {"wayfire", false, WallpaperBackend::kSwaybg},
      {"labwc", false, WallpaperBackend::kSwaybg},
      {"hyprland", false, WallpaperBackend::kSwaybg},
      {"dwl", false, WallpaperBackend::kSwaybg},
      {"hikari", false, WallpaperBackend::kSwaybg},
  };
  if (name.empty()) return WallpaperBackend::kNone;
  for (const Entry& entry : kEntries) {
    if (name == entry.name || (entry.prefix && StartsWith(name, entry.name))) {
      return entry.backend;
    }
  }
  return WallpaperBackend::kNone;
}

std::vector<std::string> SplitColons(const std::string& list) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  // With <=, an empty list or one that ends in a colon still gives a last, empty part: ":" yields
  // two empty parts, which BackendForName turns into kNone.
  while (start <= list.size()) {
    const auto end = list.find(':', start);
    parts.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  // "/usr/share/xsessions/plasma" becomes "plasma"; a path that ends in a slash becomes empty and
  // so matches no desktop.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from a null pointer, which getenv returns for an unset
  // variable.
  return value != nullptr ? value : "";
}

}  // namespace

DesktopSession SessionFromEnvironment() {
  DesktopSession session;
  session.current_desktop = Variable("XDG_CURRENT_DESKTOP");
  session.session_desktop = Variable("XDG_SESSION_DESKTOP");
  session.desktop_session = Variable("DESKTOP_SESSION");
  session.wayland_display = Variable("WAYLAND_DISPLAY");
  session.display = Variable("DISPLAY");
  session.sway_socket = Variable("SWAYSOCK");
  if (!SocketAnswers(session.sway_socket)) session.sway_socket.clear();
  session.i3_socket = Variable("I3SOCK");
  if (!SocketAnswers(session.i3_socket)) session.i3_socket.clear();
  session.hyprland_signature = Variable("HYPRLAND_INSTANCE_SIGNATURE");
  return session;
}

bool SocketAnswers(const std::string& path) {
  sockaddr_un address{};
  // The path must leave room for its terminating zero, which the zeroed address supplies because
  // memcpy copies only the characters.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Non-blocking, so that a listener with a full backlog gives EAGAIN at once instead of stalling
  // the caller.
  const Descriptor socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket_fd.Get() < 0) return false;
  const int connected =
      connect(socket_fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A full backlog still means that a listener is there.
  return connected == 0 || errno == EAGAIN;
}

BackendChoice ChooseWallpaperBackend(const DesktopSession& session) {
  for (const std::string& name : SplitColons(session.current_desktop)) {
    const WallpaperBackend backend = BackendForName(name);
    if (backend != WallpaperBackend::kNone) return {backend, ""};
  }
  // Only DESKTOP_SESSION can be a path, so only it is cut down to its last component.
  for (const std::string& name : {session.session_desktop, BaseName(session.desktop_session)}) {
    const WallpaperBackend backend = BackendForName(name);
    if (backend != WallpaperBackend::kNone) return {backend, ""};
  }

  // Tested before i3 because sway can set I3SOCK as well.
  if (!session.sway_socket.empty()) return {WallpaperBackend::kSway, ""};
  if (!session.hyprland_signature.empty() && !session.wayland_display.empty()) {
    return {WallpaperBackend::kSwaybg, ""};
  }
  // Has to precede the Wayland test below, which would answer kNone for i3 with an inherited
  // WAYLAND_DISPLAY. Without a DISPLAY, i3 falls through to that test.
  if (!session.i3_socket.empty() && !session.display.empty()) return {WallpaperBackend::kX11, ""};

  // Used only in the message, so it keeps the session's own spelling and the whole colon-separated
  // list.
  std::string named = session.current_desktop;
  if (named.empty()) named = session.session_desktop;
  if (named.empty()) named = session.desktop_session;
  // Comes before the DISPLAY test: an unknown desktop with both variables set gets kNone, not the
  // root window.
  if (!session.wayland_display.empty()) {
    return {WallpaperBackend::kNone, named.empty()
                                         ? "unknown Wayland desktop (the session names none)"
                                         : "unknown Wayland desktop \"" + named + "\""};
  }
  if (!session.display.empty()) return {WallpaperBackend::kX11, ""};
  return {WallpaperBackend::kNone, "neither DISPLAY nor WAYLAND_DISPLAY is set"};
}

const char* BackendName(WallpaperBackend backend) {
  // Without a default label, compilers can warn when a new backend has no case here. The results
  // are string literals, so callers never free them.
  switch (backend) {
    case WallpaperBackend::kGnome:
      return "gnome";
    case WallpaperBackend::kCinnamon:
      return "cinnamon";
    case WallpaperBackend::kMate:
      return "mate";
    case WallpaperBackend::kKde:
      return "kde";
    case WallpaperBackend::kXfce:
      return "xfce";
    case WallpaperBackend::kLxqt:
      return "lxqt";
    case WallpaperBackend::kLxde:
      return "lxde";
    case WallpaperBackend::kSway:
      return "sway";
    case WallpaperBackend::kSwaybg:
      return "swaybg";
    case WallpaperBackend::kX11:
      return "x11";
    case WallpaperBackend::kNone:
      break;
  }
  return "none";
}

}  // namespace platform
