// Drives the rndqvr program as a user's script would: isolated settings and data
// folders, a settings file that points at a stand-in renderer, and no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "recipe/recipe_text.h"
#include "system/process.h"
#include "testing/test_support.h"

namespace {

using test_support::Environment;
using test_support::Exists;
using test_support::ReadFile;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

class Rndqvr : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_folder_ = home_.Path() + "renderer/";
    ASSERT_EQ(mkdir(renderer_folder_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home_.Path() + "config").c_str(), 0755), 0);
    ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (renderer_folder_ + "qvr").c_str()), 0);
    SetRendererFolder(renderer_folder_);
    // LXQt's wallpaper setter stands in for a desktop: it keeps each picture it is given
    // under the seed argument of the run that gave it, and the order of the runs.
    ASSERT_EQ(mkdir((home_.Path() + "bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Wallpapers().c_str(), 0755), 0);
    const std::string setter = home_.Path() + "bin/pcmanfm-qt";
    WriteFile(setter,
              "#!/bin/sh\n"
              "seed=$(tr '\\0' '\\n' < /proc/$PPID/cmdline | sed -n 2p)\n"
              "for item in \"$@\"; do [ -f \"$item\" ] && picture=$item; done\n"
              "cp \"$picture\" \"" +
                  Wallpapers() + "$seed.png\" && echo \"$seed\" >> \"" + Wallpapers() +
                  "order\"\n");
    ASSERT_EQ(chmod(setter.c_str(), 0755), 0);
  }

  // The environment of a desktop session that takes the picture.
  std::map<std::string, std::optional<std::string>> Desktop() const {
    const char* path = std::getenv("PATH");
    return {{"XDG_CURRENT_DESKTOP", "LXQt"},
            {"PATH", home_.Path() + "bin:" + (path != nullptr ? path : "/usr/bin:/bin")}};
  }
  std::string Wallpapers() const { return home_.Path() + "wallpapers/"; }

  void SetRendererFolder(const std::string& folder) {
    WriteFile(home_.Path() + "config/qvr_wall.ini", "[Paths]\r\nQVR=" + folder + "\r\n");
  }

  // Runs rndqvr with no display unless the environment given says otherwise.
  test_support::ProgramResult Run(std::vector<std::string> arguments,
                                  const Environment& environment = {}) {
    arguments.insert(arguments.begin(), RNDQVR_PROGRAM);
    return RunProgram(RNDQVR_PROGRAM, arguments, TestEnvironment(environment));
  }

  // The test's folders and no display, with `environment` on top.
  Environment TestEnvironment(const Environment& environment) const {
    // Outside a login session, as from a timer or a remote shell.
    Environment base = test_support::HomeEnvironment(
        home_, {{"FAKE_QVR_LOG", home_.Path() + "renderer.log"},
                {"RNDQVR_TEST_HOOKS", "boxes-to-stderr,close-window"}});
    for (const auto& [name, value] : environment) base[name] = value;
    return base;
  }

  // The seed in the recipe that the run wrote, or -1 when none was written.
  int RecipeSeed() const {
    const std::string path = renderer_folder_ + "random.tex";
    if (!Exists(path)) return -1;
    std::smatch match;
    const std::string text = ReadFile(path);
    return std::regex_search(text, match, std::regex("// Seed #([0-9]+)\r\n")) ? std::stoi(match[1])
                                                                               : -1;
  }

  TempDir home_;
  std::string renderer_folder_;
};

TEST_F(Rndqvr, ASeedArgumentRunsOnceUnattendedSetsTheWallpaperAndExits0) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"1234"}, 1234}, {{"7 8"}, 7},   {{"7", "8"}, 7}, {{"70000"}, 4464}, {{"-1"}, 65535},
      {{"$ff"}, 255},   {{"$FF"}, 255}, {{"+255"}, 255}, {{"007"}, 7},
  };
  for (const auto& [arguments, seed] : cases) {
    unlink((renderer_folder_ + "random.tex").c_str());
    const auto result = Run(arguments, Desktop());
    EXPECT_EQ(result.exit_code, 0) << arguments[0] << "\n" << result.err;
    EXPECT_EQ(result.out, "seed " + std::to_string(seed) + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(RecipeSeed(), seed) << arguments[0];
    // The bitmap goes to the data folder, to be set as the wallpaper.
    EXPECT_TRUE(Exists(home_.Path() + "data/rndqvr/qvr_wall.bmp")) << arguments[0];
    EXPECT_TRUE(Exists(Wallpapers() + arguments[0] + ".png")) << "no wallpaper set";
  }
}

TEST_F(Rndqvr, SeedsThatMeanZeroDrawOneFromTheClockAndPrintIt) {
  for (const char* argument : {"0", "65536", "-2147483648"}) {
    const auto result = Run({argument}, Desktop());
    EXPECT_EQ(result.exit_code, 0) << argument;
    EXPECT_GE(RecipeSeed(), 1) << argument;
    EXPECT_LE(RecipeSeed(), 32767) << argument;
    EXPECT_EQ(result.out, "seed " + std::to_string(RecipeSeed()) + "\n") << argument;
  }
}

TEST_F(Rndqvr, AnInvalidArgumentWithoutADisplayExits1WithALineThatNamesIt) {
  const std::string invalid = "' is not a valid integer value";
  // An argument written as an option that the program does not know points to the usage.
  const std::pair<std::string, std::string> cases[] = {
      {"12a", "rndqvr: '12a" + invalid + "."},
      {"abc", "rndqvr: 'abc" + invalid + "."},
      {"$", "rndqvr: '$" + invalid + "."},
      {"-", "rndqvr: '-" + invalid + "."},
      {"+", "rndqvr: '+" + invalid + "."},
      {"$G", "rndqvr: '$G" + invalid + "."},
      {"2147483648", "rndqvr: '2147483648" + invalid + "."},
      {"$100000000", "rndqvr: '$100000000" + invalid + "."},
      {"\"5\"", "rndqvr: '\"5\"" + invalid + "."},
      {"-5x", "rndqvr: '-5x" + invalid + "."},
      {"-v", "rndqvr: '-v" + invalid + "; see rndqvr --help"},
      {"--list", "rndqvr: '--list" + invalid + "; see rndqvr --help"},
      {"--restorex", "rndqvr: '--restorex" + invalid + "; see rndqvr --help"},
      {"--", "rndqvr: '--" + invalid + "; see rndqvr --help"},
  };
  for (const auto& [argument, line] : cases) {
    const auto result = Run({argument, "--help"});
    EXPECT_EQ(result.exit_code, 1) << argument;
    EXPECT_EQ(result.err, line + "\n");
    EXPECT_EQ(RecipeSeed(), -1) << "a recipe was written for " << argument;
  }
}

TEST_F(Rndqvr, AFolderThatCannotBeMadeIsNamedWithTheCause) {
  // A home on a read-only disk that no run has used yet: the folder of the renderer that
  // comes with rndqvr cannot be made.
  test_support::ScratchFileSystem read_only_home;
  if (!read_only_home.MakeReadOnly()) GTEST_SKIP() << "cannot mount " << read_only_home.Failure();
  // A file where the data folder should be, in a session, whose runtime folder takes the
  // lock files that the data folder cannot hold; outside one, the lock file is the first
  // thing that the data folder must hold.
  const std::string file = home_.Path() + "a-file";
  WriteFile(file, "not a folder");
  const std::string runtime = home_.Path() + "runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const struct {
    const char* what;
    Environment environment;
    std::string first_error_end;
  } cases[] = {
      {"a read-only home",
       {{"HOME", read_only_home.Path()},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"XDG_DATA_HOME", std::nullopt},
        {"XDG_STATE_HOME", std::nullopt}},
       "rndqvr: Cannot make the folder " + read_only_home.Path() +
           ".local/share/rndqvr/renderer/: Read-only file system."},
      {"a file in the data folder's place, in a session",
       {{"XDG_DATA_HOME", file}, {"XDG_RUNTIME_DIR", runtime}},
       "rndqvr: Cannot make the folder " + file + "/rndqvr/: Not a directory."},
      // Of the run's two folders, the lock of whichever is taken first.
      {"a read-only data folder, outside a session",
       {{"XDG_DATA_HOME", read_only_home.Path()}},
       "/: cannot make the folder " + read_only_home.Path() +
           "rndqvr/locks/: Read-only file system."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = Run({"5"}, c.environment);
    EXPECT_EQ(result.exit_code, 1);
    const std::string line = result.err.substr(0, result.err.find('\n'));
    EXPECT_EQ(line.rfind("rndqvr: Cannot ", 0), 0u) << line;
    ASSERT_GE(line.size(), c.first_error_end.size()) << line;
    EXPECT_EQ(line.substr(line.size() - c.first_error_end.size()), c.first_error_end);
  }
}

TEST_F(Rndqvr, LinksPlantedAtTheRecipeAndThePictureAreReplacedNotWrittenThrough) {
  const std::string documents[] = {home_.Path() + "recipe-document",
                                   home_.Path() + "picture-document"};
  const std::string planted[] = {renderer_folder_ + "random.tex",
                                 home_.Path() + "data/rndqvr/qvr_wall.bmp"};
  ASSERT_EQ(mkdir((home_.Path() + "data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home_.Path() + "data/rndqvr").c_str(), 0755), 0);
  for (int i = 0; i < 2; ++i) {
    WriteFile(documents[i], "the user's own");
    ASSERT_EQ(symlink(documents[i].c_str(), planted[i].c_str()), 0);
  }
  const auto result = Run({"5"}, Desktop());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(RecipeSeed(), 5);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(planted[i]);
    EXPECT_EQ(ReadFile(documents[i]), "the user's own");
    struct stat status {};
    ASSERT_EQ(lstat(planted[i].c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
  }
}

TEST_F(Rndqvr, TheExitCodeAndStandardErrorTellWhatCameOfTheRun) {
  // No desktop to set the wallpaper on: the picture is made, and the run says why not.
  auto result = Run({"5"});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "seed 5\n");
  EXPECT_EQ(result.err,
            "rndqvr: no desktop to set the wallpaper on: neither DISPLAY nor WAYLAND_DISPLAY is "
            "set\n");
  EXPECT_TRUE(Exists(home_.Path() + "data/rndqvr/qvr_wall.bmp"));

  unlink((renderer_folder_ + "qvr").c_str());
  result = Run({"5"}, Desktop());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "rndqvr: QVR not found!\n");
  EXPECT_FALSE(Exists(Wallpapers() + "order")) << "an old picture was set again";

  // An error names the file; the box keeps its own text.
  SetRendererFolder(home_.Path() + "missing/");
  result = Run({"5"}, Desktop());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "rndqvr: Invalid filename: " + home_.Path() + "missing/random.tex\n");
  result = Run({"5"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(result.err.substr(0, result.err.find("window:")),
            "rndqvr: Invalid filename: " + home_.Path() + "missing/random.tex\n" +
                "box: rndqvr: Invalid filename.\n");

  SetRendererFolder(renderer_folder_);
  ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (renderer_folder_ + "qvr").c_str()), 0);
  result = Run({"5"}, {{"FAKE_QVR_MODE", "invalid"}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "rndqvr: Bitmap image is not valid: " + home_.Path() + "data/rndqvr/qvr_wall.bmp\n");
}

TEST_F(Rndqvr, WithADisplayTheWindowComesUpAndClosingItExits0) {
  const std::map<std::string, std::optional<std::string>> offscreen = {
      {"QT_QPA_PLATFORM", "offscreen"}};
  auto result = Run({}, offscreen);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "window: shown=1 set-wallpaper=0\n");

  // An argument of blanks only means interactive.
  result = Run({"  "}, offscreen);
  EXPECT_EQ(result.err, "window: shown=1 set-wallpaper=0\n");
}

// A script that starts rndqvr on a display learns of the failure too, once the window that
// came up after the error box is closed.
TEST_F(Rndqvr, AFailedUnattendedStartEndsWithExit1OnceItsWindowIsClosed) {
  const std::map<std::string, std::optional<std::string>> offscreen = {
      {"QT_QPA_PLATFORM", "offscreen"}};
  // An invalid argument: the error box, then the window with the box ticked.
  auto result = Run({"12a"}, offscreen);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "rndqvr: '12a' is not a valid integer value.\n"
            "box: rndqvr: '12a' is not a valid integer value.\n"
            "window: shown=1 set-wallpaper=1\n");
  EXPECT_EQ(RecipeSeed(), -1);
  // The box says what the window always said; the line points to the usage.
  result = Run({"-v"}, offscreen);
  EXPECT_EQ(result.err,
            "rndqvr: '-v' is not a valid integer value; see rndqvr --help\n"
            "box: rndqvr: '-v' is not a valid integer value.\n"
            "window: shown=1 set-wallpaper=1\n");

  // A run that an error ended.
  SetRendererFolder(home_.Path() + "missing/");
  result = Run({"5"}, offscreen);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "rndqvr: Invalid filename: " + home_.Path() + "missing/random.tex\n" +
                            "box: rndqvr: Invalid filename.\n" +
                            "window: shown=1 set-wallpaper=1\n");
}

TEST_F(Rndqvr, HelpAndVersionArePrintedWithoutARun) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"},
       "usage: rndqvr [SEED | --restore | --favourite | --schedule WHEN | --every INTERVAL]\n"},
      {{"-h"},
       "usage: rndqvr [SEED | --restore | --favourite | --schedule WHEN | --every INTERVAL]\n"},
      {{"--version", "5"}, "rndqvr " RNDQVR_VERSION "\n"},
  };
  for (const auto& [arguments, first_line] : cases) {
    // Without a display and with one.
    for (const std::optional<std::string>& platform :
         {std::optional<std::string>(), std::optional<std::string>("offscreen")}) {
      const auto result = Run(arguments, {{"QT_QPA_PLATFORM", platform}});
      EXPECT_EQ(result.exit_code, 0) << arguments[0];
      EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), first_line) << arguments[0];
      EXPECT_EQ(result.err, "") << arguments[0];
    }
  }
  EXPECT_EQ(RecipeSeed(), -1);
  EXPECT_FALSE(Exists(home_.Path() + "data"));

  // Only these words: any other is a seed, also after a seed.
  for (const std::string argument : {"--HELP", "-help", "--version=1", "-V"}) {
    EXPECT_EQ(Run({argument}).err,
              "rndqvr: '" + argument + "' is not a valid integer value; see rndqvr --help\n");
  }
  EXPECT_EQ(Run({"7", "--help"}, Desktop()).exit_code, 0);
  EXPECT_EQ(RecipeSeed(), 7);
}

TEST_F(Rndqvr, AnInteractiveStartWithoutADisplayNamesTheUnattendedForm) {
  const auto result = Run({});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("rndqvr SEED"), std::string::npos) << result.err;
}

TEST_F(Rndqvr, ADisplayThatCannotBeOpenedIsNoDisplay) {
  const std::map<std::string, std::optional<std::string>> dead = {{"DISPLAY", ":4711"}};
  auto result = Run({}, dead);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("rndqvr SEED"), std::string::npos) << result.err;

  result = Run({"1234"}, dead);
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.err.find("cannot open the X display"), std::string::npos) << result.err;
  EXPECT_EQ(RecipeSeed(), 1234);
}

TEST_F(Rndqvr, WaylandWithoutQtsWaylandPluginIsSaidInOneLine) {
  // A copy of the program whose Qt sees only the headless platform plugin, as on a system
  // without qt6-wayland.
  TempDir installed;
  const std::string program = installed.Path() + "rndqvr";
  WriteFile(program, ReadFile(RNDQVR_PROGRAM));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((installed.Path() + "plugins").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((installed.Path() + "plugins/platforms").c_str(), 0755), 0);
  ASSERT_EQ(symlink(QT_OFFSCREEN_PLUGIN,
                    (installed.Path() + "plugins/platforms/libqoffscreen.so").c_str()),
            0);
  WriteFile(installed.Path() + "qt.conf", "[Paths]\nPlugins=" + installed.Path() + "plugins\n");
  TempDir runtime;
  const std::map<std::string, std::optional<std::string>> wayland = {
      {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime.Path()}};
  const std::string line =
      "rndqvr: no Qt platform plugin for this Wayland display; install qt6-wayland\n";

  auto result = RunProgram(program, {program}, TestEnvironment(wayland));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, line);

  // The unattended mode says it once, and goes on to make the picture (the desktop is
  // unknown, so the wallpaper cannot be set).
  result = RunProgram(program, {program, "1234"}, TestEnvironment(wayland));
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err.rfind(line, 0), 0U) << result.err;
  EXPECT_EQ(result.err.find("qt.qpa"), std::string::npos) << result.err;
  EXPECT_EQ(RecipeSeed(), 1234);
}

TEST_F(Rndqvr, AWindowThatCannotBeCreatedGivesTheLastResortReportAndExit1) {
  const auto result = Run(
      {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"RNDQVR_TEST_HOOKS", "boxes-to-stderr,fail-create"}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(std::regex_match(result.err, std::regex("Exception EResNotFound in\nmodule rndqvr at "
                                                      "[0-9A-F]{4}:[0-9A-F]{4}\\.\n"
                                                      "Resource Tform1 not found\\.\n")))
      << result.err;
}

// GNOME keeps its background in dconf, which writes through the session bus.
TEST_F(Rndqvr, AGnomeWallpaperIsSetThroughDconfOrReportedWithExit3) {
  const Environment gnome = {{"XDG_CURRENT_DESKTOP", "GNOME"},
                             {"GSETTINGS_BACKEND", "dconf"},
                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.Path() + "no-bus"}};
  auto result = Run({"5"}, gnome);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "rndqvr: cannot set the wallpaper (gnome): no session bus for dconf\n");

  // A bus on which no dconf service runs: the write is taken back after the call.
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
  const std::string bus = home_.Path() + "bus";
  WriteFile(home_.Path() + "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
                bus +
                "</listen>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                "</policy></busconfig>\n");
  const auto daemon = RunProgram(
      "/usr/bin/dbus-daemon",
      {"dbus-daemon", "--config-file=" + home_.Path() + "bus.conf", "--fork", "--print-pid=1"});
  ASSERT_EQ(daemon.exit_code, 0) << daemon.err;
  Environment no_service = gnome;
  no_service["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus;
  result = Run({"5"}, no_service);
  kill(std::stoi(daemon.out), SIGTERM);
  EXPECT_EQ(result.exit_code, 3);
  const std::string line =
      "rndqvr: cannot set the wallpaper (gnome): the setting org.gnome.desktop.background "
      "picture-uri did not keep the value file://" +
      home_.Path() + "data/rndqvr/qvr_wall-";
  EXPECT_NE(result.err.find(line), std::string::npos) << result.err;

  // A session bus that starts the dconf service: the keys read back, and the run succeeds.
  if (access("/usr/libexec/dconf-service", X_OK) != 0) GTEST_SKIP() << "no dconf service";
  const auto session =
      RunProgram("/usr/bin/dbus-daemon",
                 {"dbus-daemon", "--session", "--fork",
                  "--address=unix:path=" + home_.Path() + "session", "--print-pid=1"},
                 {{"XDG_CONFIG_HOME", home_.Path() + "config"}});
  ASSERT_EQ(session.exit_code, 0) << session.err;
  Environment with_dconf = gnome;
  with_dconf["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + home_.Path() + "session";
  result = Run({"5"}, with_dconf);
  const auto stored = RunProgram(
      "/usr/bin/gsettings", {"gsettings", "get", "org.gnome.desktop.background", "picture-uri"},
      {{"XDG_CONFIG_HOME", home_.Path() + "config"},
       {"GSETTINGS_BACKEND", "dconf"},
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.Path() + "session"}});
  kill(std::stoi(session.out), SIGTERM);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stored.out.rfind("'file://" + home_.Path() + "data/rndqvr/qvr_wall-", 0), 0u)
      << stored.out;
}

std::string EnvironmentText(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

bool SamePixels(const QImage& a, const QImage& b) {
  return !a.isNull() &&
         a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// Runs started at the same moment, as by a login script and a timer, or two clicks on the
// menu's "New Random Wallpaper". A few rounds here; for a long run by hand, with the real
// renderer: RNDQVR_OVERLAP_ROUNDS=200 RNDQVR_OVERLAP_GROUPS=2
// RNDQVR_OVERLAP_RENDERER=build/bin/qvr build/tests/rndqvr_test --gtest_filter='*Overlapping*'
TEST_F(Rndqvr, OverlappingRunsEachSetThePictureOfTheirOwnSeed) {
  const int rounds = std::stoi(EnvironmentText("RNDQVR_OVERLAP_ROUNDS", "3"));
  std::vector<int> group_sizes;
  std::istringstream sizes(EnvironmentText("RNDQVR_OVERLAP_GROUPS", "2,3"));
  for (std::string size; std::getline(sizes, size, ',');) group_sizes.push_back(std::stoi(size));
  const std::string renderer = EnvironmentText("RNDQVR_OVERLAP_RENDERER", FAKE_QVR_PROGRAM);
  ASSERT_EQ(unlink((renderer_folder_ + "qvr").c_str()), 0);
  ASSERT_EQ(symlink(renderer.c_str(), (renderer_folder_ + "qvr").c_str()), 0);
  // The stand-in reads the recipe, then takes its time, as a real render does.
  Environment environment = Desktop();
  environment["FAKE_QVR_MODE"] = "recipe:30";
  ASSERT_EQ(mkdir((home_.Path() + "runtime").c_str(), 0700), 0);

  // Each seed's picture, rendered alone.
  TempDir alone;
  ASSERT_EQ(symlink(renderer.c_str(), (alone.Path() + "qvr").c_str()), 0);
  std::map<int, QImage> expected;
  const auto expected_picture = [&](int seed) {
    if (expected.count(seed) == 0) {
      WriteFile(alone.Path() + "random.tex", recipe::RecipeText(static_cast<std::uint16_t>(seed)));
      const auto rendered =
          RunProgram(alone.Path() + "qvr",
                     {alone.Path() + "qvr", "random.tex", alone.Path() + "out.bmp", "/bmp", "/q"},
                     {{"FAKE_QVR_MODE", "recipe:0"}});
      EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
      expected[seed] = QImage(QString::fromStdString(alone.Path() + "out.bmp"));
    }
    return expected[seed];
  };

  int runs = 0, failed_runs = 0, wrong_pictures = 0, wrong_last = 0, groups = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    // In a login session, and outside one.
    environment["XDG_RUNTIME_DIR"] =
        round % 2 == 0 ? std::optional<std::string>() : home_.Path() + "runtime";
    for (const int size : group_sizes) {
      ++groups;
      std::filesystem::remove(Wallpapers() + "order");
      std::vector<int> seeds;
      for (int i = 0; i < size; ++i) seeds.push_back(1 + (groups * 7 + i * 1009) % 32767);
      std::vector<test_support::ProgramResult> results(seeds.size());
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < seeds.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = Run({std::to_string(seeds[i])}, environment); });
      }
      for (std::thread& thread : threads) thread.join();

      for (std::size_t i = 0; i < seeds.size(); ++i) {
        ++runs;
        const auto& result = results[i];
        if (result.exit_code != 0 || result.out != "seed " + std::to_string(seeds[i]) + "\n") {
          ++failed_runs;
          ADD_FAILURE() << "seed " << seeds[i] << ": exit " << result.exit_code << "\n"
                        << result.out << result.err;
          continue;
        }
        const QImage set(QString::fromStdString(Wallpapers() + std::to_string(seeds[i]) + ".png"));
        if (!SamePixels(set, expected_picture(seeds[i]))) {
          ++wrong_pictures;
          ADD_FAILURE() << "seed " << seeds[i] << " set a picture that is not its own";
        }
      }
      // The desktop ends with the picture of the run that set it last.
      std::string last;
      std::istringstream order(Exists(Wallpapers() + "order") ? ReadFile(Wallpapers() + "order")
                                                              : "");
      for (std::string line; std::getline(order, line);) last = line;
      const QImage shown(QString::fromStdString(home_.Path() + "data/rndqvr/qvr_wall.bmp"));
      if (last.empty() || !SamePixels(shown, expected_picture(std::stoi(last)))) ++wrong_last;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%d groups of %s runs, %d runs: %d failed, %d set a picture not their own, "
      "%d groups ended on a picture not the last run's; %.1f s\n",
      groups, EnvironmentText("RNDQVR_OVERLAP_GROUPS", "2,3").c_str(), runs, failed_runs,
      wrong_pictures, wrong_last, seconds);
  EXPECT_EQ(failed_runs, 0);
  EXPECT_EQ(wrong_pictures, 0);
  EXPECT_EQ(wrong_last, 0);
}

// A login script's run has the session's runtime folder; one from cron or a timer may not.
// Each waits for the other all the same: the second run's wallpaper comes after the
// first's, although its renderer is quicker.
TEST_F(Rndqvr, RunsWithAndWithoutARuntimeFolderTakeTurns) {
  ASSERT_EQ(mkdir((home_.Path() + "runtime").c_str(), 0700), 0);
  const std::optional<std::string> session = home_.Path() + "runtime";
  for (const bool first_in_session : {true, false}) {
    std::filesystem::remove(home_.Path() + "renderer.log");
    std::filesystem::remove(Wallpapers() + "order");
    Environment first = Desktop(), second = Desktop();
    first["XDG_RUNTIME_DIR"] = first_in_session ? session : std::nullopt;
    second["XDG_RUNTIME_DIR"] = first_in_session ? std::nullopt : session;
    const std::string release = home_.Path() + "release";
    std::filesystem::remove(release);
    first["FAKE_QVR_MODE"] = "hold:" + release;
    test_support::ProgramResult first_result;
    std::thread first_run([&] { first_result = Run({"111"}, first); });
    // The first run holds its folders from before its renderer starts.
    if (!test_support::WaitFor([this] { return Exists(home_.Path() + "renderer.log"); },
                               std::chrono::seconds(60))) {
      ADD_FAILURE() << "the first run's renderer did not start";
      WriteFile(release, "");
      first_run.join();
      return;
    }
    // Its renderer ends once the second run has found a folder held: each try that finds
    // one held closes the lock file again.
    const std::string locks = home_.Path() + "data/rndqvr/locks/";
    std::filesystem::create_directories(locks);
    test_support::ClosingWatch tries(locks);
    std::thread releaser([&] {
      tries.WaitForClosing(60000);
      WriteFile(release, "");
    });
    const test_support::ProgramResult second_result = Run({"222"}, second);
    releaser.join();
    first_run.join();
    EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
    EXPECT_EQ(second_result.exit_code, 0) << second_result.err;
    EXPECT_EQ(ReadFile(Wallpapers() + "order"), "111\n222\n")
        << (first_in_session ? "the first run in the session" : "the second run in the session");
  }
}

// A logout, a stopped timer or Ctrl+C in the middle of a run: the renderer is asked to end
// with the program, and is not left to write over the next run's picture, unlocked.
TEST_F(Rndqvr, ARequestToEndDuringTheRenderEndsTheRendererToo) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    std::filesystem::remove(home_.Path() + "renderer.log");
    platform::StartOptions options;
    options.environment = TestEnvironment({{"FAKE_QVR_MODE", "sleep:30000"}});
    platform::ChildProcess run;
    ASSERT_EQ(run.Start(RNDQVR_PROGRAM, {"5"}, options), platform::StartResult::kStarted);
    std::smatch pid;
    std::string log;
    test_support::WaitFor(
        [&] {
          log =
              Exists(home_.Path() + "renderer.log") ? ReadFile(home_.Path() + "renderer.log") : "";
          return std::regex_search(log, pid, std::regex("pid=([0-9]+)"));
        },
        std::chrono::seconds(30));
    ASSERT_FALSE(pid.empty()) << "the renderer did not start";
    const pid_t renderer = std::stoi(pid[1]);

    ASSERT_EQ(kill(run.Id(), signal_number), 0);
    ASSERT_TRUE(run.WaitForEnd(10000)) << strsignal(signal_number);
    EXPECT_EQ(run.End().exit_code, 1) << strsignal(signal_number);
    // The renderer's parent has gone, so nothing of ours collects it: gone or a zombie.
    char state = 0;
    test_support::WaitFor(
        [&] {
          state = test_support::ProcessState(renderer);
          return state == 0 || state == 'Z';
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(state == 0 || state == 'Z') << strsignal(signal_number) << ": the renderer runs on";
    if (state != 0 && state != 'Z') kill(renderer, SIGKILL);
  }
}

// The desktop wants a tile of 512, which the stand-in renders as its TILE mode says.
TEST_F(Rndqvr, ARequestToEndDuringTheTileSetsNothingAndExits1) {
  WriteFile(home_.Path() + "config/qvr_wall.ini",
            "[Paths]\r\nQVR=" + renderer_folder_ + "\r\n[Wallpaper]\r\nTileSize=512\r\n");
  ASSERT_EQ(Run({"4"}, Desktop()).exit_code, 0);
  ASSERT_EQ(ReadFile(Wallpapers() + "order"), "4\n");
  std::filesystem::remove(home_.Path() + "renderer.log");

  Environment held = Desktop();
  held["FAKE_QVR_TILE_MODE"] = "hold:" + home_.Path() + "never";
  platform::StartOptions options;
  options.environment = TestEnvironment(held);
  platform::ChildProcess run;
  ASSERT_EQ(run.Start(RNDQVR_PROGRAM, {"5"}, options), platform::StartResult::kStarted);
  // The tile's render is the second start, with "/size".
  std::string log;
  test_support::WaitFor(
      [&] {
        log = Exists(home_.Path() + "renderer.log") ? ReadFile(home_.Path() + "renderer.log") : "";
        return log.find("/size") != std::string::npos;
      },
      std::chrono::seconds(30));
  ASSERT_NE(log.find("/size"), std::string::npos) << "the tile was not started";
  ASSERT_EQ(kill(run.Id(), SIGTERM), 0);
  ASSERT_TRUE(run.WaitForEnd(10000));
  EXPECT_EQ(run.End().exit_code, 1);
  EXPECT_EQ(ReadFile(Wallpapers() + "order"), "4\n") << "a wallpaper was set";
  const std::string history = ReadFile(home_.Path() + "state/rndqvr/history");
  EXPECT_EQ(history.find("\n5 "), std::string::npos) << history;
}

TEST_F(Rndqvr, ATileThatFailsIsSaidInOneLineAndThePictureIsSetInItsPlace) {
  WriteFile(home_.Path() + "config/qvr_wall.ini",
            "[Paths]\r\nQVR=" + renderer_folder_ + "\r\n[Wallpaper]\r\nTileSize=512\r\n");
  Environment full = Desktop();
  full["FAKE_QVR_TILE_MODE"] = "fail";  // as on a full disk
  const auto result = Run({"5"}, full);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(std::regex_match(
      result.err,
      std::regex("rndqvr: cannot make the wallpaper's tile of 512 x 512 pixels: the renderer "
                 "ended with exit code 1: qvr: [^\n]*: No space left on device; the wallpaper is "
                 "the 256 x 256 picture\n")))
      << result.err;
  EXPECT_EQ(ReadFile(Wallpapers() + "order"), "5\n");
}

TEST_F(Rndqvr, RestoreAndFavouriteMakeASeedOfTheHistoryAndFailWithoutOne) {
  const std::string state = home_.Path() + "state/rndqvr/";
  const Environment offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
  // No history, or one in which no texture became the wallpaper: nothing is made, and no
  // box or window waits for a login script's user.
  for (const bool with_display : {false, true}) {
    auto result = Run({"--restore"}, with_display ? offscreen : Environment{});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "rndqvr: no wallpaper in the history to restore (" + state + "history)\n");
    result = Run({"--favourite"}, with_display ? offscreen : Environment{});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "rndqvr: no favourites to choose from (" + state + "favourites)\n");
  }
  ASSERT_EQ(mkdir((home_.Path() + "state").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
  WriteFile(state + "history", "99 2026-12-24T10:00:00Z preview\n");
  EXPECT_EQ(Run({"--restore"}).exit_code, 1);
  EXPECT_EQ(RecipeSeed(), -1);

  // The last texture that became the wallpaper, also when previews followed it.
  WriteFile(state + "history",
            "4321 2026-12-24T09:00:00Z wallpaper\n5 2026-12-24T09:30:00Z wallpaper\n"
            "99 2026-12-24T10:00:00Z preview\n");
  // Without a display the picture is made but cannot become the wallpaper: exit 3.
  auto result = Run({"--restore", "7"});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_EQ(result.out, "seed 5\n");
  EXPECT_EQ(RecipeSeed(), 5);
  // Made again, and recorded; without a display it did not become the wallpaper.
  EXPECT_TRUE(std::regex_search(ReadFile(state + "history"),
                                std::regex("preview\n5 [-0-9T:]{19}Z preview\n$")))
      << ReadFile(state + "history");

  WriteFile(state + "favourites", "17 2026-12-24T09:00:00Z\n");
  result = Run({"--favourite"});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_EQ(RecipeSeed(), 17);

  // Every other argument is a seed, as before.
  result = Run({"--restorex"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "rndqvr: '--restorex' is not a valid integer value; see rndqvr --help\n");
}

}  // namespace
