/*
 * Keeps the first X protocol error in variables shared by the whole process, since an Xlib error
 * handler gets no context argument; traps that overlap would therefore take each other's errors.
 */
#include "wallpaper/x11_error_trap.h"

#include <utility>

namespace platform {
namespace {

int trapped_error = 0;
std::string trapped_text;

int TrapError(Display* display, XErrorEvent* event) {
  if (trapped_error == 0) {
    trapped_error = event->error_code;
    // Fetched now because Close hands the words out after the display is gone.
    trapped_text = ErrorText(display, event->error_code);
  }
  return 0;
}

}  // namespace

ErrorTrap::ErrorTrap() : previous_(XSetErrorHandler(TrapError)) { trapped_error = 0; }

ErrorTrap::~ErrorTrap() { XSetErrorHandler(previous_); }

int ErrorTrap::Sync(Display* display) {
  XSync(display, False);
  const int error = trapped_error;
  trapped_error = 0;
  return error;
}

std::string ErrorTrap::Close(Display* display) {
  XCloseDisplay(display);
  std::string text = trapped_error != 0 ? std::move(trapped_text) : "";
  trapped_error = 0;
  return text;
}

std::string ErrorText(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

}  // namespace platform
