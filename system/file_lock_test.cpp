#include "system/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

extern char** environ;

namespace platform {
namespace {

using test_support::TempDir;

// Whether another process can take the lock now: util-linux flock, without waiting.
bool FreeForOthers(const std::string& lock_file) {
  return test_support::RunProgram("/usr/bin/flock", {"flock", "-n", lock_file, "true"}).exit_code ==
         0;
}

TEST(FileLock, OneHolderAtATimeAcrossProcessesAndHolders) {
  TempDir dir;
  const std::string file = dir.Path() + "a.lock";
  FileLock first;
  ASSERT_EQ(first.TryTake(file), FileLock::Outcome::kTaken) << first.Failure();
  EXPECT_TRUE(first.Held());
  EXPECT_FALSE(FreeForOthers(file));
  FileLock second;
  EXPECT_EQ(second.TryTake(file), FileLock::Outcome::kBusy);
  EXPECT_FALSE(second.Held());

  first.Release();
  EXPECT_TRUE(FreeForOthers(file));
  EXPECT_EQ(second.TryTake(file), FileLock::Outcome::kTaken);
  // Moving the holder moves the lock; the moved-from object holds nothing.
  FileLock moved = std::move(second);
  EXPECT_TRUE(moved.Held());
  EXPECT_FALSE(FreeForOthers(file));
}

TEST(FileLock, TakingWaitsForTheHolderUpToTheLimit) {
  TempDir dir;
  const std::string file = dir.Path() + "a.lock";
  // Another process holds it until the test lets it go.
  test_support::ProgramGate gate;
  std::vector<std::string> words = {"flock", file, gate.Program()};
  for (const std::string& word : gate.Arguments()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t holder = -1;
  ASSERT_EQ(posix_spawn(&holder, "/usr/bin/flock", nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_TRUE(
      test_support::WaitFor([&file] { return !FreeForOthers(file); }, std::chrono::seconds(60)))
      << "the other process did not take the lock";
  FileLock lock;
  EXPECT_EQ(lock.Take(file, std::chrono::milliseconds(50)), FileLock::Outcome::kBusy);

  // The holder lets go only once the take below has found the lock held: each try that
  // finds it held closes the file again.
  test_support::ClosingWatch tries(dir.Path());
  std::thread opener([&] {
    tries.WaitForClosing(60000);
    gate.Open();
  });
  EXPECT_EQ(lock.Take(file, std::chrono::seconds(60)), FileLock::Outcome::kTaken);
  opener.join();
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder ended by its limit";
}

TEST(FileLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  TempDir dir;
  const std::string file = dir.Path() + "a.lock";
  FileLock lock;
  ASSERT_EQ(lock.TryTake(file), FileLock::Outcome::kTaken);
  // Started with every descriptor of ours open, as a program that outlives us may be.
  const char* argv[] = {"sleep", "5", nullptr};
  pid_t pid = -1;
  ASSERT_EQ(
      posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ),
      0);
  lock.Release();
  EXPECT_TRUE(FreeForOthers(file)) << "the started program holds the lock";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(FileLock, ALockFileThatCannotBeMadeIsAFailureThatSaysWhy) {
  TempDir dir;
  FileLock lock;
  const std::string file = dir.Path() + "missing/a.lock";
  EXPECT_EQ(lock.TryTake(file), FileLock::Outcome::kFailed);
  EXPECT_EQ(lock.Failure(), "cannot open " + file + ": No such file or directory");
  EXPECT_FALSE(lock.Held());
}

TEST(FolderLockFile, OneFilePerFolderInTheDataFolderWhateverTheRuntimeFolder) {
  TempDir dir;
  const std::string folder = dir.Path() + "renderer";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(symlink(folder.c_str(), (dir.Path() + "link").c_str()), 0);
  ASSERT_EQ(mkdir((dir.Path() + "runtime").c_str(), 0700), 0);
  const test_support::SavedEnvironment environment;
  setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");

  const std::string file = FolderLockFile(folder + "/");
  EXPECT_EQ(file.rfind(dir.Path() + "data/rndqvr/locks/rndqvr-", 0), 0u) << file;
  EXPECT_EQ(FolderLockFile(folder), file);
  EXPECT_EQ(FolderLockFile(dir.Path() + "link/"), file);
  EXPECT_EQ(FolderLockFile(dir.Path() + "renderer/../renderer"), file);
  EXPECT_NE(FolderLockFile(dir.Path()), file);
  EXPECT_NE(FolderLockFile(dir.Path() + "not made yet/"), file);
  // A folder that is made later keeps its lock file.
  const std::string later = FolderLockFile(dir.Path() + "link/later/");
  ASSERT_EQ(mkdir((folder + "/later").c_str(), 0755), 0);
  EXPECT_EQ(FolderLockFile(folder + "/later"), later);

  // A login session's run finds the same file as one from a timer without a session.
  for (const char* runtime : {"", "relative", "/no/such/folder", "runtime"}) {
    const std::string value = std::string(runtime) == "runtime" ? dir.Path() + runtime : runtime;
    setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    EXPECT_EQ(FolderLockFile(folder), file) << "XDG_RUNTIME_DIR=" << value;
  }
  FileLock lock;
  EXPECT_EQ(lock.TryTake(file), FileLock::Outcome::kTaken) << lock.Failure();

  // Where the data folder cannot be made (a file stands in its place), the session's
  // runtime folder holds it.
  test_support::WriteFile(dir.Path() + "file", "");
  setenv("XDG_DATA_HOME", (dir.Path() + "file/data").c_str(), 1);
  const std::string fallback = FolderLockFile(folder);
  EXPECT_EQ(fallback, dir.Path() + "runtime" + file.substr(file.rfind('/')));
}

}  // namespace
}  // namespace platform
