#include "schedule/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <filesystem>
#include <memory>

#include "schedule/units.h"
#include "system/process.h"
#include "testing/desktop_session.h"
#include "testing/test_support.h"

namespace schedule {
namespace {

using std::chrono::minutes;

constexpr char kManagerName[] = "org.freedesktop.systemd1";

bool ManagerOnBus() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(kManagerName).value();
}

class ScheduleInstall : public ::testing::Test {
 protected:
  // A fatal failure here skips the test's body but not TearDown, so StopManager must also cope
  // with a manager that was never started.
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty()) << "no dbus-daemon to run a session bus";
    test_support::UseFoldersIn(home_);
    const std::string runtime = home_.Path() + "run";
    std::filesystem::create_directory(runtime);
    // A runtime folder is meant for its owner alone, and create_directory leaves the mode to the
    // umask, so the mode is set apart.
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The session that the manager is to be handed, as far as it is set.
    setenv("DISPLAY", ":4242", 1);
    setenv("XAUTHORITY", "/home/u/.Xauthority", 1);
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    // Whoever runs the tests may have these set in their own desktop. They are cleared so that the
    // first test can expect them, in this order, in the list of variables to unset.
    for (const char* name :
         {"WAYLAND_DISPLAY", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_TYPE",
          "SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE", "I3SOCK"}) {
      unsetenv(name);
    }
    std::filesystem::create_directories(home_.Path() + "bin");
    // The program to be scheduled is a copy of a probe that writes its arguments to a file "args"
    // beside itself, which shows that it was started and how.
    std::filesystem::copy_file(LAUNCH_PROBE, program_);
  }

  void TearDown() override { StopManager(); }

  // Starts the stand-in manager, refusing `refuse` (nothing when empty), and waits until it
  // owns its name.
  void StartManager(const std::string& refuse) {
    StopManager();
    platform::StartOptions options;
    options.environment["FAKE_SYSTEMD_REFUSE"] = refuse;
    ASSERT_EQ(manager_.Start(FAKE_SYSTEMD_MANAGER, {record_}, options),
              platform::StartResult::kStarted);
    ASSERT_TRUE(test_support::WaitFor(ManagerOnBus, std::chrono::seconds(10)));
  }

  void StopManager() {
    manager_.AskToEnd();
    // Waits without a limit for the process, then for the bus: the bus may drop the name a moment
    // after its owner has ended, and an Install in between would still see a manager.
    manager_.WaitForEnd(-1);
    ASSERT_TRUE(test_support::WaitFor([] { return !ManagerOnBus(); }, std::chrono::seconds(10)));
  }

  // The calls recorded since the last look.
  std::string TakeCalls() {
    // No file means that no call came, which the steps compare as an empty string. Removing it
    // makes each look cover just the calls since the one before.
    const std::string calls = test_support::Exists(record_) ? test_support::ReadFile(record_) : "";
    std::filesystem::remove(record_);
    return calls;
  }

  std::string UnitFile(const std::string& name) const {
    return home_.Path() + "config/systemd/user/" + name;
  }
  std::string Autostart() const { return home_.Path() + "config/autostart/" + kAutostartName; }

  const test_support::PrivateBus& bus_ = test_support::ProcessSessionBus();
  // Made after the bus, whose address stays set for the process.
  const test_support::SavedEnvironment environment_;
  // The order of these members matters: the two paths below are built from this folder, so it has
  // to be declared before them, and manager_ comes last so that it is destroyed while the folder
  // still exists.
  test_support::TempDir home_;
  const std::string program_ = home_.Path() + "bin/rndqvr";
  const std::string record_ = home_.Path() + "calls";
  platform::ChildProcess manager_;
};

// Takes one home through a series of choices, so each step starts from the files that the step
// before left. The order of the steps is part of the test: "off" needs a timer to remove, and "off
// again" needs it gone.
TEST_F(ScheduleInstall, TheManagerGetsTheTimerAndTheSessionAndTakesThemBackWhenTurnedOff) {
  const std::string environment =
      "UnsetAndSetEnvironment\t[WAYLAND_DISPLAY,XDG_SESSION_DESKTOP,DESKTOP_SESSION,"
      "XDG_SESSION_TYPE,SWAYSOCK,HYPRLAND_INSTANCE_SIGNATURE,I3SOCK]\t[DISPLAY=:4242,"
      "XAUTHORITY=/home/u/.Xauthority,XDG_CURRENT_DESKTOP=XFCE,DBUS_SESSION_BUS_ADDRESS=" +
      bus_.Address() + "]\n";
  // The same calls are expected for a first timer and for a changed one: the restart makes a
  // running timer take up its new times, where a plain start would leave it as it is.
  const std::string put_in_place = environment +
                                   "Reload\n"
                                   "EnableUnitFiles\t[rndqvr-schedule.timer]\tfalse\ttrue\n"
                                   "RestartUnit\trndqvr-schedule.timer\treplace\n";
  // The timer is stopped and disabled while its file is still known to the manager; the reload at
  // the end makes the manager forget it.
  const std::string taken_away =
      "StopUnit\trndqvr-schedule.timer\treplace\n"
      "DisableUnitFiles\t[rndqvr-schedule.timer]\tfalse\n"
      "Reload\n";
  struct Step {
    const char* what;
    Choice choice;
    std::string refuse;
    std::string calls;
    const char* calendar;  // in the timer; nullptr: no unit files
    std::string error;
  };
  // An empty choice stands for "never". In the last step the manager refuses one call, so the
  // calls up to the refusal are followed by the whole removal, and no unit file may be left.
  const Step steps[] = {
      {"on",
       {When::kEvery, minutes(15), Source::kFavourite},
       "",
       put_in_place,
       "*-*-* *:00/15:00",
       ""},
      {"changed",
       {When::kEvery, minutes(60), Source::kNewTexture},
       "",
       put_in_place,
       "*-*-* *:00:00",
       ""},
      {"off", {}, "", taken_away, nullptr, ""},
      {"off again: nothing to take away", {}, "", "", nullptr, ""},
      {"a manager that refuses",
       {When::kEvery, minutes(30), Source::kNewTexture},
       "EnableUnitFiles",
       environment + "Reload\nEnableUnitFiles\t[rndqvr-schedule.timer]\tfalse\ttrue\n" + taken_away,
       nullptr,
       "the service manager refused EnableUnitFiles: org.freedesktop.DBus.Error.AccessDenied: "
       "refused by the test"},
  };
  // Matches no step's `refuse`, so the first step starts a manager. The next three also refuse
  // nothing and keep that one; the last, with "EnableUnitFiles", gets a new one.
  std::string refusing = "-";
  for (const Step& step : steps) {
    if (step.refuse != refusing) StartManager(refusing = step.refuse);
    const Installation installed = Install(step.choice, program_);
    EXPECT_EQ(installed.ok, step.error.empty()) << step.what;
    EXPECT_EQ(installed.error, step.error) << step.what;
    EXPECT_EQ(TakeCalls(), step.calls) << step.what;
    // Both unit files are there or neither is: a timer without its service would have nothing to
    // start.
    EXPECT_EQ(test_support::Exists(UnitFile(kTimerName)), step.calendar != nullptr) << step.what;
    EXPECT_EQ(test_support::Exists(UnitFile(kServiceName)), step.calendar != nullptr) << step.what;
    EXPECT_FALSE(test_support::Exists(Autostart())) << step.what;
    if (step.calendar == nullptr) {
      EXPECT_TRUE(installed.files.empty()) << step.what;
      continue;
    }
    EXPECT_EQ(installed.files,
              (std::vector<std::string>{UnitFile(kServiceName), UnitFile(kTimerName)}));
    EXPECT_EQ(installed.summary, "the systemd user timer rndqvr-schedule.timer");
    // The newlines on both sides make this a match of the whole line, so a longer value or a key
    // that merely ends in the same letters does not pass.
    EXPECT_NE(test_support::ReadFile(UnitFile(kTimerName))
                  .find("\nOnCalendar=" + std::string(step.calendar) + "\n"),
              std::string::npos)
        << step.what;
    EXPECT_NE(test_support::ReadFile(UnitFile(kServiceName))
                  .find("\nExecStart=\"" + program_ + "\" \"--automatic\"\n"),
              std::string::npos);
  }
}

// No manager is started here, so Install has to fall back on the autostart entry, and must first
// clear away the unit files of an earlier session by itself.
TEST_F(ScheduleInstall, WithoutAManagerAutostartEntriesDoTheWork) {
  // A timer left by a session that had a manager, with the link that enabling made.
  const std::string wants = home_.Path() + "config/systemd/user/timers.target.wants/";
  std::filesystem::create_directories(wants);
  test_support::WriteFile(UnitFile(kTimerName), TimerText(minutes(5)));
  test_support::WriteFile(UnitFile(kServiceName), ServiceText(program_));
  std::filesystem::create_symlink(UnitFile(kTimerName), wants + kTimerName);

  Installation installed = Install({When::kEvery, minutes(15), Source::kNewTexture}, program_);
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.files, std::vector<std::string>{Autostart()});
  EXPECT_EQ(installed.summary,
            "the autostart entry " + Autostart() + " (rndqvr --every 15m), started now");
  const std::string entry = test_support::ReadFile(Autostart());
  EXPECT_NE(entry.find("\nExec=" + program_ + " --every 15m\n"), std::string::npos) << entry;
  EXPECT_FALSE(test_support::Exists(UnitFile(kTimerName)));
  EXPECT_FALSE(test_support::Exists(UnitFile(kServiceName)));
  // Asks for the link itself. Exists might follow it, and with the timer's file gone a link left
  // behind would then look absent.
  EXPECT_FALSE(std::filesystem::is_symlink(wants + kTimerName));
  // And the loop runs from now on, not only from the next login.
  const std::string args = home_.Path() + "bin/args";
  EXPECT_TRUE(test_support::WaitFor(
      [&args] {
        // The file can be seen before the probe has finished writing it, so its content is part of
        // the condition and is read again until it fits or the time is up.
        return test_support::Exists(args) && test_support::ReadFile(args) == "[--every]\n[15m]\n";
      },
      std::chrono::seconds(10)));

  // Without a display, there is no loop to start before the next login.
  unsetenv("DISPLAY");
  // SetUp already cleared WAYLAND_DISPLAY, so without DISPLAY the session has no display name. The
  // new interval of 20 minutes tells this entry from the one before.
  installed = Install({When::kEvery, minutes(20), Source::kNewTexture}, program_);
  EXPECT_EQ(installed.summary,
            "the autostart entry " + Autostart() + " (rndqvr --every 20m), from the next login");

  // The entry for a login change has the same file name as the one for a loop, so it replaces that
  // one and a login starts one of them, not both.
  installed = Install({When::kAtLogin, {}, Source::kFavourite}, program_);
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_NE(test_support::ReadFile(Autostart()).find("\nExec=" + program_ + " --automatic\n"),
            std::string::npos);

  installed = Install({}, program_);
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_FALSE(test_support::Exists(Autostart()));
  EXPECT_TRUE(installed.files.empty());
}

TEST_F(ScheduleInstall, ALinkPlantedInAnEntrysPlaceIsReplacedAndWhatItLedToKept) {
  // The entries are made again at will: a link in their place must never have them
  // overwrite the file it leads to.
  const std::string document = home_.Path() + "document";
  test_support::WriteFile(document, "the user's own text\n");
  std::filesystem::create_directories(home_.Path() + "config/autostart");
  // The link is made before Install runs, so its folder had to be made by hand as well.
  std::filesystem::create_symlink(document, Autostart());
  unsetenv("DISPLAY");

  const Installation installed = Install({When::kAtLogin, {}, Source::kNewTexture}, program_);
  ASSERT_TRUE(installed.ok) << installed.error;
  // Both checks are needed: the document could survive because nothing was written, and the link
  // could be gone after its target had been overwritten.
  EXPECT_EQ(test_support::ReadFile(document), "the user's own text\n");
  EXPECT_FALSE(std::filesystem::is_symlink(Autostart()));
  EXPECT_NE(test_support::ReadFile(Autostart()).find("\nExec=" + program_ + " --automatic\n"),
            std::string::npos);
}

TEST_F(ScheduleInstall, AProgramPathThatNoFileCanNameTurnsTheScheduleOff) {
  // Puts an entry in place first, so that its absence at the end shows a removal and not merely
  // that nothing was written.
  ASSERT_TRUE(Install({When::kAtLogin, {}, Source::kNewTexture}, program_).ok);
  const Installation installed =
      Install({When::kEvery, minutes(5), Source::kNewTexture}, home_.Path() + "a\nb/rndqvr");
  EXPECT_FALSE(installed.ok);
  EXPECT_EQ(installed.error, "the program's path holds a control character");
  EXPECT_FALSE(test_support::Exists(Autostart()));
}

TEST_F(ScheduleInstall, AFolderThatCannotBeMadeIsNamedWithTheCauseAndTheScheduleIsOff) {
  // A file where the autostart folder should be.
  std::filesystem::create_directories(home_.Path() + "config");
  test_support::WriteFile(home_.Path() + "config/autostart", "not a folder");
  unsetenv("DISPLAY");
  // A change at login needs the autostart folder and no timer, so the blocked folder is the one
  // thing that can fail here.
  const Installation installed = Install({When::kAtLogin, {}, Source::kNewTexture}, program_);
  EXPECT_FALSE(installed.ok);
  EXPECT_EQ(installed.error,
            "cannot make the folder " + home_.Path() + "config/autostart/: Not a directory");
  EXPECT_TRUE(installed.files.empty());
  EXPECT_EQ(installed.summary, "no file of the schedule is left");
}

}  // namespace
}  // namespace schedule
