// Plain X11: the root window's background pixmap, as setters of it hand it on.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

#include "wallpaper/backends.h"
#include "wallpaper/picture_copy.h"
#include "wallpaper/x11_error_trap.h"
#include "wallpaper/x11_image.h"

namespace platform {
namespace {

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

}  // namespace platform
