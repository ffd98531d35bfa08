#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "wallpaper/backends.h"
#include "wallpaper/picture_copy.h"
#include "wallpaper/x11_image.h"

namespace platform {
namespace {

// Xlib reports protocol errors through a process-wide handler whose default ends the
// process; while we talk to the server the first error is kept here instead.
int trapped_error = 0;

int TrapError(Display*, XErrorEvent* event) {
  if (trapped_error == 0) trapped_error = event->error_code;
  return 0;
}

class ErrorTrap {
 public:
  ErrorTrap() : previous_(XSetErrorHandler(TrapError)) { trapped_error = 0; }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to handle every request so far; the first error among them.
  int Sync(Display* display) {
    XSync(display, False);
    const int error = trapped_error;
    trapped_error = 0;
    return error;
  }

 private:
  XErrorHandler previous_;
};

std::string ErrorText(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

Pixmap ReadPixmapProperty(Display* display, Window root, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  Pixmap pixmap = 0;
  if (XGetWindowProperty(display, root, property, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &remaining, &data) == Success &&
      type == XA_PIXMAP && format == 32 && count == 1 && data != nullptr) {
    pixmap = *reinterpret_cast<Pixmap*>(data);
  }
  if (data != nullptr) XFree(data);
  return pixmap;
}

WallpaperResult Failure(std::string reason) { return {false, "x11", std::move(reason)}; }

}  // namespace

WallpaperResult SetX11Wallpaper(const std::string& picture_path) {
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || display_name[0] == '\0') {
    return Failure("no display: DISPLAY is not set");
  }
  const Picture picture = LoadPicture(picture_path);
  if (!picture.ok) return Failure(picture.reason);

  ErrorTrap trap;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return Failure(std::string("cannot open the X display \"") + display_name + "\"");
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
    XCloseDisplay(display);
    return Failure("the X display's default visual has no direct colours");
  }

  // The picture, converted to the screen's pixel layout.
  const unsigned width = static_cast<unsigned>(picture.width);
  const unsigned height = static_cast<unsigned>(picture.height);
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               width, height, 32, 0);
  if (image == nullptr) {
    XCloseDisplay(display);
    return Failure("cannot convert the picture for the X display");
  }
  image->data =
      static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  if (image->data == nullptr) {
    XDestroyImage(image);
    XCloseDisplay(display);
    return Failure("out of memory for the picture");
  }
  FillImage(image, picture.pixels.data());

  // A pixmap of the root window's size tiled with the picture: the background itself, and
  // what programs that draw on the desktop find through the root properties.
  const unsigned root_width = static_cast<unsigned>(DisplayWidth(display, screen));
  const unsigned root_height = static_cast<unsigned>(DisplayHeight(display, screen));
  const Pixmap tile = XCreatePixmap(display, root, width, height, static_cast<unsigned>(depth));
  const Pixmap background =
      XCreatePixmap(display, root, root_width, root_height, static_cast<unsigned>(depth));
  GC gc = XCreateGC(display, tile, 0, nullptr);
  XPutImage(display, tile, gc, image, 0, 0, 0, 0, width, height);
  XDestroyImage(image);
  XSetTile(display, gc, tile);
  XSetFillStyle(display, gc, FillTiled);
  XSetTSOrigin(display, gc, 0, 0);
  XFillRectangle(display, background, gc, 0, 0, root_width, root_height);
  XFreeGC(display, gc);
  XFreePixmap(display, tile);
  if (const int error = trap.Sync(display)) {
    const std::string text = ErrorText(display, error);
    XCloseDisplay(display);
    return Failure("the X server refused the background: " + text);
  }

  // Another setter, another run of ours among them, may be doing the same at this moment.
  // With the server grabbed no other client is served until this connection has closed:
  // so the root properties always name a pixmap that is retained and whose connection has
  // closed, and the previous owner that is ended below is never a run still at work.
  XGrabServer(display);
  // The pixmap outlives this connection, so the background stays when we close it.
  XSetCloseDownMode(display, RetainPermanent);
  // The previous background, when a setter like us left it behind (both properties name it),
  // belongs to a connection kept only for it: ending that connection's resources frees it.
  const Atom root_pixmap_id = XInternAtom(display, "_XROOTPMAP_ID", False);
  const Atom esetroot_pixmap_id = XInternAtom(display, "ESETROOT_PMAP_ID", False);
  const Pixmap previous = ReadPixmapProperty(display, root, root_pixmap_id);
  if (previous != 0 && previous == ReadPixmapProperty(display, root, esetroot_pixmap_id)) {
    XKillClient(display, previous);
  }
  trap.Sync(display);  // a previous pixmap that is already gone is no failure

  XSetWindowBackgroundPixmap(display, root, background);
  XClearWindow(display, root);
  XChangeProperty(display, root, root_pixmap_id, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&background), 1);
  XChangeProperty(display, root, esetroot_pixmap_id, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&background), 1);
  const int error = trap.Sync(display);
  const std::string text = error != 0 ? ErrorText(display, error) : "";
  // Closing the connection lets go of the grab.
  XCloseDisplay(display);
  if (error != 0) return Failure("the X server refused the background: " + text);
  return {true, "x11", ""};
}

namespace {

// The windows a desktop program's window may be among: the root window's children, and
// the clients that a window manager lists (it may have put them into frames of its own).
std::vector<Window> TopWindows(Display* display, Window root) {
  std::vector<Window> windows;
  Window root_again = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root_again, &parent, &children, &count) != 0 &&
      children != nullptr) {
    windows.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  Atom type = 0;
  int format = 0;
  unsigned long listed = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 65536,
                         False, XA_WINDOW, &type, &format, &listed, &remaining, &data) == Success &&
      type == XA_WINDOW && format == 32 && data != nullptr) {
    const auto* clients = reinterpret_cast<const Window*>(data);
    windows.insert(windows.end(), clients, clients + listed);
  }
  if (data != nullptr) XFree(data);
  return windows;
}

bool HasDesktopType(Display* display, Window window, Atom type_property, Atom desktop_type) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool desktop = false;
  if (XGetWindowProperty(display, window, type_property, 0, 64, False, XA_ATOM, &type, &format,
                         &count, &remaining, &data) == Success &&
      type == XA_ATOM && format == 32 && data != nullptr) {
    const auto* types = reinterpret_cast<const Atom*>(data);
    desktop = std::find(types, types + count, desktop_type) != types + count;
  }
  if (data != nullptr) XFree(data);
  return desktop;
}

bool HasClass(Display* display, Window window, const std::string& window_class) {
  if (window_class.empty()) return true;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const bool named = (hint.res_name != nullptr && window_class == hint.res_name) ||
                     (hint.res_class != nullptr && window_class == hint.res_class);
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return named;
}

}  // namespace

bool DesktopWindowShown(const std::string& display_name, const std::string& window_class) {
  if (display_name.empty()) return false;
  ErrorTrap trap;
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  const Atom type_property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom desktop_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  bool shown = false;
  for (const Window window : TopWindows(display, root)) {
    // A window may go away while we look at it; its error is trapped and it counts as none.
    XWindowAttributes attributes;
    shown = XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable &&
            HasDesktopType(display, window, type_property, desktop_type) &&
            HasClass(display, window, window_class);
    if (shown) break;
  }
  trap.Sync(display);
  XCloseDisplay(display);
  return shown;
}

}  // namespace platform
