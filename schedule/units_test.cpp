#include "schedule/units.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>

#include "testing/desktop_session.h"
#include "testing/test_support.h"

namespace schedule {
namespace {

using std::chrono::minutes;

// A folder name that holds every sign that the files' command lines quote or escape.
const std::string kHostileFolder = "it's a \"b\" $HOME \\n; `x` (é)";

// A copy of the launch probe under the hostile folder: it writes its arguments beside itself.
std::string HostileProgram(const test_support::TempDir& folder) {
  const std::string inner = folder.Path() + kHostileFolder + "/";
  std::filesystem::create_directories(inner);
  std::filesystem::copy_file(LAUNCH_PROBE, inner + "rndqvr");
  return inner + "rndqvr";
}

TEST(ScheduleUnits, TheTimerAndTheServiceVerifyForAProgramOfAnyName) {
  const std::string analyze = test_support::OnPath("systemd-analyze");
  ASSERT_FALSE(analyze.empty()) << "systemd-analyze is missing (package systemd)";
  test_support::TempDir folder;
  const std::string program = HostileProgram(folder);
  const std::string runtime = folder.Path() + "run";
  std::filesystem::create_directory(runtime);
  chmod(runtime.c_str(), 0700);
  for (const long long every : {5, 15, 60, 180, 1440, 7, 90, 2880}) {
    const std::string units = folder.Path() + "units" + std::to_string(every) + "/";
    std::filesystem::create_directory(units);
    test_support::WriteFile(units + kServiceName, ServiceText(program));
    test_support::WriteFile(units + kTimerName, TimerText(minutes(every)));
    // systemd-analyze also checks that the command names a program that can be run, so
    // a path that its quoting broke fails here.
    const auto verified = test_support::RunProgram(
        analyze, {"systemd-analyze", "verify", "--user", units + kTimerName, units + kServiceName},
        {{"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(verified.exit_code, 0) << every << "m:\n" << verified.err;
    EXPECT_EQ(verified.out + verified.err, "") << every << "m";
  }
}

// The times at which systemd says that a calendar event elapses next, in UTC.
std::vector<std::time_t> Elapses(const std::string& calendar) {
  const auto shown = test_support::RunProgram(
      test_support::OnPath("systemd-analyze"),
      {"systemd-analyze", "calendar", "--iterations=5", calendar}, {{"TZ", "UTC"}});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  std::vector<std::time_t> times;
  const std::regex line(
      "(Next elapse|Iter\\. #\\d+): \\w+ (\\d+)-(\\d+)-(\\d+) (\\d+):(\\d+):(\\d+)");
  std::istringstream lines(shown.out);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (!std::regex_search(text, match, line)) continue;
    std::tm parts{};
    parts.tm_year = std::stoi(match[2]) - 1900;
    parts.tm_mon = std::stoi(match[3]) - 1;
    parts.tm_mday = std::stoi(match[4]);
    parts.tm_hour = std::stoi(match[5]);
    parts.tm_min = std::stoi(match[6]);
    parts.tm_sec = std::stoi(match[7]);
    times.push_back(timegm(&parts));
  }
  return times;
}

TEST(ScheduleUnits, ACalendarEventElapsesOnceEveryInterval) {
  ASSERT_FALSE(test_support::OnPath("systemd-analyze").empty());
  for (const long long every : {1, 5, 15, 20, 30, 60, 120, 180, 360, 720, 1440}) {
    const std::optional<std::string> calendar = CalendarOf(minutes(every));
    ASSERT_TRUE(calendar) << every;
    const std::vector<std::time_t> times = Elapses(*calendar);
    ASSERT_EQ(times.size(), 5u) << *calendar;
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_EQ(times[i] - times[i - 1], every * 60) << *calendar;
    }
  }
  // Those that do not divide an hour or a day are counted from the timer's start.
  for (const long long every : {7, 45, 90, 300, 2880}) {
    EXPECT_FALSE(CalendarOf(minutes(every))) << every;
    const std::string timer = TimerText(minutes(every));
    EXPECT_NE(timer.find("OnUnitActiveSec=" + std::to_string(every * 60) + "s\n"),
              std::string::npos);
  }
  EXPECT_NE(TimerText(minutes(15)).find("\nPersistent=true\n"), std::string::npos);
}

TEST(ScheduleUnits, AnAutostartEntryStartsTheProgramWithItsWordsWhateverItsPath) {
  test_support::TempDir folder;
  const std::string program = HostileProgram(folder);
  const std::string entry = folder.Path() + kAutostartName;
  test_support::WriteFile(entry, AutostartText(program, {"--every", "15m"}, "Dapplex: every 15m"));
  const std::string validate = test_support::OnPath("desktop-file-validate");
  ASSERT_FALSE(validate.empty()) << "desktop-file-validate is missing (desktop-file-utils)";
  const auto validated = test_support::RunProgram(validate, {"desktop-file-validate", entry});
  EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
  EXPECT_EQ(validated.out + validated.err, "");

  // The desktops' own reader of the entry starts the program as it stands. It tells the
  // session bus of the launch: one that is not there, so that none is started for it.
  const test_support::SavedEnvironment environment;
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.Path() + "no-bus").c_str(), 1);
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr);
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
      << (error != nullptr ? error->message : "");
  g_object_unref(info);
  const std::string args = program.substr(0, program.size() - 6) + "args";
  ASSERT_TRUE(test_support::WaitFor(
      [&args] {
        return test_support::Exists(args) && test_support::ReadFile(args) == "[--every]\n[15m]\n";
      },
      std::chrono::seconds(10)))
      << test_support::ReadFile(args);
}

TEST(ScheduleUnits, APathThatNoFileCanNameIsRefused) {
  EXPECT_FALSE(UnfitProgramPath("/usr/bin/rndqvr"));
  EXPECT_FALSE(UnfitProgramPath("/opt/" + kHostileFolder + "/rndqvr"));
  EXPECT_EQ(UnfitProgramPath("rndqvr"), "the program's path is not absolute: rndqvr");
  EXPECT_EQ(UnfitProgramPath("/opt/a\nb/rndqvr"), "the program's path holds a control character");
  EXPECT_EQ(UnfitProgramPath("/opt/a\tb/rndqvr"), "the program's path holds a control character");
  // The desktops' reader of autostart entries looks for a program named with the %% that
  // stands for a %, and finds none.
  EXPECT_EQ(UnfitProgramPath("/opt/100%/rndqvr"), "the program's path holds a %");
  for (const char* bytes : {"/opt/\xff/rndqvr", "/opt/\xc3/rndqvr", "/opt/\xc0\xaf/rndqvr",
                            "/opt/\xed\xa0\x80/rndqvr"}) {
    EXPECT_EQ(UnfitProgramPath(bytes), "the program's path is not UTF-8 text") << bytes;
  }
}

}  // namespace
}  // namespace schedule
