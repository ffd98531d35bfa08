// The settings reach the disk before they take the old file's place, so that a crash just
// after the rename finds the new settings whole and not an empty file. Told from the calls
// that the writer makes, which this program records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "settings/profile.h"
#include "testing/file_calls.h"
#include "testing/test_support.h"

namespace platform {
namespace {

using test_support::FileCall;

TEST(SettingsOnDisk, TheNewFileIsFlushedBeforeItsRenameAndItsFolderAfter) {
  test_support::TempDir home;
  test_support::UseFoldersIn(home);
  WriteProfileString("Paths", "QVR", "/old/", "QVR_WALL.INI");

  test_support::StartRecordingFileCalls();
  WriteProfileString("Paths", "QVR", "/new/", "QVR_WALL.INI");
  const std::vector<FileCall> calls = test_support::StopRecordingFileCalls();

  const std::string file = ProfilePath("QVR_WALL.INI");
  ASSERT_EQ(ReadProfileString("Paths", "QVR", "", "QVR_WALL.INI"), "/new/");
  const auto rename = std::find_if(calls.begin(), calls.end(), [&](const FileCall& call) {
    return call.kind == FileCall::Kind::kRename && call.to == file;
  });
  ASSERT_NE(rename, calls.end()) << "the settings were not renamed into place";
  const auto flushes = [](const struct stat& status) {
    return [status](const FileCall& call) {
      return call.kind == FileCall::Kind::kFlush && call.device == status.st_dev &&
             call.inode == status.st_ino;
    };
  };
  struct stat renamed {};
  renamed.st_dev = rename->device;
  renamed.st_ino = rename->inode;
  EXPECT_NE(std::find_if(calls.begin(), rename, flushes(renamed)), rename)
      << "the new file was not flushed before its rename";
  struct stat folder {};
  ASSERT_EQ(stat(file.substr(0, file.rfind('/')).c_str(), &folder), 0);
  EXPECT_NE(std::find_if(rename, calls.end(), flushes(folder)), calls.end())
      << "the folder was not flushed after the rename";
}

}  // namespace
}  // namespace platform
