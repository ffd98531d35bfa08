#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <string>

#include "testing/test_support.h"
#include "wallpaper/backends.h"
#include "wallpaper/file_uri.h"
#include "wallpaper/wallpaper.h"

namespace platform {
namespace {

// GSettings through its key-file backend in a folder of our own, so that the tests neither
// need dconf nor touch the user's settings. GIO picks its backend once per process, so every
// test of the process shares the one folder.
class GSettingsWallpaper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = std::make_unique<test_support::TempDir>();
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", config_->Path().c_str(), 1);
  }
  static void TearDownTestSuite() { config_.reset(); }

  // The key's value as the gsettings program reads it back, parsed from its text form.
  static std::string Get(const std::string& schema, const std::string& key) {
    const auto shown = test_support::RunProgram(
        "/usr/bin/gsettings", {"gsettings", "get", schema, key},
        {{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", config_->Path()}});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    GError* error = nullptr;
    // The program prints a quoted literal, 'wallpaper' with its quotes for example; parsing strips
    // the quotes and undoes escapes. A parse failure is recorded with ADD_FAILURE and answered
    // with an empty string, since the ASSERT macros need a function that returns void.
    GVariant* value =
        g_variant_parse(G_VARIANT_TYPE_STRING, shown.out.c_str(), nullptr, nullptr, &error);
    if (value == nullptr) {
      ADD_FAILURE() << "cannot parse " << shown.out << ": " << error->message;
      g_error_free(error);
      return "";
    }
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
  }

  static std::unique_ptr<test_support::TempDir> config_;
  test_support::TempDir pictures_;
};

std::unique_ptr<test_support::TempDir> GSettingsWallpaper::config_;

TEST_F(GSettingsWallpaper, GnomeGetsPercentEncodedUrisAndTiling) {
  // The file is never created: the setter stores only its name and does not open the picture.
  const std::string picture = pictures_.Path() + "my pictures/it's \"new\" #1%.png";
  const WallpaperResult result = SetGSettingsWallpaper(WallpaperBackend::kGnome, picture);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.backend, "gnome");
  const std::string uri = FileUri(picture);
  EXPECT_EQ(uri.find_first_of(" '\"#"), std::string::npos) << uri;
  // Worked out by hand: a space becomes %20, ' becomes %27, " becomes %22, # becomes %23 and %
  // becomes %25, so "#1%" must end up as "%231%25".
  EXPECT_NE(uri.find("/my%20pictures/it%27s%20%22new%22%20%231%25.png"), std::string::npos) << uri;
  EXPECT_EQ(Get("org.gnome.desktop.background", "picture-uri"), uri);
  // The setter skips this key where the schema lacks it, but the test expects it, so it needs
  // installed schemas that have picture-uri-dark.
  EXPECT_EQ(Get("org.gnome.desktop.background", "picture-uri-dark"), uri);
  EXPECT_EQ(Get("org.gnome.desktop.background", "picture-options"), "wallpaper");
  EXPECT_EQ(Get("org.gnome.desktop.background", "color-shading-type"), "vertical");
}

TEST_F(GSettingsWallpaper, AGnomeFileNameThatIsNotUtf8IsStoredPercentEncoded) {
  const std::string picture = pictures_.Path() + "caf\xE9 \xFF\x80/w.png";
  const std::string uri = FileUri(picture);
  // E9 before a space, FF and a lone 80 are not valid UTF-8, yet once encoded they are plain ASCII
  // and pass the setter's UTF-8 check. The slash stays a path separator.
  EXPECT_EQ(uri, FileUri(pictures_.Path()) + "caf%E9%20%FF%80/w.png");
  const WallpaperResult result = SetGSettingsWallpaper(WallpaperBackend::kGnome, picture);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(Get("org.gnome.desktop.background", "picture-uri"), uri);
  // GLib turns it back into the same bytes.
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), picture);
  g_free(path);
}

TEST_F(GSettingsWallpaper, CinnamonAndMateUseTheirOwnSchemas) {
  const std::string picture = pictures_.Path() + "a b'c.png";
  WallpaperResult result = SetGSettingsWallpaper(WallpaperBackend::kCinnamon, picture);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(Get("org.cinnamon.desktop.background", "picture-uri"), FileUri(picture));
  EXPECT_EQ(Get("org.cinnamon.desktop.background", "picture-options"), "wallpaper");

  result = SetGSettingsWallpaper(WallpaperBackend::kMate, picture);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.backend, "mate");
  EXPECT_EQ(Get("org.mate.background", "picture-filename"), picture);
  EXPECT_EQ(Get("org.mate.background", "picture-options"), "wallpaper");
}

TEST_F(GSettingsWallpaper, AMateFileNameThatIsNotUtf8IsRefusedAndTheOldValueStays) {
  const std::string before = pictures_.Path() + "before.png";
  ASSERT_TRUE(SetGSettingsWallpaper(WallpaperBackend::kMate, before).ok);
  // A GSettings string holds UTF-8 only; this name cannot be stored as it stands. It is
  // refused before GLib is handed a string it does not take (GLib reports that as critical).
  int criticals = 0;
  // The counter's address travels as user data because a lambda with captures does not convert to
  // GLib's function pointer. The handler has to be removed before the counter goes out of scope.
  const guint handler = g_log_set_handler(
      "GLib", G_LOG_LEVEL_CRITICAL,
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
        ++*static_cast<int*>(count);
      },
      &criticals);
  const WallpaperResult result =
      SetGSettingsWallpaper(WallpaperBackend::kMate, pictures_.Path() + "caf\xE9.png");
  g_log_remove_handler("GLib", handler);
  EXPECT_EQ(criticals, 0);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.reason.find("picture-filename"), std::string::npos) << result.reason;
  // The setter validates every key before it writes the first one, so a refusal leaves the
  // previous path in place.
  EXPECT_EQ(Get("org.mate.background", "picture-filename"), before);
}

TEST_F(GSettingsWallpaper, TheSameFixedFileTwiceGivesTwoNames) {
  const std::string fixed = pictures_.Path() + "qvr_wall.bmp";
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(fixed), "BMP"));
  ASSERT_TRUE(SetWallpaperWith(WallpaperBackend::kGnome, {fixed, {}}).ok);
  const std::string first = Get("org.gnome.desktop.background", "picture-uri");

  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString(fixed), "BMP"));
  const WallpaperResult result = SetWallpaperWith(WallpaperBackend::kGnome, {fixed, {}});
  ASSERT_TRUE(result.ok) << result.reason;
  const std::string second = Get("org.gnome.desktop.background", "picture-uri");
  EXPECT_NE(first, second);
  const std::string folder_uri = FileUri(pictures_.Path());
  ASSERT_EQ(second.rfind(folder_uri + "qvr_wall-", 0), 0U) << second;
  const std::string copy = pictures_.Path() + second.substr(folder_uri.size());
  EXPECT_EQ(QImage(QString::fromStdString(copy)).pixelColor(1, 1), QColor(Qt::blue));
}

// A tile whose pixels tell where in it they lie, and which tile it is.
QImage NumberedTile(int width, int height, int which) {
  QImage tile(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) tile.setPixel(x, y, qRgb(which * 100, x * 4, y * 4));
  }
  return tile;
}

TEST_F(GSettingsWallpaper, MonitorsWithPicturesOfTheirOwnGetOneSpannedPictureOfTheDesktop) {
  // The toolkit's layout counts, not an X server's.
  const char* display = std::getenv("DISPLAY");
  const std::string kept_display = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  const QImage left = NumberedTile(40, 30, 1);
  const QImage right = NumberedTile(24, 36, 2);
  const QImage all = NumberedTile(8, 8, 0);
  for (const auto& [image, name] :
       {std::pair{left, "left.bmp"}, std::pair{right, "right.bmp"}, std::pair{all, "all.bmp"}}) {
    ASSERT_TRUE(image.save(QString::fromStdString(pictures_.Path() + name), "BMP"));
  }
  // A tall monitor on the left and a short one beside it, lower down; the right one is
  // the primary, and keeps the picture it shows.
  const WallpaperRequest request(
      pictures_.Path() + "all.bmp",
      {{"DP-1", 0, 0, 300, 200, 1.0, false}, {"HDMI-1", 300, 50, 200, 100, 1.0, true}},
      {{"DP-1", pictures_.Path() + "left.bmp", true},
       {"HDMI-1", pictures_.Path() + "right.bmp", false}});
  struct Desktop {
    WallpaperBackend backend;
    const char* schema;
    const char* key;
  };
  for (const Desktop& desktop :
       {Desktop{WallpaperBackend::kGnome, "org.gnome.desktop.background", "picture-uri"},
        Desktop{WallpaperBackend::kCinnamon, "org.cinnamon.desktop.background", "picture-uri"},
        Desktop{WallpaperBackend::kMate, "org.mate.background", "picture-filename"}}) {
    const WallpaperResult result = SetWallpaperWith(desktop.backend, request);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(Get(desktop.schema, "picture-options"), "spanned") << desktop.schema;
    std::string file = Get(desktop.schema, desktop.key);
    if (desktop.backend != WallpaperBackend::kMate) {
      gchar* path = g_filename_from_uri(file.c_str(), nullptr, nullptr);
      ASSERT_NE(path, nullptr) << file;
      file = path;
      g_free(path);
    }
    EXPECT_NE(file.find("/qvr_wall_span-"), std::string::npos) << file;
    const QImage spanned(QString::fromStdString(file));
    ASSERT_EQ(spanned.size(), QSize(500, 200)) << file;
    int differing = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 500; ++x) {
        QRgb expected = qRgb(0, 0, 0);  // below the short monitor: no monitor
        if (x < 300) expected = left.pixel(x % 40, y % 30);
        if (x >= 300 && y >= 50 && y < 150) expected = right.pixel((x - 300) % 24, (y - 50) % 36);
        if (spanned.pixel(x, y) != expected) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << desktop.schema;
  }
  if (!kept_display.empty()) setenv("DISPLAY", kept_display.c_str(), 1);
}

// A 2x monitor beside a 1x one: the picture is as dense as the 2x one, and the 1x monitor's
// tile is in it twice as large, so that the desktop, which shows that part at half the
// density, shows the tile at its own size.
TEST_F(GSettingsWallpaper, ASpannedPictureOfMonitorsOfTwoScalesShowsEachTileAtItsSize) {
  const char* display = std::getenv("DISPLAY");
  const std::string kept_display = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  const QImage sharp = NumberedTile(8, 6, 1);
  const QImage plain = NumberedTile(5, 7, 2);
  ASSERT_TRUE(sharp.save(QString::fromStdString(pictures_.Path() + "sharp.bmp"), "BMP"));
  ASSERT_TRUE(plain.save(QString::fromStdString(pictures_.Path() + "plain.bmp"), "BMP"));
  const WallpaperResult result =
      SetWallpaperWith(WallpaperBackend::kGnome,
                       {pictures_.Path() + "sharp.bmp",
                        {{"eDP-1", 0, 0, 100, 50, 2.0, true}, {"DP-1", 100, 0, 50, 50, 1.0, false}},
                        {{"eDP-1", pictures_.Path() + "sharp.bmp", true},
                         {"DP-1", pictures_.Path() + "plain.bmp", true}}});
  if (!kept_display.empty()) setenv("DISPLAY", kept_display.c_str(), 1);
  ASSERT_TRUE(result.ok) << result.reason;
  gchar* path = g_filename_from_uri(Get("org.gnome.desktop.background", "picture-uri").c_str(),
                                    nullptr, nullptr);
  ASSERT_NE(path, nullptr);
  const QImage spanned{QString::fromUtf8(path)};
  g_free(path);
  ASSERT_EQ(spanned.size(), QSize(300, 100));
  int differing = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x) {
      const QRgb expected =
          x < 200 ? sharp.pixel(x % 8, y % 6) : plain.pixel((x - 200) % 10 / 2, y % 14 / 2);
      if (spanned.pixel(x, y) != expected) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace platform
