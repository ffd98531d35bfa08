// Drives the rndqvr program as a user's script would: isolated settings and data
// folders, a settings file that points at a stand-in renderer, and no display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <regex>

#include "recipe/recipe_writer.h"
#include "testing/test_support.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

class Rndqvr : public ::testing::Test {
 protected:
  // The data folder is deliberately not made here: its presence later shows that a run got as far
  // as writing output. A failed assertion here keeps the test body from running.
  void SetUp() override {
    renderer_folder_ = home_.Path() + "renderer/";
    ASSERT_EQ(mkdir(renderer_folder_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home_.Path() + "config").c_str(), 0755), 0);
    ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (renderer_folder_ + "qvr").c_str()), 0);
    SetRendererFolder(renderer_folder_);
  }

  // Takes effect at the next Run, since each gentex reads the renderer's folder from the settings
  // file again.
  void SetRendererFolder(const std::string& folder) {
    WriteFile(home_.Path() + "config/qvr_wall.ini", "[Paths]\r\nQVR=" + folder + "\r\n");
  }

  // Runs rndqvr with no display unless the environment given says otherwise.
  test_support::ProgramResult Run(
      std::vector<std::string> arguments,
      std::map<std::string, std::optional<std::string>> environment = {}) {
    arguments.insert(arguments.begin(), RNDQVR_PROGRAM);
    std::map<std::string, std::optional<std::string>> base = {
        {"XDG_CONFIG_HOME", home_.Path() + "config"},
        {"XDG_DATA_HOME", home_.Path() + "data"},
        // Outside a login session, as from a timer or a remote shell.
        {"XDG_RUNTIME_DIR", std::nullopt},
        {"FAKE_QVR_LOG", home_.Path() + "renderer.log"},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"QT_QPA_PLATFORM", std::nullopt},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
        {"RNDQVR_TEST_HOOKS", "boxes-to-stderr,close-window"},
    };
    // The test's entries replace the base ones name by name. A replaced RNDQVR_TEST_HOOKS loses
    // its whole list, so a test that sets it must repeat the hooks it still needs.
    for (const auto& [name, value] : environment) base[name] = value;
    return RunProgram(RNDQVR_PROGRAM, arguments, base);
  }

  // The seed in the recipe that the run wrote, or -1 when none was written.
  int RecipeSeed() const {
    const std::string path = renderer_folder_ + "random.tex";
    if (!Exists(path)) return -1;
    std::smatch match;
    const std::string text = ReadFile(path);
    // The line end belongs to the pattern, so the digits must close the line.
    return std::regex_search(text, match, std::regex("// Seed #([0-9]+)\r\n")) ? std::stoi(match[1])
                                                                               : -1;
  }

  TempDir home_;
  std::string renderer_folder_;
};

TEST_F(Rndqvr, ASeedArgumentRunsOnceUnattendedAndExits0) {
  // The seed is the low 16 bits of the first argument: 70000 - 65536 = 4464, and -1 has all 16
  // bits set, which is 65535. The single argument "7 8" is split at its blank, so it gives 7 just
  // as two arguments do.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"1234"}, 1234}, {{"7 8"}, 7},   {{"7", "8"}, 7}, {{"70000"}, 4464}, {{"-1"}, 65535},
      {{"$ff"}, 255},   {{"$FF"}, 255}, {{"+255"}, 255}, {{"007"}, 7},
  };
  for (const auto& [arguments, seed] : cases) {
    // Without this a recipe left by the case before could pass for this one's.
    unlink((renderer_folder_ + "random.tex").c_str());
    const auto result = Run(arguments);
    EXPECT_EQ(result.exit_code, 0) << arguments[0] << "\n" << result.err;
    EXPECT_EQ(RecipeSeed(), seed) << arguments[0];
    // The bitmap goes to the data folder, to be set as the wallpaper.
    EXPECT_TRUE(Exists(home_.Path() + "data/rndqvr/qvr_wall.bmp")) << arguments[0];
    EXPECT_EQ(result.err.find("window:"), std::string::npos) << "the window came up";
  }
}

TEST_F(Rndqvr, SeedsThatMeanZeroDrawOneFromTheClock) {
  // All three have zero in their low 16 bits: 65536 is hexadecimal 10000 and -2147483648 is
  // 80000000. The seed rule then replaces the zero, and the drawn seed must lie from 1 to 32767.
  for (const char* argument : {"0", "65536", "-2147483648"}) {
    const auto result = Run({argument});
    EXPECT_EQ(result.exit_code, 0) << argument;
    EXPECT_GE(RecipeSeed(), 1) << argument;
    EXPECT_LE(RecipeSeed(), 32767) << argument;
  }
}

TEST_F(Rndqvr, AnInvalidArgumentWithoutADisplayExits1NamingIt) {
  for (const std::string argument :
       {"12a", "abc", "$", "-", "+", "$G", "2147483648", "$100000000", "\"5\""}) {
    const auto result = Run({argument});
    EXPECT_EQ(result.exit_code, 1) << argument;
    // The whole of standard error is compared, so an error box or a window line beside the message
    // would fail the test too.
    EXPECT_EQ(result.err, "rndqvr: '" + argument + "' is not a valid integer value.\n");
    // The argument is converted before gentex is entered, so a bad one stops the run before the
    // recipe is written.
    EXPECT_EQ(RecipeSeed(), -1) << "a recipe was written for " << argument;
  }
}

TEST_F(Rndqvr, TheUnattendedOutcomeIsTracedOnStandardError) {
  // No desktop to set the wallpaper on: the run still succeeds and says why not.
  auto result = Run({"5"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("rndqvr: cannot set the wallpaper"), std::string::npos) << result.err;

  // Only the link goes; the folder stays, so the recipe can still be written and it is the start
  // of the renderer that fails.
  unlink((renderer_folder_ + "qvr").c_str());
  result = Run({"5"});
  EXPECT_EQ(result.exit_code, 0);
  // With position 0 rfind matches at the very start only. The missing renderer must be named first
  // because FormCreate traces it ahead of the wallpaper failure, which may follow.
  EXPECT_EQ(result.err.rfind("rndqvr: QVR not found!\n", 0), 0u) << result.err;

  // An error names the file; the box keeps its own text.
  SetRendererFolder(home_.Path() + "missing/");
  // Writing the recipe raises the error here, which leaves FormCreate before it reaches Halt(0);
  // hence exit code 1.
  result = Run({"5"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "rndqvr: Invalid filename: " + home_.Path() + "missing/random.tex\n");
  result = Run({"5"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  // Compares only what precedes the window's line, as this case is about the trace and the box.
  // The box text lacks the path that the trace carries.
  EXPECT_EQ(result.err.substr(0, result.err.find("window:")),
            "rndqvr: Invalid filename: " + home_.Path() + "missing/random.tex\n" +
                "box: rndqvr: Invalid filename.\n");

  // Puts back the folder and the link removed above, so that the run gets as far as loading the
  // bitmap.
  SetRendererFolder(renderer_folder_);
  ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (renderer_folder_ + "qvr").c_str()), 0);
  result = Run({"5"}, {{"FAKE_QVR_MODE", "invalid"}});
  EXPECT_EQ(result.exit_code, 1);
  // The load error leaves gentex before the wallpaper step, so no wallpaper line is expected after
  // it.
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
  // Splitting blanks yields no arguments, so FormCreate returns before it ticks the box.
  EXPECT_EQ(result.err, "window: shown=1 set-wallpaper=0\n");

  // An invalid argument: the error box, then the window with the box ticked.
  result = Run({"12a"}, offscreen);
  EXPECT_EQ(result.exit_code, 0);
  // The message appears twice, once as trace and once as box. FormCreate ticks the box before it
  // converts the argument, so the tick outlasts the error and set-wallpaper is 1.
  EXPECT_EQ(result.err,
            "rndqvr: '12a' is not a valid integer value.\n"
            "box: rndqvr: '12a' is not a valid integer value.\n"
            "window: shown=1 set-wallpaper=1\n");
  EXPECT_EQ(RecipeSeed(), -1);
}

TEST_F(Rndqvr, HelpAndVersionArePrintedWithoutARun) {
  // The pair "--version", "5" shows that the first word decides and a seed after it starts no run.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, "usage: rndqvr [SEED]\n"},
      {{"-h"}, "usage: rndqvr [SEED]\n"},
      {{"--version", "5"}, "rndqvr " RNDQVR_VERSION "\n"},
  };
  for (const auto& [arguments, first_line] : cases) {
    // Without a display and with one.
    for (const std::optional<std::string>& platform :
         {std::optional<std::string>(), std::optional<std::string>("offscreen")}) {
      const auto result = Run(arguments, {{"QT_QPA_PLATFORM", platform}});
      EXPECT_EQ(result.exit_code, 0) << arguments[0];
      // Only the first line is checked, so more help may follow it. Output without a newline makes
      // npos + 1 wrap to 0, and the empty text then fails the comparison.
      EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), first_line) << arguments[0];
      EXPECT_EQ(result.err, "") << arguments[0];
    }
  }
  EXPECT_EQ(RecipeSeed(), -1);
  // Neither a recipe nor a data folder may exist after the information requests.
  EXPECT_FALSE(Exists(home_.Path() + "data"));

  // Only these words: any other is a seed, also after a seed.
  for (const std::string argument : {"--HELP", "-help", "--version=1", "-V"}) {
    EXPECT_EQ(Run({argument}).err, "rndqvr: '" + argument + "' is not a valid integer value.\n");
  }
  // A word in second place is ignored, as only argument 0 is looked at: the run takes seed 7.
  EXPECT_EQ(Run({"7", "--help"}).exit_code, 0);
  EXPECT_EQ(RecipeSeed(), 7);
}

TEST_F(Rndqvr, AnInteractiveStartWithoutADisplayNamesTheUnattendedForm) {
  const auto result = Run({});
  EXPECT_EQ(result.exit_code, 1);
  // Looks for the usage form alone, leaving the rest of the message free to change.
  EXPECT_NE(result.err.find("rndqvr SEED"), std::string::npos) << result.err;
}

TEST_F(Rndqvr, ADisplayThatCannotBeOpenedIsNoDisplay) {
  // The variable is set but names a display that is not expected to answer, so a check for its
  // mere presence would not be enough.
  const std::map<std::string, std::optional<std::string>> dead = {{"DISPLAY", ":4711"}};
  auto result = Run({}, dead);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("rndqvr SEED"), std::string::npos) << result.err;

  // A seed needs no window, so the same dead display must not stop the unattended run.
  result = Run({"1234"}, dead);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(RecipeSeed(), 1234);
}

TEST_F(Rndqvr, AWindowThatCannotBeCreatedGivesTheLastResortReportAndExit1) {
  // The hook list is given in full because it replaces the fixture's; close-window is not needed
  // when no window comes up.
  const auto result = Run(
      {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"RNDQVR_TEST_HOOKS", "boxes-to-stderr,fail-create"}});
  EXPECT_EQ(result.exit_code, 1);
  // regex_match must cover the entire output. The segment and offset may vary, so only their form
  // of four upper-case hexadecimal digits each is fixed.
  EXPECT_TRUE(std::regex_match(result.err, std::regex("Exception EResNotFound in\nmodule rndqvr at "
                                                      "[0-9A-F]{4}:[0-9A-F]{4}\\.\n"
                                                      "Resource Tform1 not found\\.\n")))
      << result.err;
}

}  // namespace
