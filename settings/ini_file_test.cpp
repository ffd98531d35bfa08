/*
 * Checks that the settings object keeps its own copy of the file name, touches the disk only when
 * a value is read or written, and reports a failed write under the name it was given.
 * XDG_CONFIG_HOME points the store at a temporary folder.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "system/exception.h"
#include "testing/test_support.h"

namespace settings {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", (dir_.Path() + "config").c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  test_support::TempDir dir_;
};

TEST_F(IniFileTest, HoldsACopyOfTheNameAndTouchesNoFileUntilUsed) {
  std::string name = "QVR_WALL.INI";
  auto ini = std::make_unique<TIniFile>(name);
  name = "other.ini";
  EXPECT_EQ(ini->FileName(), "QVR_WALL.INI");
  EXPECT_FALSE(test_support::Exists(dir_.Path() + "config"));
  // This write is what first creates the config folder; the name is folded to lower case on disk,
  // though FileName() keeps its capitals.
  ini->WriteString("Paths", "QVR", "/opt/qvr/");
  ini.reset();
  EXPECT_EQ(test_support::ReadFile(dir_.Path() + "config/qvr_wall.ini"),
            "[Paths]\r\nQVR=/opt/qvr/\r\n");
  EXPECT_EQ(TIniFile("qvr_wall.Ini").ReadString("Paths", "QVR", ""), "/opt/qvr/");
  EXPECT_EQ(TIniFile("qvr_wall.Ini").ReadString("Paths", "Other", "dflt"), "dflt");
}

TEST_F(IniFileTest, AFailedWriteNamesTheFileAsPassed) {
  // A regular file named config stops the folder from being created.
  test_support::WriteFile(dir_.Path() + "config", "");
  try {
    TIniFile("QVR_WALL.INI").WriteString("Paths", "QVR", "/x/");
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& error) {
    EXPECT_STREQ(error.what(), "Unable to write to QVR_WALL.INI");
  }
}

}  // namespace
}  // namespace settings
