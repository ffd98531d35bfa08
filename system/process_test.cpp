#include "system/process.h"

#include "testing/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace platform {
namespace {

using test_support::TempDir;

void WriteProgram(const std::string& path, const std::string& text, mode_t mode) {
  test_support::WriteFile(path, text);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string LinkTarget(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::read_symlink(path, ignored).string();
}

// Waits up to five seconds for `check` to hold.
template <class Check>
bool Eventually(Check check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

TEST(ChildProcess, RefusesWhatCannotBeStartedAndNeverHandsItToAShell) {
  TempDir dir;
  const std::string marker = dir.Path() + "marker";
  WriteProgram(dir.Path() + "no-run-bit", "#!/bin/sh\ntouch '" + marker + "'\n", 0644);
  // A text file with the run bit and no interpreter line: a shell would run it.
  WriteProgram(dir.Path() + "plain-text", "touch '" + marker + "'\n", 0755);
  WriteProgram(dir.Path() + "no-interpreter", "#!/no/such/shell\ntouch '" + marker + "'\n", 0755);
  ASSERT_EQ(::mkdir((dir.Path() + "folder").c_str(), 0755), 0);

  const struct {
    std::string program;
    std::vector<std::string> arguments;
    StartResult expected;
  } cases[] = {
      {dir.Path() + "missing", {}, StartResult::kNoSuchFile},
      {dir.Path() + "missing-folder/qvr", {}, StartResult::kNoSuchFile},
      {"", {}, StartResult::kNoSuchFile},
      // A bare name is not looked up on the search path.
      {"sh", {}, StartResult::kNoSuchFile},
      {dir.Path() + "folder", {}, StartResult::kIsFolder},
      {dir.Path() + "folder/", {}, StartResult::kIsFolder},
      {dir.Path() + "no-run-bit", {}, StartResult::kNotExecutable},
      {dir.Path() + "plain-text", {}, StartResult::kRefusedFormat},
      {dir.Path() + "no-interpreter", {}, StartResult::kNoSuchFile},
      {std::string("/bin/true\0/x", 12), {}, StartResult::kNoSuchFile},
      {"/bin/true", {"random.tex", std::string("a\0b", 3)}, StartResult::kBadArgument},
  };
  for (const auto& test : cases) {
    ChildProcess process;
    EXPECT_EQ(process.Start(test.program, test.arguments, SW_HIDE), test.expected) << test.program;
    EXPECT_FALSE(process.StillRunning()) << test.program;
    EXPECT_TRUE(process.WaitForEnd(0)) << test.program;
    process.AskToEnd();  // nothing to ask
  }
  EXPECT_FALSE(test_support::Exists(marker));
}

TEST(ChildProcess, TellsHowTheProgramEnded) {
  TempDir dir;
  WriteProgram(dir.Path() + "exit3", "#!/bin/sh\nexit 3\n", 0755);
  ChildProcess process;
  ASSERT_EQ(process.Start(dir.Path() + "exit3", {}, SW_HIDE), StartResult::kStarted);
  EXPECT_TRUE(process.WaitForEnd(-1));
  EXPECT_FALSE(process.StillRunning());
  EXPECT_TRUE(process.End().known);
  EXPECT_EQ(process.End().exit_code, 3);
  EXPECT_EQ(process.End().Text(), "exit code 3");

  ASSERT_EQ(process.Start("/bin/sleep", {"30"}, SW_HIDE), StartResult::kStarted);
  EXPECT_TRUE(process.StillRunning());
  EXPECT_FALSE(process.WaitForEnd(50));
  process.AskToEnd();
  EXPECT_TRUE(process.WaitForEnd(5000));
  EXPECT_EQ(process.End().signal, SIGTERM);
  EXPECT_EQ(process.End().Text(), "ended by signal 15");
}

TEST(ChildProcess, GivesTheProgramEmptyInputOurErrorOutputAndNothingElseOfOurs) {
  // What the program must not inherit: an ignored signal and an open file.
  ::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  const int stray = ::open((dir.Path() + "stray").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(stray, 0);
  const std::string our_error = LinkTarget("/proc/self/fd/2");
  const std::string our_output = LinkTarget("/proc/self/fd/1");

  for (const std::uint16_t show : {SW_HIDE, SW_SHOWNORMAL}) {
    ChildProcess process;
    ASSERT_EQ(process.Start("/bin/sleep", {"30"}, show), StartResult::kStarted);
    const std::string fd = "/proc/" + std::to_string(process.Id()) + "/fd/";
    // The program may still be opening its own files for a moment after the start.
    EXPECT_TRUE(Eventually([&] {
      std::set<std::string> open;
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(fd, ignored)) {
        open.insert(entry.path().filename().string());
      }
      return open == std::set<std::string>{"0", "1", "2"};
    })) << show;
    EXPECT_EQ(LinkTarget(fd + "0"), "/dev/null");
    EXPECT_EQ(LinkTarget(fd + "1"), show == SW_HIDE ? "/dev/null" : our_output);
    EXPECT_EQ(LinkTarget(fd + "2"), our_error);
    const std::string status =
        test_support::ReadFile("/proc/" + std::to_string(process.Id()) + "/status");
    const auto ignored_at = status.find("SigIgn:\t");
    ASSERT_NE(ignored_at, std::string::npos);
    // The C library keeps its own two real-time signals ignored; no standard one is.
    const unsigned long long ignored_signals =
        std::stoull(status.substr(ignored_at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored_signals & 0x7fffffffULL, 0u) << status.substr(ignored_at, 24);
    // Hidden, it has a session of its own and so no terminal.
    if (show == SW_HIDE) {
      EXPECT_EQ(::getsid(process.Id()), process.Id());
    } else {
      EXPECT_EQ(::getsid(process.Id()), ::getsid(0));
    }
    process.AskToEnd();
    EXPECT_TRUE(process.WaitForEnd(5000));
  }
  ::close(stray);
  ::signal(SIGPIPE, SIG_DFL);
}

TEST(ChildProcess, AProgramThatOutlivesItsObjectIsCollectedWhenItEnds) {
  pid_t asked_to_end = -1;
  pid_t ending_alone = -1;
  {
    ChildProcess first;
    ChildProcess second;
    ASSERT_EQ(first.Start("/bin/sleep", {"30"}, SW_HIDE), StartResult::kStarted);
    ASSERT_EQ(second.Start("/bin/sleep", {"0.2"}, SW_HIDE), StartResult::kStarted);
    asked_to_end = first.Id();
    ending_alone = second.Id();
    first.AskToEnd();
  }
  // A zombie still answers to its number; a collected program does not.
  EXPECT_TRUE(Eventually([&] { return Gone(asked_to_end); }));
  EXPECT_TRUE(Eventually([&] { return Gone(ending_alone); }));
}

TEST(ChildProcess, StartingAgainReleasesTheProgramBefore) {
  ChildProcess process;
  ASSERT_EQ(process.Start("/bin/sleep", {"0.2"}, SW_HIDE), StartResult::kStarted);
  const pid_t before = process.Id();
  ASSERT_EQ(process.Start("/bin/true", {}, SW_HIDE), StartResult::kStarted);
  EXPECT_NE(process.Id(), before);
  EXPECT_TRUE(process.WaitForEnd(5000));
  EXPECT_EQ(process.End().exit_code, 0);
  EXPECT_TRUE(Eventually([&] { return Gone(before); }));

  ChildProcess moved = std::move(process);
  EXPECT_EQ(moved.End().exit_code, 0);
  EXPECT_FALSE(process.StillRunning());  // NOLINT: a moved-from process is empty
}

}  // namespace
}  // namespace platform
