/*
 * Runs real programs through RendererRun and the free function RunAndWait, and checks how each
 * wait ended and what was dispatched meanwhile. The waiting call blocks, so whatever has to happen
 * during it is posted or put on a timer beforehand and then runs from inside the wait. Handlers
 * leave their traces in counters, flags and the fixture's list of shown errors, which are compared
 * once the call has returned. Where a wait ends before its program does, the test asks the program
 * to end and waits for that, so that no sleeping process is left behind.
 */
#include "launch/run_and_wait.h"

#include "testing/gui_test_support.h"
#include "testing/test_support.h"
#include "toolkit/application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

namespace launch {
namespace {

using platform::TApplication;
using test_support::TempDir;
using Clock = std::chrono::steady_clock;

// Counts the events posted to it.
class Mailbox : public QObject {
 public:
  static constexpr QEvent::Type kLetter = QEvent::User;
  // postEvent takes ownership of the event, so it has to come from the heap. The call only queues
  // it: `delivered` grows when something dispatches events, which is how the tests see whether a
  // wait did.
  void Post() { QCoreApplication::postEvent(this, new QEvent(kLetter)); }
  bool event(QEvent* event) override {
    if (event->type() != kLetter) return QObject::event(event);
    ++delivered;
    return true;
  }
  int delivered = 0;
};

// Timers whose handlers run through the application's handler convention.
class Handlers : public QObject {
 public:
  void Tick(QObject*) { ++ticks; }
  void Fail(QObject*) { throw std::runtime_error("Cannot open file /x/qvr_wall.bmp"); }
  int ticks = 0;
};

using test_support::ProcessorSeconds;

// Measured on the steady clock, so setting the system's time during a test does not disturb the
// limits.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class RunAndWaitTest : public ::testing::Test {
 protected:
  // The reporter writes through a pointer to this fixture's `shown_`. Each test has a fixture of
  // its own, so each must install a new reporter before any handler can fail.
  void SetUp() override {
    test_support::TestApplication();
    TApplication::Instance()->SetErrorReporter(
        std::make_unique<test_support::RecordingReporter>(&shown_));
  }
  // A failed ASSERT here leaves only this helper: the test is marked as failed but goes on. chmod
  // sets the mode exactly, without the umask taking bits away.
  void WriteProgram(const std::string& path, const std::string& text, mode_t mode) {
    test_support::WriteFile(path, text);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  std::vector<test_support::ShownError> shown_;
};

TEST_F(RunAndWaitTest, WhatCannotBeStartedGivesFalseWithoutDispatchingAnything) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir.Path() + "folder").c_str(), 0755), 0);
  WriteProgram(dir.Path() + "no-run-bit", "#!/bin/sh\nexit 0\n", 0644);
  // Executable, but without a "#!" line. The kernel refuses such a file, while a shell would run
  // it as a script and give a true result.
  WriteProgram(dir.Path() + "plain-text", "exit 0\n", 0755);
  const std::string programs[] = {dir.Path() + "qvr", dir.Path() + "folder",
                                  dir.Path() + "no-run-bit", dir.Path() + "plain-text"};
  for (const std::string& program : programs) {
    Mailbox mailbox;
    mailbox.Post();
    RendererRun run;
    EXPECT_FALSE(run.RunAndWait(program, {"random.tex"}, SW_HIDE)) << program;
    EXPECT_EQ(run.HowEnded(), WaitEnd::kNotStarted) << program;
    EXPECT_NE(run.StartResult(), platform::StartResult::kStarted) << program;
    EXPECT_EQ(mailbox.delivered, 0) << program;
    // The letter was still in the queue. Its arrival now shows that the zero above means no
    // dispatch, not a lost event.
    TApplication::Instance()->ProcessMessages();
    EXPECT_EQ(mailbox.delivered, 1) << program;
  }
  EXPECT_FALSE(RunAndWait(dir.Path() + "qvr", {}, SW_HIDE));
}

TEST_F(RunAndWaitTest, AProgramThatEndsAtOnceGivesTrueAfterOneDispatch) {
  // How soon the program's end is noticed varies from run to run, so a single round could pass by
  // luck.
  for (int round = 0; round < 3; ++round) {
    Mailbox mailbox;
    mailbox.Post();
    RendererRun run;
    EXPECT_TRUE(run.RunAndWait("/bin/true", {}, SW_HIDE));
    EXPECT_EQ(run.HowEnded(), WaitEnd::kProgramEnded);
    EXPECT_EQ(run.ProgramEnd().exit_code, 0);
    EXPECT_EQ(mailbox.delivered, 1);
  }
  // The program's exit status does not change the result.
  Mailbox mailbox;
  mailbox.Post();
  EXPECT_TRUE(RunAndWait("/bin/false", {}, SW_HIDE));
  EXPECT_EQ(mailbox.delivered, 1);
}

// The program runs until every handler has had its turn, however long a loaded machine
// takes: the last of them lets it end.
TEST_F(RunAndWaitTest, EveryHandlerRunsDuringTheWaitWhichCostsNoProcessorTime) {
  test_support::ProgramGate gate;
  Handlers handlers;
  Mailbox mailbox;
  int modal_result = platform::mrNone;
  bool dialog_closed = false;
  // Checked after each tick. The gate opens only when all four traces are there, so a handler that
  // never gets its turn keeps the program from ending in the regular way.
  const auto end_when_all_ran = [&] {
    if (handlers.ticks >= 10 && mailbox.delivered == 1 && shown_.size() == 1 && dialog_closed) {
      gate.Open();
    }
  };
  QTimer ticker;
  platform::ConnectHandler(&ticker, &QTimer::timeout, &handlers, &Handlers::Tick);
  // Slots of one signal run in the order they were connected, so this check already sees the tick
  // that was just counted.
  QObject::connect(&ticker, &QTimer::timeout, end_when_all_ran);
  ticker.start(20);
  QTimer failing;
  failing.setSingleShot(true);
  platform::ConnectHandler(&failing, &QTimer::timeout, &handlers, &Handlers::Fail);
  failing.start(150);
  QTimer::singleShot(100, &mailbox, [&mailbox] { mailbox.Post(); });
  // A window shown modally in the middle of the wait holds it until it is closed.
  class Dialog : public platform::TForm {
   public:
    void LoadForm() override {}
  } dialog;
  // ShowModal blocks, so the timer that closes the dialog has to be started before it. The dialog
  // opens at about 200 ms and closes some 300 ms later. `dialog_closed` is set only once ShowModal
  // has returned, so ticks that arrive while the dialog is shown cannot open the gate.
  QTimer::singleShot(200, &dialog, [&] {
    QTimer::singleShot(300, &dialog, [&] { dialog.Close(); });
    modal_result = dialog.ShowModal();
    dialog_closed = true;
  });

  const double processor_before = ProcessorSeconds();
  const Clock::time_point start = Clock::now();
  RendererRun run;
  EXPECT_TRUE(run.RunAndWait(gate.Program(), gate.Arguments(), SW_HIDE));
  const double wall = SecondsSince(start);
  const double processor = ProcessorSeconds() - processor_before;

  EXPECT_EQ(run.HowEnded(), WaitEnd::kProgramEnded);
  EXPECT_EQ(run.ProgramEnd().exit_code, 0) << "the handlers did not run during the wait";
  EXPECT_GE(handlers.ticks, 10);
  EXPECT_EQ(mailbox.delivered, 1);
  // The thrown text has no full stop at its end and the shown one has: it is added on the way to
  // the reporter.
  EXPECT_EQ(test_support::Texts(shown_),
            std::vector<std::string>{"Cannot open file /x/qvr_wall.bmp."});
  EXPECT_EQ(modal_result, platform::mrCancel);
  EXPECT_TRUE(dialog_closed) << "the wait ended while the dialog was shown";
  // A wait that polled without sleeping would use about as much processor time as wall time. For a
  // wait of 0.5 s the limit is 0.1 s.
  EXPECT_LT(processor, 0.2 * wall) << processor << " s of processor time in " << wall << " s";
}

TEST_F(RunAndWaitTest, TheTerminateFlagEndsTheWaitWhileTheProgramRuns) {
  QTimer::singleShot(200, [] { TApplication::Instance()->Terminate(); });
  const Clock::time_point start = Clock::now();
  RendererRun run;
  EXPECT_TRUE(run.RunAndWait("/bin/sleep", {"30"}, SW_HIDE));
  // Far more than the 200 ms until the flag is set, yet well below the 30 s the program sleeps, so
  // only the flag can have ended the wait in time.
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_EQ(run.HowEnded(), WaitEnd::kTerminating);
  EXPECT_TRUE(run.StillRunning());
  // The result is true although the program still runs; only HowEnded and StillRunning tell the
  // difference. Ending the program is left to the caller, and the signal checked below is the one
  // this request causes.
  run.AskToEnd();
  EXPECT_TRUE(run.WaitForEnd(5000));
  EXPECT_EQ(run.ProgramEnd().signal, SIGTERM);
  // Once terminating, a new wait ends at its first pass.
  RendererRun again;
  EXPECT_TRUE(again.RunAndWait("/bin/sleep", {"30"}, SW_HIDE));
  EXPECT_EQ(again.HowEnded(), WaitEnd::kTerminating);
  again.AskToEnd();
  EXPECT_TRUE(again.WaitForEnd(5000));
}

TEST_F(RunAndWaitTest, ClosingTheMainWindowDuringTheWaitEndsItAndTheMessageLoop) {
  QWidget main_window;
  RendererRun run;
  bool result = false;
  // Started by a timer so that the wait runs inside the message loop of Run below. Closing the
  // window is then handled by the wait's own dispatching, and both levels have to end before Run
  // returns. `result` starts as false, so a true value shows that the inner call came back.
  QTimer::singleShot(0, [&] { result = run.RunAndWait("/bin/sleep", {"30"}, SW_HIDE); });
  QTimer::singleShot(300, &main_window, [&main_window] { main_window.close(); });
  const Clock::time_point start = Clock::now();
  TApplication::Instance()->Run(&main_window);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_TRUE(result);
  EXPECT_EQ(run.HowEnded(), WaitEnd::kTerminating);
  EXPECT_TRUE(TApplication::Instance()->Terminated());
  EXPECT_TRUE(run.StillRunning());
  run.AskToEnd();
  EXPECT_TRUE(run.WaitForEnd(5000));
}

TEST_F(RunAndWaitTest, ACapturedErrorStreamIsReadDuringTheWait) {
  platform::StartOptions options = platform::OptionsForShow(SW_HIDE);
  options.error = platform::OutputTo::kCapture;
  // Above the 200005 bytes the shell command writes, so the limit cuts nothing off.
  options.capture_limit = 1024 * 1024;
  // More than a pipe holds: unread, the program would wait for ever.
  RendererRun run;
  ASSERT_TRUE(
      run.RunAndWait("/bin/sh", {"-c", "head -c 200000 /dev/zero >&2; echo done >&2"}, options));
  EXPECT_EQ(run.HowEnded(), WaitEnd::kProgramEnded);
  EXPECT_EQ(run.ProgramEnd().exit_code, 0);
  // The zero bytes must survive, so the expected text is built by count and not from a C string.
  EXPECT_EQ(run.CapturedError(), std::string(200000, '\0') + "done\n");
}

// Every name below the folder, relative to it.
std::set<std::string> Contents(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(std::filesystem::relative(entry.path(), folder).string());
  }
  return names;
}

TEST_F(RunAndWaitTest, PathsAndArgumentsReachTheProgramWholeAndRunNothingElse) {
  TempDir dir;
  // Whatever a shell would make of these names would create files in the folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // Declared after `dir` and so destroyed before it: the process leaves the temporary folder
  // before that object goes away, also when an ASSERT returns early.
  struct BackAtTheEnd {
    std::filesystem::path folder;
    ~BackAtTheEnd() { std::filesystem::current_path(folder); }
  } back{before};
  std::filesystem::current_path(dir.Path());
  // Ends with a slash so that names can be appended directly. The slash is cut off again below,
  // because the names from Contents have none.
  const std::string folder = "-a b;c 'd' \"e\" $(touch injected) `touch tick` & x|y <z> * ?\n/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string name = "-run me;$(touch named)";
  std::filesystem::copy_file(LAUNCH_PROBE, folder + name);
  const std::vector<std::string> arguments = {
      "random.tex", folder + "qvr_wall.bmp", "/bmp",         "/q",  "",       "-x",    "two  words",
      "*",          "$(touch injected2)",    "a;touch semi", "'q'", "\"dq\"", "\\back"};
  std::string expected;
  // The brackets make an empty argument visible as "[]" and keep the blanks in "two  words"
  // countable.
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";

  // Once relative, so that the path starts with "-", and once absolute.
  for (const std::string& program : {folder + name, dir.Path() + folder + name}) {
    // Without this the file from the first round could satisfy the second. Removing a file that is
    // not there is no error.
    std::filesystem::remove(folder + "args");
    RendererRun run;
    ASSERT_TRUE(run.RunAndWait(program, arguments, SW_HIDE)) << program;
    EXPECT_EQ(run.ProgramEnd().exit_code, 0) << program;
    EXPECT_EQ(test_support::ReadFile(folder + "args"), expected) << program;
    std::string trimmed = folder.substr(0, folder.size() - 1);
    // An exact comparison: a single file made by one of the "touch" commands would be an extra
    // name.
    EXPECT_EQ(Contents(dir.Path()),
              (std::set<std::string>{trimmed, trimmed + "/" + name, trimmed + "/args"}))
        << program;
  }
}

}  // namespace
}  // namespace launch
