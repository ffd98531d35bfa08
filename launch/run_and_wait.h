#pragma once

// Starting the renderer and waiting for it while every window of the program stays
// responsive. The wait dispatches the application's events as they come and sleeps in
// between: it costs no processor time while nothing happens.
#include "system/process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace launch {

using platform::SW_HIDE;

// How the last wait of a run ended.
enum class WaitEnd {
  kNotStarted,    // the program could not be started; nothing was waited for
  kProgramEnded,  // the program has ended
  kTerminating,   // the application is ending; the program may still run
};

// One start of a program and the wait for it. After a wait that ended because the
// application is terminating, the caller can ask the program to end. When the object
// goes away, a program that still runs is left running and collected in the background.
class RendererRun {
 public:
  // Starts `program` with `arguments` (each passed whole; the program path comes first
  // on its command line) and `show`, then waits. False when the program cannot be
  // started: nothing was dispatched. True once the program has ended or the application
  // is terminating; the waiting events are dispatched at least once either way. Neither
  // the system's reason nor the program's exit status changes the result: see
  // StartResult and ProgramEnd for messages.
  bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                  std::uint16_t show) {
    return RunAndWait(program, arguments, platform::OptionsForShow(show));
  }
  // The same with the start's options in full; what the program writes to a captured
  // stream is read during the wait.
  bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                  const platform::StartOptions& options);

  WaitEnd HowEnded() const { return how_ended_; }
  platform::StartResult StartResult() const { return start_result_; }
  // The program's end, once it has been seen to end.
  const platform::ProcessEnd& ProgramEnd() const { return process_.End(); }
  // What the program wrote to its captured standard error so far.
  const std::string& CapturedError() const { return process_.CapturedError(); }

  // Whether the started program still runs (it may, after kTerminating).
  bool StillRunning() { return process_.StillRunning(); }
  // Asks the started program to end; nothing happens once it has ended.
  void AskToEnd() { process_.AskToEnd(); }
  // Waits without dispatching anything, up to `timeout_ms` (negative: no limit), for the
  // program to end. True when it has ended.
  bool WaitForEnd(int timeout_ms) { return process_.WaitForEnd(timeout_ms); }

 private:
  platform::ChildProcess process_;
  platform::StartResult start_result_ = platform::StartResult::kNoSuchFile;
  WaitEnd how_ended_ = WaitEnd::kNotStarted;
};

// Starts the program and waits for it, as RendererRun::RunAndWait. A program still
// running when the application terminates is left to run and collected when it ends.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                std::uint16_t show);

}  // namespace launch
