// Plain X11: the root window's background pixmap, as setters of it hand it on.
#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <cerrno>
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

// Whether the process of the client whose resources start at `base` is known and has
// ended. The server learns the process of a local client when it connects and keeps it.
bool ProcessGone(Display* display, XID base) {
  XResClientIdSpec wanted{base, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  // This one of the extension's calls returns Success, the others a true Status.
  if (XResQueryClientIds(display, 1, &wanted, &count, &ids) != Success) return false;
  pid_t process = -1;
  for (long i = 0; i < count; ++i) {
    if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) process = XResGetClientPid(&ids[i]);
  }
  XResClientIdsDestroy(count, ids);
  return process > 0 && kill(process, 0) != 0 && errno == ESRCH;
}

// Whether `pixmap` is a background that a setter left for good, what remains of a
// connection closed in the RetainPermanent mode: the one resource of a client that holds
// nothing else, or besides it only the GC that Xlib frees as it closes, when the process
// was ended before that and is gone. An id that the server has since handed to another
// program belongs to a connected client, which holds more or whose process runs. Without
// the X-Resource extension nothing can be told apart, and nothing passes.
bool LeftForGood(Display* display, Pixmap pixmap) {
  int event_base = 0, error_base = 0;
  if (!XResQueryExtension(display, &event_base, &error_base)) return false;
  int client_count = 0;
  XResClient* clients = nullptr;
  if (XResQueryClients(display, &client_count, &clients) == 0) return false;
  XID owner = 0;
  bool owned = false;
  for (int i = 0; i < client_count; ++i) {
    if ((pixmap & ~clients[i].resource_mask) == clients[i].resource_base) {
      owner = clients[i].resource_base;
      owned = true;
    }
  }
  XFree(clients);
  int type_count = 0;
  XResType* types = nullptr;
  if (!owned || XResQueryClientResources(display, owner, &type_count, &types) == 0) return false;
  const Atom pixmap_type = XInternAtom(display, "PIXMAP", False);
  const Atom gc_type = XInternAtom(display, "GC", False);
  unsigned pixmaps = 0, gcs = 0, others = 0;
  for (int i = 0; i < type_count; ++i) {
    const Atom type = types[i].resource_type;
    (type == pixmap_type ? pixmaps : type == gc_type ? gcs : others) += types[i].count;
  }
  if (types != nullptr) XFree(types);
  if (pixmaps != 1 || others != 0 || gcs > 1) return false;
  if (gcs == 1 && !ProcessGone(display, owner)) return false;
  // And the one pixmap it holds is this one.
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  return XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth) != 0;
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
  // With the server grabbed no other client is served until this connection has closed, so
  // the previous background is still the one the properties name when it is ended below.
  XGrabServer(display);
  // The previous background, when a setter like us left it behind (both properties name it),
  // belongs to a connection kept only for it: ending that connection's resources frees it.
  const Atom root_pixmap_id = XInternAtom(display, "_XROOTPMAP_ID", False);
  const Atom esetroot_pixmap_id = XInternAtom(display, "ESETROOT_PMAP_ID", False);
  Pixmap previous = ReadPixmapProperty(display, root, root_pixmap_id);
  if (previous != ReadPixmapProperty(display, root, esetroot_pixmap_id) || previous == background ||
      (previous != 0 && !LeftForGood(display, previous))) {
    previous = 0;
  }
  trap.Sync(display);

  // What follows goes to the server in one write, with the closing of the connection, and
  // what has reached the server is carried out even when this process is killed at once;
  // only a server that takes a kill for the end of the connection before it has read all
  // may stop between two requests, mostly after a slow one. So the cheap ones come first:
  // the new background is kept past this connection, then published, and only then is the
  // one before it ended, so that the properties always name a live background and none is
  // left unnamed. Then it is shown, which paints the whole root.
  XSetCloseDownMode(display, RetainPermanent);
  XChangeProperty(display, root, root_pixmap_id, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&background), 1);
  XChangeProperty(display, root, esetroot_pixmap_id, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&background), 1);
  if (previous != 0) XKillClient(display, previous);
  XSetWindowBackgroundPixmap(display, root, background);
  XClearWindow(display, root);
  // Closing the connection lets go of the grab.
  const std::string refused = trap.Close(display);
  if (!refused.empty()) return Failure("the X server refused the background: " + refused);
  return {true, "x11", ""};
}

}  // namespace platform
