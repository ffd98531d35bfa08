/*
 * Starts small scripts written to temporary folders and plain system programs, then judges each
 * start by what can be seen from outside: exit codes, captured text, entries under /proc and
 * whether a process id still answers. The first group of tests drives a ChildProcess object step
 * by step through start, wait, end and release, while the last test feeds a table of programs and
 * options to RunToEnd and hands the result to a check per row. To show that something is not
 * passed on, a test first changes this process itself (its search path, signal handling, open
 * files or standard input), starts the program and then puts the state back. That state belongs to
 * the whole process, so these tests must not run side by side in threads of one process.
 */
#include "system/process.h"

#include "testing/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

namespace platform {
namespace {

using test_support::TempDir;

// The mode is set by chmod after writing because chmod, unlike the mode given when a file is
// created, is not reduced by the umask. A failed assertion returns from this helper alone; the
// calling test goes on.
void WriteProgram(const std::string& path, const std::string& text, mode_t mode) {
  test_support::WriteFile(path, text);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Gives an empty string when the link cannot be read, for example because the process behind a
// /proc path has ended, so a comparison fails instead of an exception ending the test.
std::string LinkTarget(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::read_symlink(path, ignored).string();
}

// Waits for `check` to hold.
bool Eventually(const std::function<bool()>& check) {
  return test_support::WaitFor(check, std::chrono::seconds(30));
}

// Signal 0 delivers nothing and merely checks that the id exists. Only ESRCH counts as gone: a
// refusal with EPERM means that a process with this id is there.
bool Gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

TEST(ChildProcess, TheSearchPathTakesTheFirstFileThatMayRun) {
  // Before the program that runs: a folder of its name, and a file without a run bit (not
  // one that root may run either: it needs one bit of x at least).
  TempDir dir;
  // The order of the folders in PATH below matters: both unusable candidates come before the good
  // one, so the search has to pass over each of them and go on.
  for (const char* folder : {"folder", "no-run-bit", "program"}) {
    ASSERT_EQ(::mkdir((dir.Path() + folder).c_str(), 0755), 0);
  }
  ASSERT_EQ(::mkdir((dir.Path() + "folder/tool").c_str(), 0755), 0);
  WriteProgram(dir.Path() + "no-run-bit/tool", "#!/bin/sh\nexit 5\n", 0644);
  WriteProgram(dir.Path() + "program/tool", "#!/bin/sh\nexit 7\n", 0755);
  const char* path = std::getenv("PATH");
  // The value is copied because setenv may invalidate the text that getenv pointed to. Afterwards
  // the pointer serves just to tell an unset PATH from an empty one.
  const std::string saved = path != nullptr ? path : "";
  ::setenv("PATH",
           (dir.Path() + "folder:" + dir.Path() + "no-run-bit:" + dir.Path() + "program").c_str(),
           1);
  StartOptions options;
  options.search_path = true;
  // The run has to come before PATH is put back, and the assertions after it, so that a failed one
  // cannot leave the changed PATH to later tests.
  const ProgramRun run = RunToEnd("tool", {}, options, std::chrono::seconds(60));
  if (path != nullptr) {
    ::setenv("PATH", saved.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  ASSERT_EQ(run.start, StartResult::kStarted) << run.start_error;
  // The two scripts exit with different codes, so 7 proves which file ran; 5 would mean that the
  // one without a run bit was taken.
  EXPECT_EQ(run.end.exit_code, 7);
}

TEST(ChildProcess, RefusesWhatCannotBeStartedAndNeverHandsItToAShell) {
  TempDir dir;
  // Each script would create this file if anything ran it, so its absence at the end shows that no
  // refused start fell back to a shell.
  const std::string marker = dir.Path() + "marker";
  WriteProgram(dir.Path() + "no-run-bit", "#!/bin/sh\ntouch '" + marker + "'\n", 0644);
  // A text file with the run bit and no interpreter line: a shell would run it.
  WriteProgram(dir.Path() + "plain-text", "touch '" + marker + "'\n", 0755);
  WriteProgram(dir.Path() + "no-interpreter", "#!/no/such/shell\ntouch '" + marker + "'\n", 0755);
  ASSERT_EQ(::mkdir((dir.Path() + "folder").c_str(), 0755), 0);

  // Strings with a zero byte are built with their length, 12 for "/bin/true", the zero and "/x".
  // Without the length the string would end at the zero, and "/bin/true" would simply start. The
  // same byte gives kNoSuchFile in the program path but kBadArgument in an argument.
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
    // After a refusal the object must act like one whose program has ended: nothing is running,
    // and a wait with a limit of 0 succeeds at once.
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

  // The same object is used again, so the exit code 3 of the first program must give way to the
  // signal of the second.
  ASSERT_EQ(process.Start("/bin/sleep", {"30"}, SW_HIDE), StartResult::kStarted);
  EXPECT_TRUE(process.StillRunning());
  // A wait that runs out returns false and leaves the program running, which is why it can still
  // be asked to end below.
  EXPECT_FALSE(process.WaitForEnd(50));
  process.AskToEnd();
  EXPECT_TRUE(process.WaitForEnd(5000));
  // The signal is an optional: had the program exited by itself, it would be empty and compare
  // unequal to SIGTERM.
  EXPECT_EQ(process.End().signal, SIGTERM);
  EXPECT_EQ(process.End().Text(), "ended by signal 15");
}

TEST(ChildProcess, GivesTheProgramEmptyInputOurErrorOutputAndNothingElseOfOurs) {
  // What the program must not inherit: an ignored signal and an open file.
  ::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  // Opened without O_CLOEXEC, so a plain fork and exec would hand this descriptor to the program
  // and a fourth entry would show up in its fd folder.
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
      // The set is built anew on each try. If the folder cannot be opened, the set stays empty and
      // does not match, so the wait goes on.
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
    // SigIgn is a mask of 16 hex digits in which bit n-1 stands for signal n. The label with its
    // tab is 8 characters long, hence the offset. An inherited SIGPIPE, signal 13, would show as
    // 0x1000; the mask 0x7fffffff keeps signals 1 to 31.
    const auto ignored_at = status.find("SigIgn:\t");
    ASSERT_NE(ignored_at, std::string::npos);
    // The C library keeps its own two real-time signals ignored; no standard one is.
    const unsigned long long ignored_signals =
        std::stoull(status.substr(ignored_at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored_signals & 0x7fffffffULL, 0u) << status.substr(ignored_at, 24);
    // Hidden, it has a session of its own and so no terminal.
    if (show == SW_HIDE) {
      // A process whose session id equals its own id leads that session, so it cannot have stayed
      // in ours.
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
  // The ids are copied out because the objects are gone by the time they are checked. One program
  // has been asked to end but not waited for, the other is expected to outlast its object, so both
  // ways of being left behind are covered.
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
  // Taken before the second start, which replaces the id in the object; it is the one way left to
  // follow the released program.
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

// Whether the process ends within five seconds; a process gone already counts.
bool EndsSoon(pid_t pid) {
  // The process may be a grandchild, which waitpid cannot wait for. A pidfd works for any process
  // and turns readable on its end, even while it is still an uncollected zombie that Gone would
  // report as present.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) return errno == ESRCH;
  pollfd ended{handle, POLLIN, 0};
  // poll returns 0 when the five seconds pass, which gives false; 1 means that the one watched
  // handle reported an event.
  const bool readable = ::poll(&ended, 1, 5000) == 1;
  ::close(handle);
  return readable;
}

// Our standard input replaced by a pipe that holds text, for as long as it lives.
class InputWithText {
 public:
  // The original input is duplicated first, since dup2 closes what descriptor 0 held. If no pipe
  // can be made, standard input is left as it was.
  InputWithText() : saved_(::dup(STDIN_FILENO)) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    // Five bytes fit into the pipe's buffer, so the write does not wait for a reader. With the
    // write end closed afterwards, a program that did inherit this input would read "ours" and
    // then reach the end, failing the check instead of hanging.
    EXPECT_EQ(::write(ends[1], "ours\n", 5), 5);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
  }
  ~InputWithText() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// The terminate signal ignored and blocked in this thread, for as long as it lives.
class TerminateIgnoredAndBlocked {
 public:
  // Ignoring applies to the whole process, blocking to the calling thread, and both survive an
  // exec. A shell that inherited either would outlive its own "kill -TERM" and exit with 0,
  // leaving the signal in its ProcessEnd empty.
  TerminateIgnoredAndBlocked() {
    ::signal(SIGTERM, SIG_IGN);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &terminate, &saved_mask_);
  }
  // The mask goes back first, while the signal is still ignored: a SIGTERM that arrived meanwhile
  // is then dropped. In the other order it would meet the default action and end the tests. The
  // mask is per thread, so this must run on the thread that made the object.
  ~TerminateIgnoredAndBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    ::signal(SIGTERM, SIG_DFL);
  }

 private:
  sigset_t saved_mask_;
};

// The numbers that a run of "echo $$ $(cut -d' ' -f5,6 /proc/$$/stat)" wrote: the
// program's own, its process group's and its session's.
struct Grouped {
  // The starting values differ on purpose. Empty output leaves 0, -1, -1, so the checks for a
  // group or session equal to the program's id fail instead of passing on missing numbers.
  long pid = 0, group = -1, session = -1;
};
Grouped GroupedAs(const std::string& output) {
  Grouped numbers;
  std::istringstream(output) >> numbers.pid >> numbers.group >> numbers.session;
  return numbers;
}

// What each caller needs from a start: the renderer's run, the desktops' programs (their
// own group, a time limit, both streams captured, the search path), swaybg (a session
// of its own, a log), and the tests' helpers (an environment of their own).
TEST(StartingPrograms, GivesEachCallerWhatItNeeds) {
  TempDir dir;
  const int stray = ::open((dir.Path() + "stray").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(stray, 0);
  // Set in our own environment so that its removal can be seen: without the removal the program
  // would print "still here".
  ASSERT_EQ(::setenv("RNDQVR_GONE", "still here", 1), 0);
  const std::string log = dir.Path() + "log";
  // Takes the options by value and returns the changed copy, so a row can build on defaults
  // without touching another row.
  const auto captured = [](StartOptions options) {
    options.output = OutputTo::kCapture;
    options.error = OutputTo::kCapture;
    return options;
  };
  const auto grouped = [&](Grouping grouping) {
    StartOptions options = captured({});
    options.grouping = grouping;
    return options;
  };
  // "$$" remains the id of the main shell even inside "$( )", so the fields read are those of the
  // started program and not of cut. A session leader with id 4711 prints "4711 4711 4711".
  const std::string report_groups = "echo $$ $(cut -d' ' -f5,6 /proc/$$/stat)";
  const std::chrono::milliseconds ample = std::chrono::seconds(60);

  // One row is one need: what to start, how to disturb our own state during the start, and how to
  // judge the run. In the first row the trailing "true" keeps the shell from replacing itself with
  // ls, whose own handle on the folder would then be listed too.
  const struct {
    const char* need;
    std::string program;
    std::vector<std::string> arguments;
    StartOptions options;
    std::chrono::milliseconds time_limit;
    bool input_with_text;
    bool terminate_ignored_and_blocked;
    std::function<void(const ProgramRun&)> check;
  } cases[] = {
      {"none of our descriptors",
       "/bin/sh",
       {"-c", "ls /proc/$$/fd; true"},
       captured({}),
       ample,
       false,
       false,
       [](const ProgramRun& run) { EXPECT_EQ(run.output, "0\n1\n2\n"); }},
      {"empty standard input, whatever ours holds",
       "/bin/cat",
       {},
       captured({}),
       ample,
       true,
       false,
       [](const ProgramRun& run) {
         // Exit code 0 shows that cat could read its input to the end; had it been given ours, the
         // output would be "ours".
         EXPECT_EQ(run.end.exit_code, 0);
         EXPECT_EQ(run.output, "");
       }},
      {"default signals, whatever we ignore or block",
       "/bin/sh",
       {"-c", "kill -TERM $$; exit 0"},
       captured({}),
       ample,
       false,
       true,
       [](const ProgramRun& run) { EXPECT_EQ(run.end.signal, SIGTERM); }},
      {"both streams captured",
       "/bin/sh",
       {"-c", "echo out; echo err >&2; exit 3"},
       captured({}),
       ample,
       false,
       false,
       [](const ProgramRun& run) {
         EXPECT_EQ(run.end.exit_code, 3);
         EXPECT_EQ(run.output, "out\n");
         EXPECT_EQ(run.error, "err\n");
       }},
      // Unread, the program would wait for ever on a full pipe.
      {"a chatty program read while it runs and kept to the limit",
       "/bin/sh",
       {"-c", "head -c 1000000 /dev/zero; echo done >&2"},
       captured({}),
       ample,
       false,
       false,
       [](const ProgramRun& run) {
         // The program writes 1000000 bytes and 65536 are kept. "done" comes after the last of
         // them, so it also proves that the other 934464 were read and dropped and not left to
         // block the pipe.
         EXPECT_FALSE(run.timed_out);
         EXPECT_EQ(run.end.exit_code, 0);
         EXPECT_EQ(run.output, std::string(64 * 1024, '\0'));
         EXPECT_EQ(run.error, "done\n");
       }},
      {"the time limit ends the whole group",
       "/bin/sh",
       {"-c", "/bin/sleep 300 & echo $!; wait"},
       grouped(Grouping::kOwnGroup),
       std::chrono::milliseconds(200),
       false,
       false,
       [](const ProgramRun& run) {
         EXPECT_TRUE(run.timed_out);
         EXPECT_EQ(run.end.signal, SIGKILL);
         // The shell prints the id of its background sleep before it waits, so the id is captured
         // although the shell is killed after 200 ms.
         const pid_t left = static_cast<pid_t>(std::atol(run.output.c_str()));
         ASSERT_GT(left, 1) << run.output;
         EXPECT_TRUE(EndsSoon(left)) << "what the program started outlived the time limit";
       }},
      // Something it left running holds the captured streams open.
      {"the program's end ends the wait",
       "/bin/sh",
       {"-c", "/bin/sleep 300 & echo $!"},
       grouped(Grouping::kOwnGroup),
       ample,
       false,
       false,
       [](const ProgramRun& run) {
         // The sleep keeps the pipes open for 300 seconds, longer than the limit of 60, so waiting
         // for the streams to close would show up as a timeout.
         EXPECT_FALSE(run.timed_out);
         EXPECT_EQ(run.end.exit_code, 0);
         const pid_t left = static_cast<pid_t>(std::atol(run.output.c_str()));
         // Guards the kill below: text that is no number becomes 0, and kill with 0 would signal
         // our own process group, the tests included.
         ASSERT_GT(left, 1) << run.output;
         ::kill(left, SIGKILL);
       }},
      {"our group",
       "/bin/sh",
       {"-c", report_groups},
       grouped(Grouping::kOurs),
       ample,
       false,
       false,
       [](const ProgramRun& run) {
         const Grouped numbers = GroupedAs(run.output);
         EXPECT_EQ(numbers.group, ::getpgrp()) << run.output;
         EXPECT_EQ(numbers.session, ::getsid(0)) << run.output;
       }},
      {"a group of its own",
       "/bin/sh",
       {"-c", report_groups},
       grouped(Grouping::kOwnGroup),
       ample,
       false,
       false,
       [](const ProgramRun& run) {
         const Grouped numbers = GroupedAs(run.output);
         // Group equal to id but session equal to ours is what separates kOwnGroup from
         // kOwnSession, where all three numbers are the same.
         EXPECT_EQ(numbers.group, numbers.pid) << run.output;
         EXPECT_EQ(numbers.session, ::getsid(0)) << run.output;
       }},
      {"a session of its own",
       "/bin/sh",
       {"-c", report_groups},
       grouped(Grouping::kOwnSession),
       ample,
       false,
       false,
       [](const ProgramRun& run) {
         const Grouped numbers = GroupedAs(run.output);
         EXPECT_EQ(numbers.group, numbers.pid) << run.output;
         EXPECT_EQ(numbers.session, numbers.pid) << run.output;
       }},
      {"no search path unless asked",
       "sh",
       {"-c", "exit 4"},
       captured({}),
       ample,
       false,
       false,
       [](const ProgramRun& run) {
         // Even if a shell is found on PATH, the name without "/" must be refused, and the
         // system's error number has to come through RunToEnd unchanged.
         EXPECT_EQ(run.start, StartResult::kNoSuchFile);
         EXPECT_EQ(run.start_error, ENOENT);
       }},
      {"the search path when asked",
       "sh",
       {"-c", "exit 4"},
       [] {
         StartOptions options;
         options.search_path = true;
         return options;
       }(),
       ample,
       false,
       false,
       [](const ProgramRun& run) { EXPECT_EQ(run.end.exit_code, 4); }},
      {"an environment of its own",
       "/bin/sh",
       {"-c", "echo \"$RNDQVR_SET|${RNDQVR_GONE-unset}\""},
       [] {
         StartOptions options = {};
         options.output = OutputTo::kCapture;
         // The blank in "a b" must arrive as part of one value. The script uses "${NAME-unset}"
         // without a colon, which gives "unset" only for a variable that does not exist; one
         // merely emptied would print nothing after the bar.
         options.environment = {{"RNDQVR_SET", "a b"}, {"RNDQVR_GONE", std::nullopt}};
         return options;
       }(),
       ample,
       false,
       false,
       [](const ProgramRun& run) { EXPECT_EQ(run.output, "a b|unset\n"); }},
      {"both streams in a log",
       "/bin/sh",
       {"-c", "echo out; echo err >&2"},
       [&] {
         StartOptions options;
         options.output = OutputTo::kLogFile;
         options.error = OutputTo::kLogFile;
         options.log_file = log;
         return options;
       }(),
       ample,
       false,
       false,
       [&](const ProgramRun& run) {
         EXPECT_EQ(run.end.exit_code, 0);
         // Both lines survive only if the two streams do not write over each other. With separate
         // positions in the file, "err" would land on top of "out", as both lines are 4 bytes
         // long.
         EXPECT_EQ(test_support::ReadFile(log), "out\nerr\n");
       }},
  };
  for (const auto& test : cases) {
    // The checks are shared in shape and run inside lambdas, so the name of the need is attached
    // to their failures. An ASSERT in a check leaves that lambda alone, and the next row still
    // runs.
    SCOPED_TRACE(test.need);
    ProgramRun run;
    {
      // The optionals live in the inner block, so standard input and the handling of SIGTERM are
      // restored as soon as the run is over and before its check.
      std::optional<InputWithText> input;
      if (test.input_with_text) input.emplace();
      std::optional<TerminateIgnoredAndBlocked> terminate;
      if (test.terminate_ignored_and_blocked) terminate.emplace();
      run = RunToEnd(test.program, test.arguments, test.options, test.time_limit);
    }
    test.check(run);
  }
  ::close(stray);
  ::unsetenv("RNDQVR_GONE");
}

}  // namespace
}  // namespace platform
