#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>

#include "testing/desktop_session.h"
#include "testing/test_support.h"
#include "wallpaper/backends.h"
#include "wallpaper/wallpaper.h"

// Xlib defines macros (Status, None, Bool) that clash with the headers above: it comes last.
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
