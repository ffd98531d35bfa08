#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "testing/desktop_session.h"
#include "testing/test_support.h"
#include "wallpaper/backends.h"
#include "wallpaper/wallpaper.h"

// Xlib defines macros (Status, None, Bool) that clash with the headers above: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

// A picture whose every pixel differs from its neighbours, of a size that does not divide
// the screen, so that a wrong tiling shows.
QImage TestPicture(int seed) {
  QImage image(37, 23, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      image.setPixel(x, y, qRgb(x * 6 + seed, y * 10, (x * 7 + y * 3 + seed) & 0xff));
    }
  }
  return image;
}

int trapped = 0;
int Trap(Display*, XErrorEvent* event) {
  trapped = event->error_code;
  return 0;
}

class X11Wallpaper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", server_.Display().c_str(), 1);
  }

  QImage RootShot() { return test_support::RootShot(server_.Display()); }

  // The two root properties as xprop shows them; both must name the same pixmap.
  std::string RootPixmap() {
    const auto shown = test_support::RunProgram(
        test_support::OnPath("xprop"), {"xprop", "-root", "_XROOTPMAP_ID", "ESETROOT_PMAP_ID"},
        {{"DISPLAY", server_.Display()}});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    std::smatch match;
    const std::regex both(
        "_XROOTPMAP_ID\\(PIXMAP\\): pixmap id # (0x[0-9a-f]+)\\s*\n"
        "ESETROOT_PMAP_ID\\(PIXMAP\\): pixmap id # (0x[0-9a-f]+)");
    EXPECT_TRUE(std::regex_search(shown.out, match, both)) << shown.out;
    if (match.size() != 3) return "";
    EXPECT_EQ(match[1], match[2]);
    return match[1];
  }

  bool PixmapExists(const std::string& id) {
    Display* display = XOpenDisplay(server_.Display().c_str());
    XErrorHandler previous = XSetErrorHandler(Trap);
    trapped = 0;
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(display, std::stoul(id, nullptr, 16), &root, &x, &y, &width, &height, &border,
                 &depth);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return trapped == 0;
  }

  static void ExpectTiled(const QImage& shot, const QImage& picture) {
    EXPECT_EQ(test_support::PixelsOffTile(shot, picture), 0)
        << "pixels that differ from the tiled picture";
  }

  // One server for every test of the process, started by the first that needs it.
  static const test_support::Xvfb& Server() {
    static const test_support::Xvfb server;
    return server;
  }

  const test_support::Xvfb& server_ = Server();
  test_support::TempDir dir_;
};

TEST_F(X11Wallpaper, RootShowsThePictureTiledAndThePreviousPixmapIsFreed) {
  const std::string bitmap = dir_.Path() + "qvr_wall.bmp";
  const QImage first = TestPicture(0);
  ASSERT_TRUE(first.save(QString::fromStdString(bitmap), "BMP"));
  const WallpaperResult result = SetWallpaperWith(WallpaperBackend::kX11, {bitmap, {}});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.backend, "x11");
  const std::string first_pixmap = RootPixmap();
  ExpectTiled(RootShot(), first);
  if (const char* keep = std::getenv("RNDQVR_KEEP_SHOT")) RootShot().save(keep);
  // The root window keeps no file: nothing was copied beside the bitmap.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                          std::filesystem::directory_iterator()),
            1);

  const QImage second = TestPicture(40);
  ASSERT_TRUE(second.save(QString::fromStdString(bitmap), "BMP"));
  const WallpaperResult again = SetWallpaperWith(WallpaperBackend::kX11, {bitmap, {}});
  ASSERT_TRUE(again.ok) << again.reason;
  const std::string second_pixmap = RootPixmap();
  EXPECT_NE(first_pixmap, second_pixmap);
  ExpectTiled(RootShot(), second);
  EXPECT_TRUE(PixmapExists(second_pixmap));
  EXPECT_FALSE(PixmapExists(first_pixmap)) << "the previous background pixmap was kept";
}

// Each RandR monitor's rectangle of the root shows its own picture from its own corner, and
// the root outside every monitor the picture for all, from the root's corner.
TEST(X11Monitors, EachMonitorsRectangleIsTiledWithItsOwnPictureFromItsCorner) {
  const std::string xrandr = test_support::OnPath("xrandr");
  if (xrandr.empty()) GTEST_SKIP() << "xrandr is not installed";
  // A server of its own, since its monitors stay until it ends.
  const test_support::Xvfb server("500x300");
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  // A tall monitor on the left, which takes over the server's one output, and a short one
  // beside it, of none.
  for (const std::vector<std::string>& monitor :
       {std::vector<std::string>{"xrandr", "--setmonitor", "LEFT", "300/80x300/80+0+0", "screen"},
        std::vector<std::string>{"xrandr", "--setmonitor", "RIGHT", "200/50x150/40+300+0",
                                 "none"}}) {
    const auto set = test_support::RunProgram(xrandr, monitor, {{"DISPLAY", server.Display()}});
    ASSERT_EQ(set.exit_code, 0) << set.err;
  }
  test_support::TempDir dir;
  const QImage all = TestPicture(0);
  const QImage left = TestPicture(80);
  const QImage right = TestPicture(160).scaled(29, 31);
  for (const auto& [image, name] :
       {std::pair{all, "all.bmp"}, std::pair{left, "left.bmp"}, std::pair{right, "right.bmp"}}) {
    ASSERT_TRUE(image.save(QString::fromStdString(dir.Path() + name), "BMP"));
  }
  const char* display = std::getenv("DISPLAY");
  const std::string kept_display = display != nullptr ? display : "";
  setenv("DISPLAY", server.Display().c_str(), 1);
  const WallpaperResult result = SetWallpaperWith(
      WallpaperBackend::kX11,
      {dir.Path() + "all.bmp",
       {},
       {{"LEFT", dir.Path() + "left.bmp", true}, {"RIGHT", dir.Path() + "right.bmp", false}}});
  // The server ends with the test.
  if (kept_display.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", kept_display.c_str(), 1);
  }
  ASSERT_TRUE(result.ok) << result.reason;
  const QImage shot = test_support::RootShot(server.Display());
  if (const char* keep = std::getenv("RNDQVR_KEEP_SHOT")) shot.save(keep);
  ASSERT_EQ(shot.size(), QSize(500, 300));
  EXPECT_EQ(test_support::PixelsOffTile(shot.copy(0, 0, 300, 300), left), 0) << "LEFT";
  EXPECT_EQ(test_support::PixelsOffTile(shot.copy(300, 0, 200, 150), right), 0) << "RIGHT";
  int outside = 0;
  for (int y = 150; y < 300; ++y) {
    for (int x = 300; x < 500; ++x) {
      if (shot.pixel(x, y) != all.pixel(x % all.width(), y % all.height())) ++outside;
    }
  }
  EXPECT_EQ(outside, 0) << "pixels outside the monitors that differ from the picture for all";
}

// Two runs that set the background at the same moment, as processes: neither breaks the
// other's connection (Xlib would end that process), and the root ends with one of the two
// pictures, named by both properties.
TEST_F(X11Wallpaper, SettersAtTheSameTimeNeverBreakEachOther) {
  constexpr int kSets = 400;
  const QImage pictures[] = {TestPicture(0), TestPicture(90)};
  std::string files[2];
  for (int i = 0; i < 2; ++i) {
    files[i] = dir_.Path() + std::to_string(i) + ".bmp";
    ASSERT_TRUE(pictures[i].save(QString::fromStdString(files[i]), "BMP"));
  }
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      for (int set = 0; set < kSets; ++set) {
        if (!SetX11Wallpaper(files[i]).ok) _exit(2);
      }
      _exit(0);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a setter failed (status " << status << ")";
  }
  const std::string pixmap = RootPixmap();
  EXPECT_TRUE(PixmapExists(pixmap));
  const QImage shot = RootShot();
  const bool first = shot.pixel(0, 0) == pictures[0].pixel(0, 0);
  ExpectTiled(shot, pictures[first ? 0 : 1]);
}

// Another program, connected while a run sets the background: `setup` runs in it once it
// has connected. Its exit status: 0 when it was still connected after the run, 1 when the
// server had closed its connection, another for a setup that failed.
int ProgramBesideARun(const std::string& display_name, const std::string& bitmap,
                      const std::function<void(Display*)>& setup) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(ready[0]);
    close(go[1]);
    // Xlib's own handler would exit() and take the test's X server down with the copy of
    // the test that this process is.
    XSetIOErrorHandler([](Display*) -> int { _exit(1); });
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) _exit(3);
    setup(display);
    XSync(display, False);
    char byte = 0;
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
    XSync(display, False);
    XCloseDisplay(display);
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  if (read(ready[0], &byte, 1) == 1) {
    const WallpaperResult result = SetX11Wallpaper(bitmap);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(write(go[1], &byte, 1), 1);
  }
  close(ready[0]);
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PublishBackground(Display* display, Pixmap pixmap) {
  const Window root = DefaultRootWindow(display);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap), 1);
  }
}

// A setter ended between freeing the old background and publishing its own leaves both
// properties naming a pixmap that is gone; the server hands the freed client slot, and with
// it that id, to the next program that connects.
TEST_F(X11Wallpaper, AnIdThatAnotherProgramTookOverIsNotEnded) {
  const std::string bitmap = dir_.Path() + "qvr_wall.bmp";
  ASSERT_TRUE(TestPicture(0).save(QString::fromStdString(bitmap), "BMP"));
  Display* left = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(left, nullptr);
  const Pixmap gone = XCreatePixmap(left, DefaultRootWindow(left), 4, 4,
                                    static_cast<unsigned>(DefaultDepth(left, 0)));
  PublishBackground(left, gone);
  XCloseDisplay(left);  // its pixmap goes with it; the properties stay

  const int status = ProgramBesideARun(server_.Display(), bitmap, [gone](Display* display) {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    if (window != gone) _exit(4);  // the slot went to another: the case is not made
  });
  EXPECT_EQ(status, 0) << "the program that took the id over was disconnected";
  ExpectTiled(RootShot(), TestPicture(0));
}

// A desktop program that draws the root itself may name its own pixmap in both properties
// while it runs: it is no background that a setter left behind.
TEST_F(X11Wallpaper, AProgramThatNamesItsOwnPixmapIsNotEnded) {
  const std::string bitmap = dir_.Path() + "qvr_wall.bmp";
  ASSERT_TRUE(TestPicture(5).save(QString::fromStdString(bitmap), "BMP"));
  const int status = ProgramBesideARun(server_.Display(), bitmap, [](Display* display) {
    PublishBackground(display, XCreatePixmap(display, DefaultRootWindow(display), 4, 4,
                                             static_cast<unsigned>(DefaultDepth(display, 0))));
  });
  EXPECT_EQ(status, 0) << "the program that published its own pixmap was disconnected";
  ExpectTiled(RootShot(), TestPicture(5));
}

// A setter killed as it closed its connection leaves Xlib's GC beside its background; once
// its process is gone, that background is freed like any other.
TEST_F(X11Wallpaper, TheBackgroundOfASetterKilledAsItClosedIsFreed) {
  const pid_t setter = fork();
  ASSERT_GE(setter, 0);
  if (setter == 0) {
    Display* display = XOpenDisplay(server_.Display().c_str());
    if (display == nullptr) _exit(3);
    PublishBackground(display, XCreatePixmap(display, DefaultRootWindow(display), 4, 4,
                                             static_cast<unsigned>(DefaultDepth(display, 0))));
    XSetCloseDownMode(display, RetainPermanent);
    XSync(display, False);
    _exit(0);  // without closing: Xlib frees its GC only then
  }
  int status = 0;
  ASSERT_EQ(waitpid(setter, &status, 0), setter);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string left = RootPixmap();
  ASSERT_TRUE(PixmapExists(left));

  const std::string bitmap = dir_.Path() + "qvr_wall.bmp";
  ASSERT_TRUE(TestPicture(9).save(QString::fromStdString(bitmap), "BMP"));
  const WallpaperResult result = SetX11Wallpaper(bitmap);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_FALSE(PixmapExists(left)) << "the killed setter's background was kept";
  EXPECT_NE(RootPixmap(), left);
}

TEST_F(X11Wallpaper, FailuresAreReported) {
  const std::string bitmap = dir_.Path() + "qvr_wall.bmp";
  WallpaperResult result = SetX11Wallpaper(bitmap);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.reason.find("cannot read the picture"), std::string::npos) << result.reason;

  ASSERT_TRUE(TestPicture(0).save(QString::fromStdString(bitmap), "BMP"));
  setenv("DISPLAY", ":9999", 1);
  result = SetX11Wallpaper(bitmap);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "cannot open the X display \":9999\"");

  unsetenv("DISPLAY");
  result = SetX11Wallpaper(bitmap);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "no display: DISPLAY is not set");
}

}  // namespace
}  // namespace platform
