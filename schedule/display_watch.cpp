#include "schedule/display_watch.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Xlib last: its macros (Status, Bool, None) would rename what follows.
#include <X11/Xlib.h>

namespace schedule {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A connection that broke is no error here but the news we wait for: Xlib says nothing
// and returns to the caller, instead of ending the program.
int QuietIOError(Display*) { return 0; }

}  // namespace

struct DisplayWatch::XConnection {
  Display* display = nullptr;
  bool broken = false;
  ~XConnection() {
    if (display != nullptr) XCloseDisplay(display);
  }
  static void Broke(Display*, void* connection) {
    static_cast<XConnection*>(connection)->broken = true;
  }
};

DisplayWatch::DisplayWatch() = default;

DisplayWatch::~DisplayWatch() {
  if (socket_ >= 0) ::close(socket_);
}

std::string DisplayWatch::Open() {
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  if (!wayland.empty()) return OpenWayland(wayland);
  if (Variable("DISPLAY").empty()) return "no display: neither WAYLAND_DISPLAY nor DISPLAY is set";
  x_ = std::make_unique<XConnection>();
  x_->display = XOpenDisplay(nullptr);
  if (x_->display == nullptr) return "cannot open the display " + Variable("DISPLAY");
  XSetIOErrorHandler(QuietIOError);
  XSetIOErrorExitHandler(x_->display, XConnection::Broke, x_.get());
  handle_ = ConnectionNumber(x_->display);
  return "";
}

std::string DisplayWatch::OpenWayland(const std::string& name) {
  std::string path = name;
  if (path.front() != '/') {
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (runtime.empty()) return "XDG_RUNTIME_DIR is not set: no Wayland display to watch";
    path = runtime + '/' + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return "the Wayland socket's path is too long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0 ||
      ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return "cannot connect to the Wayland display " + path + ": " + std::strerror(errno);
  }
  handle_ = socket_;
  return "";
}

bool DisplayWatch::Gone() {
  char byte = 0;
  const ssize_t peeked = ::recv(handle_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked == 0) return true;
  if (peeked < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  if (x_ != nullptr) {
    // What the server sends every client, such as a change of the keyboard's mapping; or
    // its last words before it closes the connection.
    while (!x_->broken && XPending(x_->display) > 0) {
      XEvent event;
      XNextEvent(x_->display, &event);
    }
    return x_->broken;
  }
  char buffer[4096];
  return ::recv(handle_, buffer, sizeof buffer, MSG_DONTWAIT) == 0;
}

}  // namespace schedule
