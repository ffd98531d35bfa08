#pragma once

// Xlib reports protocol errors through a process-wide handler whose default ends the
// process; while an ErrorTrap lives, the first error is kept for Sync to return instead.
#include <X11/Xlib.h>

#include <string>

namespace platform {

class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to handle every request so far; the first error among them, or 0.
  int Sync(Display* display);

  // Closes the connection, which waits for the server to handle every request so far; the
  // server's words for the first error among them, or "". Xlib's own last requests (it
  // frees its default GC) go to the server in one write with those still unsent.
  std::string Close(Display* display);

 private:
  XErrorHandler previous_;
};

// The server's words for an error code.
std::string ErrorText(Display* display, int code);

}  // namespace platform
