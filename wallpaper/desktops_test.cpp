// The program against real desktop programs, each run headless in a session of the test's
// own: `rndqvr 1234`, then `rndqvr 4321`, and each time the screen must show the new tile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "testing/desktop_session.h"
#include "testing/test_support.h"
#include "wallpaper/backends.h"
#include "wallpaper/desktop_window.h"

namespace {

using test_support::BackgroundProgram;
using test_support::Environment;
using test_support::OnPath;
using test_support::TempDir;

namespace fs = std::filesystem;

// Every variable by which the program recognises a session, unset, and those by which the
// user's environment would choose the look of the desktops' programs.
Environment NoSession() {
  // GTK programs would start an accessibility bus of their own, which outlives them.
  Environment environment = {{"NO_AT_BRIDGE", "1"}};
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
        "DESKTOP_SESSION", "SWAYSOCK", "I3SOCK", "HYPRLAND_INSTANCE_SIGNATURE", "QT_QPA_PLATFORM",
        "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "GTK_THEME", "GTK2_RC_FILES",
        "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"}) {
    environment[name] = std::nullopt;
  }
  return environment;
}

// A user's folders, all in `home`, with the machine's shared configuration folder
// (/etc/xdg) replaced by an empty one: the desktops' programs read no setting but what a
// test wrote, whatever else the machine has installed.
Environment OwnFolders(const std::string& home) {
  return {{"HOME", home},
          {"XDG_CONFIG_HOME", home + "config"},
          {"XDG_CONFIG_DIRS", home + "machine-config"},
          {"XDG_DATA_HOME", home + "data"},
          {"XDG_DATA_DIRS", "/usr/share"},
          {"XDG_CACHE_HOME", home + "cache"},
          {"XDG_STATE_HOME", home + "state"}};
}

Environment With(Environment base, const Environment& more) {
  for (const auto& [name, value] : more) base[name] = value;
  return base;
}

class RealDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((home_.Path() + "runtime").c_str(), 0700), 0);
    // A home as a user's is: a file and a launcher in the desktop folder, which a desktop
    // program shows as icons over the wallpaper unless its setup turns them off.
    ASSERT_EQ(mkdir((home_.Path() + "Desktop").c_str(), 0755), 0);
    test_support::WriteFile(home_.Path() + "Desktop/notes.txt", "a user's file\n");
    test_support::WriteFile(home_.Path() + "Desktop/stray.desktop",
                            "[Desktop Entry]\nType=Application\nName=Stray\nExec=true\n");
  }

  // The folder for the session's sockets, shared by the desktop and the program.
  std::string Runtime() const { return home_.Path() + "runtime"; }

  // Gives the server the RandR monitors that each `xrandr --setmonitor` word list names,
  // in that order, and has the runs give each monitor a texture of its own.
  void SetMonitorsEach(const test_support::Xvfb& server,
                       const std::vector<std::vector<std::string>>& monitors) {
    for (const std::vector<std::string>& monitor : monitors) {
      std::vector<std::string> command = {"xrandr", "--setmonitor"};
      command.insert(command.end(), monitor.begin(), monitor.end());
      const auto set =
          test_support::RunProgram(OnPath("xrandr"), command, {{"DISPLAY", server.Display()}});
      ASSERT_EQ(set.exit_code, 0) << set.err;
    }
    std::filesystem::create_directories(home_.Path() + "config");
    test_support::WriteFile(home_.Path() + "config/qvr_wall.ini", "[Wallpaper]\nMonitors=each\n");
  }

  void SkipWithout(const std::vector<std::string>& programs) {
    for (const std::string& program : programs) {
      if (OnPath(program).empty()) GTEST_SKIP() << program << " is not installed";
    }
  }

  // Runs `rndqvr SEED` in the session, with the renderer that comes with it.
  test_support::ProgramResult SetWallpaper(int seed, const Environment& session) {
    std::vector<std::string> command = {program_, std::to_string(seed)};
    if (unprivileged_) command = BackgroundProgram::Unprivileged(command);
    const auto result =
        test_support::RunProgram(command[0], command,
                                 With(With(With(NoSession(), session), OwnFolders(home_.Path())),
                                      {{"XDG_RUNTIME_DIR", Runtime()}}));
    return result;
  }

  void ExpectSetSilently(int seed, const Environment& session) {
    const auto result = SetWallpaper(seed, session);
    EXPECT_EQ(result.exit_code, 0) << "seed " << seed;
    EXPECT_EQ(result.err, "") << "seed " << seed;
  }

  // Waits until the screen shows the last tile the program made, all over.
  void ExpectTheTileOnScreen(const std::function<QImage()>& shoot, const std::string& name) {
    const QImage tile(QString::fromStdString(home_.Path() + "data/rndqvr/qvr_wall.bmp"));
    ASSERT_EQ(tile.size(), QSize(256, 256));
    ExpectTileShown(shoot, tile, name);
  }

  // Waits until what `shoot` takes shows `tile`, tiled from its corner.
  void ExpectTileShown(const std::function<QImage()>& shoot, const QImage& tile,
                       const std::string& name) {
    ASSERT_FALSE(tile.isNull()) << name;
    QImage shot;
    const bool shown = test_support::WaitFor(
        [&] {
          shot = shoot();
          return test_support::PixelsOffTile(shot, tile) == 0;
        },
        std::chrono::seconds(5));
    if (const char* keep = std::getenv("RNDQVR_KEEP_SHOTS")) {
      shot.save(QString::fromStdString(std::string(keep) + "/" + name + ".png"));
    }
    EXPECT_TRUE(shown) << name << ": " << test_support::PixelsOffTile(shot, tile) << " of "
                       << shot.width() * shot.height() << " pixels differ from the tile";
  }

  std::string Log() const { return home_.Path() + "desktop.log"; }

  TempDir home_;
  bool unprivileged_ = false;  // the program runs as the desktop's user
  std::string program_ = RNDQVR_PROGRAM;
};

// sway on its headless backend, as an unprivileged user when we are root (it refuses to
// run as root). The program reaches it by the two sockets alone, as when sway was started
// from a console.
class Sway : public RealDesktop {
 protected:
  void SetUp() override {
    RealDesktop::SetUp();
    SkipWithout({"sway", "swaybg", "grim"});
    const std::string config = compositor_home_ + "config";
    test_support::WriteFile(config, outputs_config_);
    // The program runs as the same user, as in a real session: sway reads the picture.
    const uid_t user = BackgroundProgram::UnprivilegedUser();
    if (user != static_cast<uid_t>(-1)) {
      const gid_t group = BackgroundProgram::UnprivilegedGroup();
      for (const std::string& path : {compositor_home_, config, home_.Path(), Runtime()}) {
        ASSERT_EQ(chown(path.c_str(), user, group), 0) << path;
      }
      unprivileged_ = true;
      // The build may lie in a folder that only we can enter: the program and its renderer
      // run from a copy, side by side, as installed.
      const std::string bin = home_.Path() + "bin/";
      ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{RNDQVR_PROGRAM, "rndqvr"}, {QVR_PROGRAM, "qvr"}}) {
        fs::copy_file(from, bin + to);
        fs::permissions(bin + to, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
      }
      program_ = bin + "rndqvr";
    }
    sway_ = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"sway", "-c", config},
        With(With(NoSession(), OwnFolders(compositor_home_)),
             {{"XDG_RUNTIME_DIR", compositor_home_},
              {"WLR_BACKENDS", "headless"},
              {"WLR_RENDERER", "pixman"},
              {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs_)},
              {"WLR_LIBINPUT_NO_DEVICES", "1"}}),
        Log(), true);
    ASSERT_TRUE(sway_->Started());
    const bool up = test_support::WaitFor(
        [&] {
          FindSockets();
          return !ipc_socket_.empty() && !wayland_socket_.empty();
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(up) << test_support::ReadFile(Log());
  }

  void FindSockets() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(compositor_home_, error)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_socket(error)) continue;
      if (name.rfind("sway-ipc.", 0) == 0) ipc_socket_ = entry.path().string();
      if (name.rfind("wayland-", 0) == 0) wayland_socket_ = entry.path().string();
    }
  }

  // The whole layout, or one output alone.
  QImage Screenshot(const std::string& output = "") {
    const std::string file = home_.Path() + "shot.png";
    fs::remove(file);
    std::vector<std::string> command = {"grim", file};
    if (!output.empty()) command = {"grim", "-o", output, file};
    const auto result = test_support::RunProgram(
        OnPath("grim"), command,
        With(NoSession(), {{"WAYLAND_DISPLAY", wayland_socket_}, {"XDG_RUNTIME_DIR", Runtime()}}));
    if (result.exit_code != 0) return {};
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
  }

  // The outputs of the headless backend, and the configuration that places them.
  int outputs_ = 1;
  std::string outputs_config_ = "output HEADLESS-1 resolution 600x400\n";
  // The compositor's home and runtime folder, which belongs to the user it runs as.
  TempDir compositor_folder_;
  const std::string compositor_home_ = compositor_folder_.Path();
  std::string ipc_socket_;
  std::string wayland_socket_;
  std::unique_ptr<BackgroundProgram> sway_;
};

TEST_F(Sway, StartedFromAConsoleItTakesTheTileFromSwaymsg) {
  const Environment session = {{"SWAYSOCK", ipc_socket_}, {"WAYLAND_DISPLAY", wayland_socket_}};
  ExpectSetSilently(1234, session);
  ExpectTheTileOnScreen([&] { return Screenshot(); }, "sway-1234");
  ExpectSetSilently(4321, session);
  ExpectTheTileOnScreen([&] { return Screenshot(); }, "sway-4321");
}

// Two outputs of different sizes, the second at scale 2, and a texture for each monitor.
class SwayTwoOutputs : public Sway {
 protected:
  void SetUp() override {
    outputs_ = 2;
    outputs_config_ =
        "output HEADLESS-1 resolution 600x400 position 0 0\n"
        "output HEADLESS-2 resolution 400x300 position 600 0 scale 2\n";
    Sway::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string config = home_.Path() + "config/";
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    test_support::WriteFile(config + "qvr_wall.ini", "[Wallpaper]\nMonitors=each\n");
    if (unprivileged_) {
      ASSERT_EQ(chown(config.c_str(), BackgroundProgram::UnprivilegedUser(),
                      BackgroundProgram::UnprivilegedGroup()),
                0);
    }
  }

  QImage MonitorTile(const std::string& output) {
    return QImage(QString::fromStdString(home_.Path() + "data/rndqvr/monitors/" + output +
                                         "/qvr_wall_tile.bmp"));
  }

  void ExpectOnOutput(const std::string& output, const QImage& tile, const std::string& name) {
    ExpectTileShown([&] { return Screenshot(output); }, tile, name);
  }

  Environment Session() const {
    return {{"SWAYSOCK", ipc_socket_}, {"WAYLAND_DISPLAY", wayland_socket_}};
  }
};

TEST_F(SwayTwoOutputs, EachOutputShowsItsOwnSeedsTileAtItsOwnScale) {
  ExpectSetSilently(1234, Session());
  const QImage first = MonitorTile("HEADLESS-1");
  const QImage second = MonitorTile("HEADLESS-2");
  // The first monitor's tile is the run's own texture at scale 1; the second one's is the
  // next seed's at scale 2.
  EXPECT_EQ(first, QImage(QString::fromStdString(home_.Path() + "data/rndqvr/qvr_wall.bmp")));
  EXPECT_EQ(first.size(), QSize(256, 256));
  EXPECT_EQ(second.size(), QSize(512, 512));
  EXPECT_NE(first, second.scaled(256, 256));
  ExpectOnOutput("HEADLESS-1", first, "sway-each-1");
  ExpectOnOutput("HEADLESS-2", second, "sway-each-2");
  const std::string history = test_support::ReadFile(home_.Path() + "state/rndqvr/history");
  EXPECT_NE(history.find(" wallpaper monitors=HEADLESS-1,HEADLESS-2"), std::string::npos)
      << history;
  EXPECT_EQ(history.rfind("1234 ", 0), 0U) << history;

  // A picture on one output alone: the other keeps its own.
  const std::string alone = home_.Path() + "alone.png";
  const QImage red = [] {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
  }();
  ASSERT_TRUE(red.save(QString::fromStdString(alone)));
  setenv("SWAYSOCK", ipc_socket_.c_str(), 1);
  const platform::WallpaperResult result =
      platform::SetSwayWallpaper("", {{"HEADLESS-2", alone, true}});
  unsetenv("SWAYSOCK");
  ASSERT_TRUE(result.ok) << result.reason;
  ExpectOnOutput("HEADLESS-2", red, "sway-alone-2");
  ExpectOnOutput("HEADLESS-1", first, "sway-alone-1");

  // --restore gives each output the texture that the history says it showed.
  std::vector<std::string> restore = {program_, "--restore"};
  if (unprivileged_) restore = BackgroundProgram::Unprivileged(restore);
  const auto restored =
      test_support::RunProgram(restore[0], restore,
                               With(With(With(NoSession(), Session()), OwnFolders(home_.Path())),
                                    {{"XDG_RUNTIME_DIR", Runtime()}}));
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.out, "seed 1234\n");
  ExpectOnOutput("HEADLESS-1", first, "sway-restored-1");
  ExpectOnOutput("HEADLESS-2", second, "sway-restored-2");
}

// Hyprland names itself only by its instance signature; the swaybg that it gets works on
// any compositor with layer shell, so sway stands in for it here.
TEST_F(Sway, AsHyprlandItTakesTheTileFromASwaybgOfOurOwn) {
  const Environment session = {{"HYPRLAND_INSTANCE_SIGNATURE", "test_0_1"},
                               {"WAYLAND_DISPLAY", wayland_socket_}};
  ExpectSetSilently(1234, session);
  ExpectTheTileOnScreen([&] { return Screenshot(); }, "swaybg-1234");
  ExpectSetSilently(4321, session);
  ExpectTheTileOnScreen([&] { return Screenshot(); }, "swaybg-4321");
}

// An X server and a session bus of the test's own, for the desktops that draw a desktop
// window on X11.
class X11Desktop : public RealDesktop {
 protected:
  void SetUp() override {
    RealDesktop::SetUp();
    if (server_.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
    if (bus_.Address().empty()) GTEST_SKIP() << "dbus-daemon is not available";
  }

  Environment Session(const std::string& desktop) const {
    return {{"DISPLAY", server_.Display()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.Address()},
            {"XDG_CURRENT_DESKTOP", desktop}};
  }

  // Starts the desktop program in the session and, unless told not to, waits for its
  // desktop window.
  void StartDesktop(const std::vector<std::string>& arguments, const std::string& desktop,
                    bool wait_for_window = true) {
    SkipWithout({arguments[0]});
    desktop_ = std::make_unique<BackgroundProgram>(
        arguments,
        With(With(With(NoSession(), Session(desktop)), OwnFolders(home_.Path())),
             {{"XDG_RUNTIME_DIR", Runtime()}}),
        Log());
    ASSERT_TRUE(desktop_->Started());
    if (!wait_for_window) return;
    const bool up =
        test_support::WaitFor([&] { return platform::DesktopWindowShown(server_.Display(), ""); },
                              std::chrono::seconds(10));
    ASSERT_TRUE(up) << test_support::ReadFile(Log());
  }

  // pcmanfm shows the desktop folder, the trash, mounted volumes and Documents as icons:
  // the first is pointed at an empty folder, the others are turned off.
  void TurnPcmanfmIconsOff() {
    const std::string empty = home_.Path() + "no-icons";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    fs::create_directories(home_.Path() + "config/pcmanfm/default");
    test_support::WriteFile(
        home_.Path() + "config/pcmanfm/default/desktop-items-0.conf",
        "[*]\nfolder=" + empty + "\nshow_documents=0\nshow_trash=0\nshow_mounts=0\n");
  }

  // pcmanfm-qt's desktop hides its items, the desktop folder's and its shortcuts (home,
  // trash, computer, network) alike.
  void TurnPcmanfmQtIconsOff() {
    fs::create_directories(home_.Path() + "config/pcmanfm-qt/default");
    test_support::WriteFile(home_.Path() + "config/pcmanfm-qt/default/settings.conf",
                            "[Desktop]\nHideItems=true\n");
  }

  void ExpectShown(int seed, const std::string& desktop) {
    ExpectTheTileOnScreen([&] { return test_support::RootShot(server_.Display()); },
                          desktop + "-" + std::to_string(seed));
  }

  // Before the desktop program runs, the run says so and exits 3.
  void ExpectRefusedWithoutItsDesktop(const std::string& desktop, const std::string& backend,
                                      const std::string& program) {
    const auto refused = SetWallpaper(1234, Session(desktop));
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.err, "rndqvr: cannot set the wallpaper (" + backend + "): no " + program +
                               " desktop runs on the display " + server_.Display() +
                               " to show the wallpaper (it is started with: " + program +
                               " --desktop)\n");
  }

  void ExpectBothSeedsShown(const std::string& desktop) {
    ExpectSetSilently(1234, Session(desktop));
    ExpectShown(1234, desktop);
    ExpectSetSilently(4321, Session(desktop));
    ExpectShown(4321, desktop);
  }

  test_support::Xvfb server_{"600x400"};
  test_support::PrivateBus bus_;
  std::unique_ptr<BackgroundProgram> desktop_;
};

TEST_F(X11Desktop, LxdeTakesTheTileFromPcmanfm) {
  // With no pcmanfm desktop yet, the run says so, and starts no pcmanfm that would become
  // the desktop and never end.
  SkipWithout({"pcmanfm"});
  ExpectRefusedWithoutItsDesktop("LXDE", "lxde", "pcmanfm");
  TurnPcmanfmIconsOff();
  StartDesktop({"pcmanfm", "--desktop"}, "LXDE");
  ExpectBothSeedsShown("LXDE");
}

// LXDE on a display of two RandR monitors, a texture for each: pcmanfm takes one picture
// of the whole desktop, and the first monitor's rectangle shows its own tile from its
// corner. (pcmanfm's command line reaches the first monitor's desktop alone: the others
// keep settings of their own.)
TEST_F(X11Desktop, LxdeShowsTheFirstMonitorsOwnTextureOfOnePictureOfTheDesktop) {
  SkipWithout({"pcmanfm", "xrandr"});
  SetMonitorsEach(server_, {{"*LEFT", "300/80x400/100+0+0", "screen"},
                            {"RIGHT", "300/80x250/60+300+0", "none"}});
  if (HasFatalFailure()) return;
  TurnPcmanfmIconsOff();
  StartDesktop({"pcmanfm", "--desktop"}, "LXDE");
  ExpectSetSilently(1234, Session("LXDE"));
  const auto tile = [this](const char* monitor) {
    return QImage(QString::fromStdString(home_.Path() + "data/rndqvr/monitors/" + monitor +
                                         "/qvr_wall_tile.bmp"));
  };
  EXPECT_NE(tile("LEFT"), tile("RIGHT"));
  ExpectTileShown([&] { return test_support::RootShot(server_.Display()).copy(0, 0, 300, 400); },
                  tile("LEFT"), "lxde-left");
}

TEST_F(X11Desktop, LxqtTakesTheTileFromPcmanfmQt) {
  // With no pcmanfm-qt desktop yet, its program would only store the setting and exit 0.
  SkipWithout({"pcmanfm-qt"});
  ExpectRefusedWithoutItsDesktop("LXQt", "lxqt", "pcmanfm-qt");
  TurnPcmanfmQtIconsOff();
  StartDesktop({"pcmanfm-qt", "--desktop"}, "LXQt");
  ExpectBothSeedsShown("LXQt");
}

TEST_F(X11Desktop, XfceTakesTheTileFromXfdesktop) {
  SkipWithout({"xfdesktop", "xfconf-query"});
  const auto xfconf = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"xfconf-query", "-c", "xfce4-desktop"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test_support::RunProgram(OnPath("xfconf-query"), command,
                                    With(NoSession(), Session("XFCE")));
  };
  // Without its icons (file system, home), which would cover parts of the tile.
  const auto set = xfconf({"-p", "/desktop-icons/style", "-n", "-t", "int", "-s", "0"});
  ASSERT_EQ(set.exit_code, 0) << set.err;

  // Set before the desktop has ever run: there are no backdrop properties yet, so they are
  // made for the monitors that the program knows of.
  ExpectSetSilently(1234, Session("XFCE"));
  std::string copy;
  for (const auto& entry : fs::directory_iterator(home_.Path() + "data/rndqvr")) {
    if (entry.path().extension() == ".png") copy = entry.path().string();
  }
  ASSERT_FALSE(copy.empty());
  StartDesktop({"xfdesktop", "--disable-wm-check"}, "XFCE", false);
  // xfdesktop takes up the properties of the monitor it draws, under the name it gives it
  // (and adds its colour style to them). Had the name been another, it would have made
  // properties of its own, with its own picture.
  std::string listing;
  const bool taken = test_support::WaitFor(
      [&] {
        listing = xfconf({"-p", "/backdrop", "-l", "-v"}).out;
        return listing.find("/color-style") != std::string::npos;
      },
      std::chrono::seconds(15));
  ASSERT_TRUE(taken) << listing << test_support::ReadFile(Log());
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("/last-image ") == std::string::npos) continue;
    EXPECT_EQ(line.substr(line.find_last_of(' ') + 1), copy) << listing;
  }

  // Headless with no window manager, xfdesktop shows its window once a backdrop changes.
  ExpectSetSilently(4321, Session("XFCE"));
  ExpectShown(4321, "XFCE");
}

// A bare X server, whose session has no bus: the root window is the way, and the run
// starts nothing that outlives it. For a program that asks for the session bus there, the
// D-Bus library would start one of its own (through dbus-launch), which stays.
TEST_F(X11Desktop, ABareDisplayGetsTheRootWindowAndNoBusOfItsOwn) {
  SkipWithout({"dbus-launch"});
  const std::string mark = "RNDQVR_TEST_RUN=" + home_.Path();
  Environment session = {{"DISPLAY", server_.Display()}, {"RNDQVR_TEST_RUN", home_.Path()}};
  ExpectSetSilently(1234, session);
  ExpectShown(1234, "bare");
  EXPECT_EQ(test_support::EndProcessesWith(mark), std::vector<std::string>{})
      << "what the run started is still running";
}

// i3 on X11 names no desktop; its socket tells it, and the root window is the way, also
// when a WAYLAND_DISPLAY came down from elsewhere.
TEST_F(X11Desktop, I3TakesTheTileOnTheRootWindow) {
  const std::string config = home_.Path() + "i3.config";
  test_support::WriteFile(config, "# i3 config file (v4)\nfont pango:monospace 8\n");
  StartDesktop({"i3", "-c", config}, "", false);
  std::string socket;
  const bool up = test_support::WaitFor(
      [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Runtime() + "/i3", error)) {
          if (entry.path().filename().string().rfind("ipc-socket.", 0) == 0) {
            socket = entry.path().string();
          }
        }
        return !socket.empty();
      },
      std::chrono::seconds(10));
  ASSERT_TRUE(up) << test_support::ReadFile(Log());
  Environment session = Session("");
  session["XDG_CURRENT_DESKTOP"] = std::nullopt;
  session["I3SOCK"] = socket;
  session["WAYLAND_DISPLAY"] = "wayland-0";
  // Silently: Qt tries that display first and goes on to X11, and says nothing of it.
  for (const int seed : {1234, 4321}) {
    ExpectSetSilently(seed, session);
    ExpectShown(seed, "i3");
  }
}

// A plain X11 display of two RandR monitors, a texture for each: each monitor's rectangle
// of the root shows its own tile, from its own corner.
TEST_F(RealDesktop, PlainX11WithTwoMonitorsTilesEachOneFromItsCorner) {
  SkipWithout({"xrandr"});
  const test_support::Xvfb server("700x400");
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  // The primary, by the star: it comes first, with the run's own seed.
  SetMonitorsEach(server, {{"LEFT", "400/100x400/100+0+0", "screen"},
                           {"*RIGHT", "300/80x250/60+400+0", "none"}});
  if (HasFatalFailure()) return;
  const Environment session = {{"DISPLAY", server.Display()}};
  ExpectSetSilently(1234, session);
  const auto tile = [this](const char* monitor) {
    return QImage(QString::fromStdString(home_.Path() + "data/rndqvr/monitors/" + monitor +
                                         "/qvr_wall_tile.bmp"));
  };
  const QImage left = tile("LEFT");
  const QImage right = tile("RIGHT");
  ASSERT_FALSE(left.isNull());
  ASSERT_FALSE(right.isNull());
  EXPECT_NE(left, right);
  const QImage shot = test_support::RootShot(server.Display());
  if (const char* keep = std::getenv("RNDQVR_KEEP_SHOTS")) {
    shot.save(QString::fromStdString(std::string(keep) + "/x11-two-monitors.png"));
  }
  EXPECT_EQ(test_support::PixelsOffTile(shot.copy(0, 0, 400, 400), left), 0) << "LEFT";
  EXPECT_EQ(test_support::PixelsOffTile(shot.copy(400, 0, 300, 250), right), 0) << "RIGHT";
  EXPECT_EQ(right, QImage(QString::fromStdString(home_.Path() + "data/rndqvr/qvr_wall.bmp")));
  const std::string history = test_support::ReadFile(home_.Path() + "state/rndqvr/history");
  EXPECT_EQ(history.rfind("1234 ", 0), 0U) << history;
  EXPECT_NE(history.find(" wallpaper monitors=RIGHT,LEFT\n"), std::string::npos) << history;
}

// Where the server names no primary, the monitors go left to right, also when the server
// lists the one on the right first: the left one gets the run's own seed.
TEST_F(RealDesktop, PlainX11WithoutAPrimaryGivesTheLeftMonitorTheFirstSeed) {
  SkipWithout({"xrandr"});
  const test_support::Xvfb server("700x400");
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  SetMonitorsEach(server, {{"RIGHT", "300/80x250/60+400+0", "none"},
                           {"LEFT", "400/100x400/100+0+0", "screen"}});
  if (HasFatalFailure()) return;
  ExpectSetSilently(1234, {{"DISPLAY", server.Display()}});
  const std::string history = test_support::ReadFile(home_.Path() + "state/rndqvr/history");
  EXPECT_EQ(history.rfind("1234 ", 0), 0U) << history;
  EXPECT_NE(history.find(" wallpaper monitors=LEFT,RIGHT\n"), std::string::npos) << history;
  const QImage left(
      QString::fromStdString(home_.Path() + "data/rndqvr/monitors/LEFT/qvr_wall_tile.bmp"));
  EXPECT_TRUE(left == QImage(QString::fromStdString(home_.Path() + "data/rndqvr/qvr_wall.bmp")))
      << "the picture of the run's own seed is not LEFT's";
}

}  // namespace
