#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <memory>
#include <regex>
#include <string>

#include "system/process.h"
#include "testing/desktop_session.h"
#include "testing/test_support.h"
#include "wallpaper/backends.h"
#include "wallpaper/file_uri.h"

namespace platform {
namespace {

// A session bus of the tests' own, with its own folders for the services it starts.
class SessionBus : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but googletest still calls TearDown.
  void SetUp() override {
    if (bus_.Address().empty()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
  }
  // Runs also after cases that never started a shell. Waiting for the end matters because the bus
  // is shared: a shell still running would keep its name, and the next case would find it there.
  // The variable belongs to the whole process, so leaving it set would make a later case's shell
  // fail too.
  void TearDown() override {
    shell_.AskToEnd();
    shell_.WaitForEnd(-1);
    unsetenv("FAKE_PLASMA_ERROR");
  }

  // Starts the stand-in Plasma shell and waits until it owns its name on the bus.
  void StartShell() {
    const QString name = "org.kde.plasmashell";
    // Watching before the start, so that the registration cannot be missed.
    QDBusServiceWatcher watcher(name, QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForRegistration);
    // The watcher's signal and the timeout both end this loop. A registration that comes before
    // the check below makes the loop unnecessary; one that comes after it is delivered once the
    // loop runs.
    QEventLoop registered;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &registered,
                     &QEventLoop::quit);
    // After five seconds the loop ends even without a registration, so a shell that never takes
    // its name fails the last assertion instead of hanging the test.
    QTimer::singleShot(5000, &registered, &QEventLoop::quit);
    ASSERT_EQ(shell_.Start(FAKE_PLASMASHELL, {record_}, StartOptions{}), StartResult::kStarted);
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus->isServiceRegistered(name)) registered.exec();
    ASSERT_TRUE(bus->isServiceRegistered(name));
  }

  // The bus, and the xfconf daemon it started, live as long as the process: each case that
  // reads the desktop's channel starts it empty.
  // A property of the desktop's channel as xfconf-query shows it, or "(none)".
  static std::string XfceDesktopValue(const std::string& property) {
    const auto shown = test_support::RunProgram(
        "/usr/bin/xfconf-query", {"xfconf-query", "-c", "xfce4-desktop", "-p", property});
    // The output keeps the newline that xfconf-query prints, which is why the cases compare with
    // the path plus "\n".
    return shown.exit_code == 0 ? shown.out : "(none)";
  }
  static void ClearTheXfceDesktop() {
    test_support::RunProgram("/usr/bin/xfconf-query", {"xfconf-query", "-c", "xfce4-desktop", "-p",
                                                       "/backdrop", "-r", "-R"});
  }

  const test_support::PrivateBus& bus_ = test_support::ProcessSessionBus();
  test_support::TempDir files_;
  // Must stay below files_: members are initialised in the order of their declaration, and this
  // one uses the folder's path.
  const std::string record_ = files_.Path() + "scripts";
  ChildProcess shell_;
};

// The text of a script string literal made only of plain characters and \u escapes;
// fails the test on anything else.
std::string DecodeLiteral(const std::string& literal) {
  std::u16string text;
  for (std::string::size_type i = 0; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '\\') {
      EXPECT_EQ(literal.compare(i, 2, "\\u"), 0) << literal;
      text += static_cast<char16_t>(std::stoul(literal.substr(i + 2, 4), nullptr, 16));
      i += 5;
    } else {
      // The cast is needed because isalnum is undefined for negative values, which a plain char
      // can hold for bytes above 127.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                  std::string("/:.%_-").find(c) != std::string::npos)
          << "character " << c << " stands bare in " << literal;
      text += static_cast<char16_t>(c);
    }
  }
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Works on bytes, so "%C3%A9" becomes the two UTF-8 bytes of é. A percent sign with fewer than two
// characters after it is copied as it stands.
std::string PercentDecode(const std::string& uri) {
  std::string text;
  for (std::string::size_type i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      text += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += uri[i];
    }
  }
  return text;
}

TEST(KdeScript, NoCharacterOfTheUriEndsItsString) {
  for (const std::string& uri :
       {std::string("file:///home/a/qvr_wall-1-2.png"), std::string("file:///x'; evil(); '"),
        std::string("file:///a\\'b\"c\n\r\u2028`${x}</script>")}) {
    const std::string script = KdeWallpaperScript(uri);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(script, match, std::regex("^var image = '([^'\n]*)';\n")))
        << script;
    EXPECT_EQ(DecodeLiteral(match[1]), uri);
    // The rest of the script does not depend on the URI.
    EXPECT_EQ(script.substr(static_cast<std::size_t>(match.length(0))),
              KdeWallpaperScript("").substr(std::string("var image = '';\n").size()));
  }
  const std::string script = KdeWallpaperScript("file:///a.png");
  EXPECT_NE(script.find("desktops()"), std::string::npos);
  EXPECT_NE(script.find("writeConfig('Image', image)"), std::string::npos);
  EXPECT_NE(script.find("writeConfig('FillMode', 3)"), std::string::npos);
}

TEST_F(SessionBus, PlasmaShellGetsTheScriptForAHostileFileName) {
  StartShell();
  const std::string picture = files_.Path() + "it's \"my\" wall\\'); desktops()[0].x = 1; //é.png";
  const WallpaperResult result = SetKdeWallpaper(picture);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.backend, "kde");
  const std::string scripts = test_support::ReadFile(record_);
  // The record holds a zero byte after a script, so this takes the first one.
  const std::string script = scripts.substr(0, scripts.find('\0'));
  EXPECT_EQ(script, KdeWallpaperScript(FileUri(picture)));
  std::smatch match;
  ASSERT_TRUE(std::regex_search(script, match, std::regex("^var image = '([^'\n]*)';\n")));
  EXPECT_EQ(PercentDecode(DecodeLiteral(match[1])), "file://" + picture);
}

TEST_F(SessionBus, PlasmaShellFailuresAreReported) {
  WallpaperResult result = SetKdeWallpaper(files_.Path() + "a.png");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "the Plasma shell (org.kde.plasmashell) is not on the session bus");

  // Has to come before StartShell, since a process gets its environment when it starts.
  setenv("FAKE_PLASMA_ERROR", "Widgets are locked", 1);
  StartShell();
  result = SetKdeWallpaper(files_.Path() + "a.png");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason,
            "the Plasma shell did not take the script: org.kde.plasmashell.Error: Widgets are "
            "locked");
}

TEST_F(SessionBus, XfconfKeepsTheImageAndTiling) {
  if (access("/usr/bin/xfconf-query", X_OK) != 0) GTEST_SKIP() << "xfconf is not installed";
  ClearTheXfceDesktop();
  const auto get = XfceDesktopValue;
  const std::string base = "/backdrop/screen0/monitorVirtual-1/workspace0/";
  const std::string first = files_.Path() + "a b'c.png";
  // The name is given without the "monitor" prefix, which the property path adds: "Virtual-1" is
  // stored under "monitorVirtual-1".
  WallpaperResult result = SetXfceWallpaper(first, {Monitor{"Virtual-1"}});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(get(base + "last-image"), first + "\n");
  EXPECT_EQ(get(base + "image-style"), "2\n");

  // Now that the properties exist, the next picture goes to every one found.
  const std::string second = files_.Path() + "second.png";
  result = SetXfceWallpaper(second, {Monitor{"ignored"}});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(get(base + "last-image"), second + "\n");
  const auto listed = test_support::RunProgram(
      "/usr/bin/xfconf-query", {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-l"});
  EXPECT_EQ(listed.out.find("monitorignored"), std::string::npos) << listed.out;
}

TEST_F(SessionBus, XfconfGivesEachMonitorItsOwnImageAndLeavesTheOthers) {
  if (access("/usr/bin/xfconf-query", X_OK) != 0) GTEST_SKIP() << "xfconf is not installed";
  ClearTheXfceDesktop();
  const auto get = XfceDesktopValue;
  const auto image = [&get](const std::string& monitor, int workspace) {
    return get("/backdrop/screen0/monitor" + monitor + "/workspace" + std::to_string(workspace) +
               "/last-image");
  };
  const std::string all = files_.Path() + "all.png";
  const std::string left = files_.Path() + "left.png";
  const std::string right = files_.Path() + "right.png";
  // A desktop with two workspaces on the left monitor, as xfdesktop leaves them, and a
  // monitor of another name.
  for (const char* property :
       {"monitorDP-1/workspace0", "monitorDP-1/workspace1", "monitor0/workspace0"}) {
    // Creates last-image alone, without a style.
    ASSERT_EQ(
        test_support::RunProgram("/usr/bin/xfconf-query",
                                 {"xfconf-query", "-c", "xfce4-desktop", "-p",
                                  std::string("/backdrop/screen0/") + property + "/last-image",
                                  "-n", "-t", "string", "-s", all})
            .exit_code,
        0);
  }

  WallpaperResult result =
      SetXfceMonitorWallpapers({{"DP-1", left, true}, {"HDMI-1", right, true}});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(image("DP-1", 0), left + "\n");
  EXPECT_EQ(image("DP-1", 1), left + "\n");
  EXPECT_EQ(image("HDMI-1", 0), right + "\n");
  // Nothing set a style for this monitor beforehand, so the value can only come from the call
  // above.
  EXPECT_EQ(get("/backdrop/screen0/monitorHDMI-1/workspace0/image-style"), "2\n");
  EXPECT_EQ(image("0", 0), all + "\n") << "a monitor without a picture of its own is left alone";

  // One monitor alone; a monitor that has no backdrop yet gets its first workspace's.
  result = SetXfceMonitorWallpapers({{"HDMI-1", all, true}, {"DVI-2", right, true}});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(image("HDMI-1", 0), all + "\n");
  EXPECT_EQ(image("DP-1", 0), left + "\n");
  EXPECT_EQ(image("DVI-2", 0), right + "\n");

  // The slash would split the name into two levels of the property path. The valid DP-1 stands
  // first on purpose: a setter that wrote each picture before checking the next name would already
  // have changed it.
  result = SetXfceMonitorWallpapers({{"DP-1", all, true}, {"a/b", all, true}});
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.reason.find("\"a/b\""), std::string::npos) << result.reason;
  EXPECT_EQ(image("DP-1", 0), left + "\n") << "a bad name changes nothing";
}

TEST_F(SessionBus, PlasmaShellGetsEachScreensImageByItsPlace) {
  StartShell();
  const std::string left = files_.Path() + "left.png";
  const std::string right = files_.Path() + "it's right.png";
  // The two lists are joined by name and stand in different orders. The expected script follows
  // the order of the pictures, HDMI-1 at (0, 120) and then DP-1 at (-1920, 0), and "gone", which
  // matches no monitor, is dropped without making the call fail.
  const WallpaperResult result = SetKdeMonitorWallpapers(
      {{"DP-1", -1920, 0, 1920, 1080, 1.0, false}, {"HDMI-1", 0, 120, 1280, 1024, 1.0, true}},
      {{"HDMI-1", right, true}, {"DP-1", left, true}, {"gone", left, true}});
  ASSERT_TRUE(result.ok) << result.reason;
  const std::string scripts = test_support::ReadFile(record_);
  const std::string script = scripts.substr(0, scripts.find('\0'));
  EXPECT_EQ(script,
            KdeMonitorWallpaperScript({{0, 120, FileUri(right)}, {-1920, 0, FileUri(left)}}));
  // Each place with its own image, as a literal that nothing in the name ends.
  std::smatch match;
  ASSERT_TRUE(std::regex_search(script, match, std::regex("\n  \\[0, 120, '([^'\n]*)'\\],\n")))
      << script;
  EXPECT_EQ(PercentDecode(DecodeLiteral(match[1])), "file://" + right);
  ASSERT_TRUE(std::regex_search(script, match, std::regex("\n  \\[-1920, 0, '([^'\n]*)'\\],\n")))
      << script;
  EXPECT_EQ(PercentDecode(DecodeLiteral(match[1])), "file://" + left);
  // The script finds a desktop by the geometry of its screen, and index 2 of a placed entry is the
  // URI after x and y.
  EXPECT_NE(script.find("screenGeometry(desktop.screen)"), std::string::npos);
  EXPECT_NE(script.find("writeConfig('Image', placed[j][2])"), std::string::npos);
}

}  // namespace
}  // namespace platform
