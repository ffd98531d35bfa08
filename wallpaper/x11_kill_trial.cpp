// The plain X11 setter killed at random moments, against an X server of its own at
// 1920 x 1080: build/benchmarks/x11_kill_trial [KILLS]. After each kill the root properties
// must name one live pixmap, and the server must hold no pixmap but that one; at the end
// it prints the kills, the faults found, the pixmap bytes the server holds for its clients
// and its resident memory before and after.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "testing/desktop_session.h"
#include "testing/test_support.h"
#include "wallpaper/backends.h"

// Xlib defines macros (Status, None, Bool) that clash with the headers above: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace {

long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

Pixmap Named(Display* display, const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  Pixmap pixmap = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False),
                         0, 1, False, XA_PIXMAP, &type, &format, &count, &remaining,
                         &data) == Success &&
      count == 1 && data != nullptr) {
    pixmap = *reinterpret_cast<Pixmap*>(data);
  }
  if (data != nullptr) XFree(data);
  return pixmap;
}

int trapped = 0;
int Trap(Display*, XErrorEvent* event) {
  trapped = event->error_code;
  return 0;
}

bool Live(Display* display, Pixmap pixmap) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  trapped = 0;
  XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
  XSync(display, False);
  return trapped == 0;
}

// The pixmaps the server holds for every client but `self`: how many, and their bytes.
std::pair<unsigned, unsigned long> HeldPixmaps(Display* display) {
  const Atom pixmap_type = XInternAtom(display, "PIXMAP", False);
  int client_count = 0;
  XResClient* clients = nullptr;
  XResQueryClients(display, &client_count, &clients);
  unsigned count = 0;
  unsigned long bytes = 0;
  for (int i = 0; i < client_count; ++i) {
    // Our own connection holds none.
    int type_count = 0;
    XResType* types = nullptr;
    XResQueryClientResources(display, clients[i].resource_base, &type_count, &types);
    for (int t = 0; t < type_count; ++t) {
      if (types[t].resource_type == pixmap_type) count += types[t].count;
    }
    if (types != nullptr) XFree(types);
    unsigned long client_bytes = 0;
    XResQueryClientPixmapBytes(display, clients[i].resource_base, &client_bytes);
    bytes += client_bytes;
  }
  if (clients != nullptr) XFree(clients);
  return {count, bytes};
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 300;
  const test_support::Xvfb server("1920x1080");
  if (server.Display().empty()) {
    std::fprintf(stderr, "Xvfb is not available\n");
    return 1;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  const test_support::TempDir dir;
  const std::string bitmap = dir.Path() + "qvr_wall.bmp";
  QImage picture(256, 256, QImage::Format_RGB32);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) picture.setPixel(x, y, qRgb(x, y, x ^ y));
  }
  if (!picture.save(QString::fromStdString(bitmap), "BMP")) return 1;

  // A few sets first: the time of one, over which the kills are spread.
  const auto start = std::chrono::steady_clock::now();
  constexpr int kWarmUp = 10;
  for (int i = 0; i < kWarmUp; ++i) {
    if (!platform::SetX11Wallpaper(bitmap).ok) return 1;
  }
  const auto one_set = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start) /
                       kWarmUp;
  Display* display = XOpenDisplay(server.Display().c_str());
  XSetErrorHandler(Trap);
  const long resident_before = ResidentKilobytes(server.Id());
  const auto held_before = HeldPixmaps(display);

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> moment(0, 2 * one_set.count());
  int unnamed = 0, dead = 0, extra = 0;
  unsigned most_held = 0;
  for (int kill_number = 0; kill_number < kills; ++kill_number) {
    const pid_t setter = fork();
    if (setter < 0) return 1;
    if (setter == 0) {
      for (;;) platform::SetX11Wallpaper(bitmap);
    }
    usleep(static_cast<useconds_t>(one_set.count() + moment(random)));
    kill(setter, SIGKILL);
    waitpid(setter, nullptr, 0);
    // The killed connection is closed down once the server has read its end.
    XSync(display, False);
    const Pixmap named = Named(display, "_XROOTPMAP_ID");
    if (named == 0 || named != Named(display, "ESETROOT_PMAP_ID")) ++unnamed;
    if (named != 0 && !Live(display, named)) ++dead;
    const unsigned held = HeldPixmaps(display).first;
    if (held > 1) ++extra;
    if (held > most_held) most_held = held;
  }
  // Every pixmap left behind would stay until the server ends; one more set frees the last
  // background and leaves its own.
  platform::SetX11Wallpaper(bitmap);
  XSync(display, False);
  const auto held_after = HeldPixmaps(display);
  const long resident_after = ResidentKilobytes(server.Id());
  std::printf("one set: %lld us; kills: %d\n", static_cast<long long>(one_set.count()), kills);
  std::printf(
      "after a kill: properties not both naming one pixmap %d, naming a freed one %d, "
      "more than one pixmap held %d (most %u)\n",
      unnamed, dead, extra, most_held);
  std::printf("pixmaps held by clients: %u (%lu bytes) before, %u (%lu bytes) after\n",
              held_before.first, held_before.second, held_after.first, held_after.second);
  std::printf("Xvfb resident memory: %ld kB before, %ld kB after\n", resident_before,
              resident_after);
  XCloseDisplay(display);
  return unnamed + dead + extra == 0 ? 0 : 2;
}
