#include "wallpaper/x11_error_trap.h"

namespace platform {
namespace {

int trapped_error = 0;

int TrapError(Display*, XErrorEvent* event) {
  if (trapped_error == 0) trapped_error = event->error_code;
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

std::string ErrorText(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

}  // namespace platform
