#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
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
  static void SetUpTestSuite() {
    bus_ = std::make_unique<test_support::PrivateBus>();
    if (bus_->Address().empty()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().c_str(), 1);
    static int argc = 1;
    static char name[] = "platform_wallpaper_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() { bus_.reset(); }
  void SetUp() override {
    if (bus_->Address().empty()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
  }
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
    QEventLoop registered;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &registered,
                     &QEventLoop::quit);
    QTimer::singleShot(5000, &registered, &QEventLoop::quit);
    ASSERT_EQ(shell_.Start(FAKE_PLASMASHELL, {record_}, StartOptions{}), StartResult::kStarted);
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus->isServiceRegistered(name)) registered.exec();
    ASSERT_TRUE(bus->isServiceRegistered(name));
  }

  static std::unique_ptr<test_support::PrivateBus> bus_;
  test_support::TempDir files_;
  const std::string record_ = files_.Path() + "scripts";
  ChildProcess shell_;
};

std::unique_ptr<test_support::PrivateBus> SessionBus::bus_;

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
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                  std::string("/:.%_-").find(c) != std::string::npos)
          << "character " << c << " stands bare in " << literal;
      text += static_cast<char16_t>(c);
    }
  }
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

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
  const auto get = [](const std::string& property) {
    const auto shown = test_support::RunProgram(
        "/usr/bin/xfconf-query", {"xfconf-query", "-c", "xfce4-desktop", "-p", property});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    return shown.out;
  };
  const std::string base = "/backdrop/screen0/monitorVirtual-1/workspace0/";
  const std::string first = files_.Path() + "a b'c.png";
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

}  // namespace
}  // namespace platform
