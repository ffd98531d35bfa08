// rndqvr --every for real: the program changing the root window of an X server of the
// test's own, with the renderer that comes with it, until it is asked to end or the
// display goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "history/history_format.h"
#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "system/descriptor.h"
#include "system/process.h"
#include "testing/desktop_session.h"
#include "testing/test_support.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;

constexpr std::chrono::seconds kLimit{60};

class Every : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_->Display().empty()) << "Xvfb cannot be started";
    std::filesystem::create_directories(home_.Path() + "run");
    chmod((home_.Path() + "run").c_str(), 0700);
  }

  test_support::Environment Session() const {
    return test_support::HomeEnvironment(home_, {
                                                    {"XDG_RUNTIME_DIR", home_.Path() + "run"},
                                                    {"DISPLAY", server_->Display()},
                                                    {"XDG_SESSION_DESKTOP", std::nullopt},
                                                    {"DESKTOP_SESSION", std::nullopt},
                                                    {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                    {"FAKE_QVR_LOG", home_.Path() + "renderer.log"},
                                                });
  }

  // Starts rndqvr --every INTERVAL, its output kept in a file.
  void StartLoop(const std::string& interval, const test_support::Environment& extra = {}) {
    platform::StartOptions options;
    options.environment = Session();
    for (const auto& [name, value] : extra) options.environment[name] = value;
    options.output = platform::OutputTo::kLogFile;
    options.log_file = home_.Path() + "loop.out";
    ASSERT_EQ(loop_.Start(RNDQVR_PROGRAM, {"--every", interval}, options),
              platform::StartResult::kStarted);
  }

  std::vector<history::Entry> History() const {
    const std::string path = home_.Path() + "state/rndqvr/history";
    return Exists(path) ? history::ParseHistory(ReadFile(path)).entries
                        : std::vector<history::Entry>{};
  }

  // The seed's 256 picture, as the renderer makes it.
  QImage TileOf(std::uint16_t seed) {
    if (tiles_.count(seed) == 0) {
      recipe::WriteRecipe(tiles_folder_.Path(), recipe::ApplySeedRule(seed));
      const std::string out = tiles_folder_.Path() + "tile.bmp";
      const auto rendered = test_support::RunProgram(
          QVR_PROGRAM, {QVR_PROGRAM, tiles_folder_.Path() + "random.tex", out, "/bmp", "/q"});
      EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
      tiles_[seed] = QImage(QString::fromStdString(out));
    }
    return tiles_[seed];
  }

  test_support::TempDir home_;
  test_support::TempDir tiles_folder_;
  std::map<std::uint16_t, QImage> tiles_;
  std::unique_ptr<test_support::Xvfb> server_ = std::make_unique<test_support::Xvfb>("300x200");
  platform::ChildProcess loop_;
};

TEST_F(Every, TheRootShowsTheTileOfEachNewSeedAndOneLoopRunsForTheDisplay) {
  StartLoop("2s");
  // Each automatic change of the history, once the root window has shown its tile.
  std::set<std::uint16_t> shown;
  const bool two_shown = test_support::WaitFor(
      [&] {
        const QImage shot = test_support::RootShot(server_->Display());
        for (const history::Entry& entry : History()) {
          if (!entry.automatic || !entry.wallpaper || shown.count(entry.seed) != 0) continue;
          if (test_support::PixelsOffTile(shot, TileOf(entry.seed)) == 0) shown.insert(entry.seed);
        }
        return shown.size() >= 2;
      },
      kLimit);
  EXPECT_TRUE(two_shown) << shown.size() << " tiles shown; the loop said:\n"
                         << ReadFile(home_.Path() + "loop.out");

  // A second loop for the same display says so and ends at once.
  auto environment = Session();
  const auto second =
      test_support::RunProgram(RNDQVR_PROGRAM, {RNDQVR_PROGRAM, "--every", "1h"}, environment);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(std::regex_match(
      second.err, std::regex("rndqvr: --every: the wallpaper already changes on its own on the "
                             "display :[0-9]+ \\(process " +
                             std::to_string(loop_.Id()) + "\\); rndqvr --schedule off ends it\n")))
      << second.err;
  EXPECT_EQ(second.out, "");

  loop_.AskToEnd();
  ASSERT_TRUE(loop_.WaitForEnd(kLimit.count() * 1000));
  EXPECT_EQ(loop_.End().exit_code, 0);
}

// Turning the schedule on or off asks whether a service manager is on the session's bus.
// A display whose session has no bus has no manager on one; asking there would have the
// D-Bus library start a bus of its own, which stays after the program has ended.
TEST_F(Every, TheScheduleOnADisplayWithoutABusStartsNone) {
  if (test_support::OnPath("dbus-launch").empty()) GTEST_SKIP() << "dbus-launch is not installed";
  test_support::Environment session = Session();
  // Where a bus that was started would keep its address.
  session["HOME"] = home_.Path();
  session["RNDQVR_TEST_RUN"] = home_.Path();
  for (const char* when : {"login", "off"}) {
    const auto result =
        test_support::RunProgram(RNDQVR_PROGRAM, {RNDQVR_PROGRAM, "--schedule", when}, session);
    EXPECT_EQ(result.exit_code, 0) << when << ": " << result.err;
  }
  EXPECT_EQ(test_support::EndProcessesWith("RNDQVR_TEST_RUN=" + home_.Path()),
            std::vector<std::string>{})
      << "what the schedule started is still running";
}

TEST_F(Every, ARequestToEndDuringAChangeEndsItsRendererAndExits0) {
  // A renderer of the settings' that takes its time.
  const std::string renderer = home_.Path() + "renderer/";
  std::filesystem::create_directories(renderer);
  std::filesystem::create_directories(home_.Path() + "config");
  ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (renderer + "qvr").c_str()), 0);
  test_support::WriteFile(home_.Path() + "config/qvr_wall.ini", "[Paths]\nQVR=" + renderer + "\n");
  StartLoop("1h", {{"FAKE_QVR_MODE", "sleep:60000"}});
  std::smatch pid;
  const std::string log = home_.Path() + "renderer.log";
  ASSERT_TRUE(test_support::WaitFor(
      [&] {
        static std::string text;
        text = Exists(log) ? ReadFile(log) : "";
        return std::regex_search(text, pid, std::regex("pid=([0-9]+)"));
      },
      kLimit))
      << "the renderer did not start";
  const pid_t rendering = std::stoi(pid[1]);

  loop_.AskToEnd();
  ASSERT_TRUE(loop_.WaitForEnd(kLimit.count() * 1000));
  EXPECT_EQ(loop_.End().exit_code, 0);
  // Its parent has gone, so nothing of ours collects it: gone or a zombie.
  EXPECT_TRUE(test_support::WaitFor(
      [rendering] {
        const char state = test_support::ProcessState(rendering);
        return state == 0 || state == 'Z';
      },
      kLimit))
      << "the renderer runs on";
}

TEST_F(Every, TheLoopEndsWithItsDisplay) {
  StartLoop("1h");
  ASSERT_TRUE(test_support::WaitFor([this] { return !History().empty(); }, kLimit))
      << ReadFile(home_.Path() + "loop.out");
  server_.reset();
  ASSERT_TRUE(loop_.WaitForEnd(kLimit.count() * 1000));
  EXPECT_EQ(loop_.End().exit_code, 0);
}

}  // namespace

namespace {

TEST(ScheduleWord, PutsTheChoiceInPlaceStoresItAndRefusesWhatItCannotRead) {
  test_support::TempDir home;
  const test_support::Environment session = {
      {"XDG_CONFIG_HOME", home.Path() + "config"},
      {"XDG_DATA_HOME", home.Path() + "data"},
      {"XDG_STATE_HOME", home.Path() + "state"},
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      // A session bus that is not there: no service manager.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.Path() + "no-bus"},
  };
  const auto run = [&session](std::vector<std::string> words) {
    words.insert(words.begin(), RNDQVR_PROGRAM);
    return test_support::RunProgram(RNDQVR_PROGRAM, words, session);
  };
  const std::string entry = home.Path() + "config/autostart/rndqvr-schedule.desktop";
  const std::string settings = home.Path() + "config/qvr_wall.ini";

  auto result = run({"--schedule", "login", "favourite"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "at every login, with a random favourite: the autostart entry " + entry +
                            "\n  " + entry + "\n");
  EXPECT_NE(ReadFile(entry).find(" --automatic\n"), std::string::npos);
  EXPECT_EQ(ReadFile(settings), "[Schedule]\r\nChange=login\r\nWith=favourite\r\n");

  result = run({"--schedule", "off"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "never: no file of the schedule is left\n");
  EXPECT_FALSE(Exists(entry));
  EXPECT_EQ(ReadFile(settings), "[Schedule]\r\nChange=never\r\nWith=favourite\r\n");

  const std::string schedule_usage =
      "rndqvr: --schedule takes never (or off), login, or an interval of whole minutes such as "
      "30m, 1h or 1d, and then new or favourite\n";
  const std::string every_usage =
      "rndqvr: --every takes an interval: a whole number and s, m, h or d, such as 90s, 15m, 1h "
      "or 1d (at most 366d)\n";
  const struct {
    std::vector<std::string> words;
    std::string err;
  } refused[] = {
      {{"--schedule"}, schedule_usage},
      {{"--schedule", "90s"}, schedule_usage},
      {{"--schedule", "1h", "both"}, schedule_usage},
      {{"--every"}, every_usage},
      {{"--every", "0s"}, every_usage},
      {{"--every", "15"}, every_usage},
  };
  for (const auto& c : refused) {
    result = run(c.words);
    EXPECT_EQ(result.exit_code, 1) << c.words.back();
    EXPECT_EQ(result.err, c.err) << c.words.back();
  }
  EXPECT_EQ(ReadFile(settings), "[Schedule]\r\nChange=never\r\nWith=favourite\r\n");
}

}  // namespace

namespace {

// One scheduled change with a display to show a box on: it never does, says what went
// wrong in one line, and is recorded as automatic, also when it made no picture.
TEST(Automatic, NeverShowsABoxExitsAsTheCommandLineModeAndIsRecorded) {
  test_support::TempDir home;
  const std::string renderer = home.Path() + "renderer/";
  std::filesystem::create_directories(renderer);
  std::filesystem::create_directories(home.Path() + "config");
  ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (renderer + "qvr").c_str()), 0);
  const std::string settings = home.Path() + "config/qvr_wall.ini";
  const std::string history = home.Path() + "state/rndqvr/history";
  const auto change = [&](const std::string& renderer_mode) {
    platform::StartOptions options;
    options.environment = test_support::HomeEnvironment(
        home, {
                  // A display where a box could be shown, and would wait for a click.
                  {"QT_QPA_PLATFORM", "offscreen"},
                  {"FAKE_QVR_MODE", renderer_mode},
              });
    options.output = platform::OutputTo::kCapture;
    options.error = platform::OutputTo::kCapture;
    return platform::RunToEnd(RNDQVR_PROGRAM, {"--automatic"}, options, kLimit);
  };
  const auto last_line = [&history] {
    const std::string text = ReadFile(history);
    const std::size_t end = text.rfind('\n', text.size() - 2);
    return text.substr(end == std::string::npos ? 0 : end + 1);
  };

  // A favourite is asked for, and there is none yet: a new texture. The picture is made,
  // and without a desktop it cannot become the wallpaper.
  test_support::WriteFile(settings, "[Paths]\nQVR=" + renderer + "\n[Schedule]\nWith=favourite\n");
  platform::ProgramRun run = change("bitmap");
  ASSERT_FALSE(run.timed_out) << "the change waited for someone";
  EXPECT_EQ(run.end.exit_code, 3) << run.error;
  EXPECT_TRUE(std::regex_match(run.output, std::regex("seed [0-9]+\n"))) << run.output;
  EXPECT_EQ(run.error,
            "rndqvr: no desktop to set the wallpaper on: neither DISPLAY nor WAYLAND_DISPLAY is "
            "set\n");
  EXPECT_TRUE(std::regex_match(last_line(), std::regex("[0-9]+ [-0-9T:]+Z preview automatic\n")))
      << last_line();

  // With a favourite, that one.
  test_support::WriteFile(home.Path() + "state/rndqvr/favourites", "77 2026-12-24T18:00:00Z\n");
  run = change("bitmap");
  EXPECT_EQ(run.output, "seed 77\n");

  // A renderer that fails: one line, exit 1, and the failed change in the history.
  run = change("fail");
  ASSERT_FALSE(run.timed_out) << "the change waited for someone";
  EXPECT_EQ(run.end.exit_code, 1);
  EXPECT_EQ(run.output, "seed 77\n");
  EXPECT_TRUE(
      std::regex_match(run.error, std::regex("rndqvr: QVR failed \\(exit code 1\\)[^\n]*\n")))
      << run.error;
  EXPECT_TRUE(std::regex_match(last_line(), std::regex("77 [-0-9T:]+Z failed automatic\n")))
      << last_line();
}

}  // namespace

namespace {

// The loop of a Wayland session watches the compositor's socket: a stand-in that only
// takes the connection, and closes it as a compositor that ends does.
TEST(EveryOnWayland, TheLoopEndsWithItsCompositor) {
  test_support::TempDir home;
  const std::string runtime = home.Path() + "run";
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  const platform::Descriptor compositor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = runtime + "/wayland-test";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(compositor.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  ASSERT_EQ(::listen(compositor.Get(), 4), 0);

  platform::StartOptions options;
  options.environment = test_support::HomeEnvironment(
      home, {
                {"XDG_RUNTIME_DIR", runtime},
                {"WAYLAND_DISPLAY", "wayland-test"},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.Path() + "no-bus"},
            });
  options.output = platform::OutputTo::kNowhere;
  options.error = platform::OutputTo::kNowhere;
  platform::ChildProcess loop;
  ASSERT_EQ(loop.Start(RNDQVR_PROGRAM, {"--every", "1h"}, options),
            platform::StartResult::kStarted);
  // It connects, and makes its first change (which no desktop takes).
  platform::Descriptor client;
  ASSERT_TRUE(test_support::WaitFor(
      [&] {
        if (client.Get() < 0)
          client.Reset(::accept4(compositor.Get(), nullptr, nullptr, SOCK_NONBLOCK));
        return client.Get() >= 0 && Exists(home.Path() + "state/rndqvr/history");
      },
      kLimit));
  EXPECT_TRUE(loop.StillRunning());
  client.Reset();
  ASSERT_TRUE(loop.WaitForEnd(kLimit.count() * 1000));
  EXPECT_EQ(loop.End().exit_code, 0);
}

}  // namespace
