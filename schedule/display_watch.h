#pragma once

// The session's display, watched for its going away: a connection to the Wayland
// compositor or the X server that reads as closed once the display is gone. No Qt.
#include <memory>
#include <string>

namespace schedule {

class DisplayWatch {
 public:
  DisplayWatch();
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // Connects to the compositor's socket ($WAYLAND_DISPLAY), else to the X server
  // ($DISPLAY). Why not, as one phrase, or "".
  std::string Open();

  // What to wait on: it turns readable when the display has something to say or is gone.
  int Handle() const { return handle_; }

  // Called when the handle has turned readable: whether the display is gone. Anything
  // the display sent meanwhile is read and dropped.
  bool Gone();

 private:
  std::string OpenWayland(const std::string& name);

  struct XConnection;
  std::unique_ptr<XConnection> x_;
  int socket_ = -1;
  int handle_ = -1;
};

}  // namespace schedule
