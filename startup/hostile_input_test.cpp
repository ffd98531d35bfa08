// Renderer folders that a user or an attacker may put in the settings file, driven
// through the rndqvr program in the command-line mode with a stand-in renderer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "testing/test_support.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

class HostileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((home_.Path() + "config").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home_.Path() + "runtime").c_str(), 0700), 0);
    // The program runs in the temporary folder, where a command that a shell ran by
    // mistake would leave its file.
    previous_folder_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(home_.Path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(previous_folder_), 0);
    std::free(previous_folder_);
  }

  // Writes the settings file byte for byte, so that any folder text can stand in it.
  void SetRendererFolder(const std::string& folder) {
    WriteFile(home_.Path() + "config/qvr_wall.ini", "[Paths]\r\nQVR=" + folder + "\r\n");
  }

  std::string MakeRendererFolder(const std::string& name) {
    const std::string folder = home_.Path() + name + "/";
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << name;
    EXPECT_EQ(symlink(FAKE_QVR_PROGRAM, (folder + "qvr").c_str()), 0) << name;
    return folder;
  }

  test_support::ProgramResult Run() {
    return RunProgram(
        RNDQVR_PROGRAM, {RNDQVR_PROGRAM, "7"},
        test_support::HomeEnvironment(home_, {{"XDG_RUNTIME_DIR", home_.Path() + "runtime"},
                                              {"FAKE_QVR_LOG", Log()},
                                              {"RNDQVR_TEST_HOOKS", "boxes-to-stderr"}}));
  }

  std::string Log() const { return home_.Path() + "renderer.log"; }

  // The stand-in renderer's last start: its arguments from argv[0] on.
  std::vector<std::string> LastStart() const {
    std::vector<std::string> items;
    if (!Exists(Log())) return items;
    std::string line;
    std::istringstream lines(ReadFile(Log()));
    for (std::string next; std::getline(lines, next);) line = next;
    std::istringstream fields(line);
    for (std::string item; std::getline(fields, item, '\x1f');) items.push_back(item);
    // Its working folder and its process number.
    items.erase(items.begin(), items.begin() + std::min<std::size_t>(2, items.size()));
    return items;
  }

  TempDir home_;
  char* previous_folder_ = nullptr;
};

TEST_F(HostileFolder, EveryCharacterReachesTheRendererAsItStands) {
  const std::string pwned = home_.Path() + "pwned";
  const std::string names[] = {
      "with blank",    "q'uo\"te",           "semi;colon", "$(touch pwned)",
      "`touch pwned`", "-leading dash",      "tab\there",  "*?[glob]",
      "back\\slash",   "\xff\xfe not UTF-8", "a&b|c>d<e",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string folder = MakeRendererFolder(name);
    SetRendererFolder(folder);
    const auto result = Run();
    // 3: the picture was made, and without a display no wallpaper can be set.
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_TRUE(Exists(folder + "random.tex"));
    const std::vector<std::string> start = LastStart();
    ASSERT_EQ(start.size(), 5u);
    EXPECT_EQ(start[0], folder + "qvr");
    EXPECT_EQ(start[1], "random.tex");
    EXPECT_EQ(start[2], home_.Path() + "data/rndqvr/qvr_wall.bmp");
    EXPECT_EQ(start[3], "/bmp");
    EXPECT_EQ(start[4], "/q");
  }
  EXPECT_FALSE(Exists(pwned)) << "a shell read the command line";
}

TEST_F(HostileFolder, WhatCannotBeUsedIsReportedAndNothingElseIsTouched) {
  const std::string kept = home_.Path() + "kept";
  WriteFile(kept, "precious");
  const std::string not_a_program = home_.Path() + "not a program/";
  ASSERT_EQ(mkdir(not_a_program.c_str(), 0755), 0);
  WriteFile(not_a_program + "qvr", "not a program");
  const std::string folder_in_its_place = home_.Path() + "folder in its place/";
  ASSERT_EQ(mkdir(folder_in_its_place.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder_in_its_place + "qvr").c_str(), 0755), 0);
  const std::string dangling = home_.Path() + "dangling/";
  ASSERT_EQ(mkdir(dangling.c_str(), 0755), 0);
  ASSERT_EQ(symlink((home_.Path() + "gone/qvr").c_str(), (dangling + "qvr").c_str()), 0);
  // A renderer folder on a disk that is full, where the system lets the test mount one.
  test_support::ScratchFileSystem disk;
  const std::string full_disk = disk.Path();
  if (disk.Mounted()) {
    ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (full_disk + "qvr").c_str()), 0);
    disk.Fill();
  }

  const struct {
    const char* what;
    std::string folder;
    int exit_code;
    std::string first_error;
  } cases[] = {
      {"a folder that does not exist", home_.Path() + "no/such/", 1,
       "rndqvr: Invalid filename: " + home_.Path() + "no/such/random.tex"},
      // The settings file may hold a NUL: the name must not end there and truncate "kept".
      {"a NUL in the folder", kept + std::string("\0/", 2), 1,
       "rndqvr: Invalid filename: " + kept + "\\x00/random.tex"},
      {"a full disk", full_disk, 1, "rndqvr: Disk full: " + full_disk + "random.tex"},
      {"a renderer that is no program", not_a_program, 1, "rndqvr: QVR not found!"},
      {"a folder in the renderer's place", folder_in_its_place, 1, "rndqvr: QVR not found!"},
      {"a link that leads nowhere", dangling, 1, "rndqvr: QVR not found!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folder == full_disk && !disk.Mounted()) continue;
    SetRendererFolder(c.folder);
    const auto result = Run();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first_error) << result.err;
  }
  EXPECT_EQ(ReadFile(kept), "precious");
  EXPECT_FALSE(Exists(Log())) << "a renderer was started";
}

}  // namespace
