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
#include "wallpaper/x11_monitors.h"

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

// A pixmap that holds the picture in the screen's pixel layout, or 0 with the reason.
Pixmap UploadPicture(Display* display, Window root, const Picture& picture, std::string& reason) {
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const unsigned width = static_cast<unsigned>(picture.width);
  const unsigned height = static_cast<unsigned>(picture.height);
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               width, height, 32, 0);
  if (image == nullptr) {
    reason = "cannot convert the picture for the X display";
    return 0;
  }
  image->data =
      static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  if (image->data == nullptr) {
    XDestroyImage(image);
    reason = "out of memory for the picture";
    return 0;
  }
  FillImage(image, picture.pixels.data());
  const Pixmap tile = XCreatePixmap(display, root, width, height, static_cast<unsigned>(depth));
  GC gc = XCreateGC(display, tile, 0, nullptr);
  XPutImage(display, tile, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(display, gc);
  XDestroyImage(image);
  return tile;
}

// Fills `area` of `target` with `tile`, the tile's top-left pixel at the area's corner.
void TileArea(Display* display, Pixmap target, Pixmap tile, const monitors::Rectangle& area) {
  if (area.width <= 0 || area.height <= 0) return;
  GC gc = XCreateGC(display, target, 0, nullptr);
  XSetTile(display, gc, tile);
  XSetFillStyle(display, gc, FillTiled);
  XSetTSOrigin(display, gc, area.x, area.y);
  XFillRectangle(display, target, gc, area.x, area.y, static_cast<unsigned>(area.width),
                 static_cast<unsigned>(area.height));
  XFreeGC(display, gc);
}

// The picture of the monitor named `name`, or null when it has none of its own.
const MonitorPicture* PictureOf(const std::vector<MonitorPicture>& pictures,
                                const std::string& name) {
  for (const MonitorPicture& picture : pictures) {
    if (picture.monitor == name) return &picture;
  }
  return nullptr;
}

}  // namespace

WallpaperResult SetX11Wallpaper(const std::string& picture_path,
                                const std::vector<MonitorPicture>& monitor_pictures) {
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
  const Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
    XCloseDisplay(display);
    return Failure("the X display's default visual has no direct colours");
  }

  // A pixmap of the root window's size tiled with the picture: the background itself, and
  // what programs that draw on the desktop find through the root properties. Where monitors
  // have pictures of their own, each monitor's rectangle is tiled with its own from its
  // corner, as a desktop that draws a picture on each monitor would show it.
  const int root_width = DisplayWidth(display, screen);
  const int root_height = DisplayHeight(display, screen);
  const Pixmap background =
      XCreatePixmap(display, root, static_cast<unsigned>(root_width),
                    static_cast<unsigned>(root_height), static_cast<unsigned>(depth));
  std::string reason;
  const Pixmap tile = UploadPicture(display, root, picture, reason);
  if (tile == 0) {
    XCloseDisplay(display);
    return Failure(reason);
  }
  TileArea(display, background, tile, {0, 0, root_width, root_height});
  XFreePixmap(display, tile);
  if (!monitor_pictures.empty()) {
    for (const X11Monitor& monitor : ListX11Monitors(display)) {
      const MonitorPicture* own = PictureOf(monitor_pictures, monitor.name);
      if (own == nullptr) continue;
      const Picture monitor_picture = LoadPicture(own->picture);
      const Pixmap monitor_tile =
          monitor_picture.ok ? UploadPicture(display, root, monitor_picture, reason) : 0;
      if (monitor_tile == 0) {
        XFreePixmap(display, background);
        XCloseDisplay(display);
        return Failure("monitor " + monitor.name + ": " +
                       (monitor_picture.ok ? reason : monitor_picture.reason));
      }
      TileArea(display, background, monitor_tile, monitor.area);
      XFreePixmap(display, monitor_tile);
    }
  }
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
