#pragma once

// Starting another program and following it until it ends: the one place that starts
// programs. The program file is started exactly as given, with its arguments as separate
// items: no shell ever reads them, so blanks, quotes, ";", "$( )" or a leading "-" reach
// the program unchanged. Every start gives the program empty standard input, none of our
// other open files, default handling of every signal and no blocked signal.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Show flags handed to a start. With SW_HIDE the started program shows no window: it
// runs in a session of its own with no terminal, and its standard output is discarded.
inline constexpr std::uint16_t SW_HIDE = 0;
inline constexpr std::uint16_t SW_SHOWNORMAL = 1;

// What came of a start. Everything but kStarted means that the program cannot be
// started and nothing runs.
enum class StartResult {
  kStarted,
  kNoSuchFile,     // the path names no file (or a folder on it is missing)
  kNotExecutable,  // the file has no run permission for us
  kIsFolder,       // the path names a folder
  kRefusedFormat,  // the system does not run files of this format
  kNoMemory,       // the system had no memory or process slot for it
  kBadArgument,    // an argument holds a zero byte and cannot be passed
  kOtherError,     // any other refusal by the system
};

// Where one of the program's output streams goes.
enum class OutputTo {
  kOurs,     // where ours goes
  kNowhere,  // discarded
  kCapture,  // read by us while it runs: the first `capture_limit` bytes are kept
  kLogFile,  // the file `log_file`, created or emptied at the start (readable by us only)
};

// Which processes the program joins; ending the program's group reaches all of its own.
enum class Grouping {
  kOurs,        // our process group and session
  kOwnGroup,    // a process group of its own, in our session
  kOwnSession,  // a session and process group of its own, with no terminal
};

struct StartOptions {
  // Whether a program name without "/" is looked up on the search path (PATH). Without
  // it such a name is looked for in the current folder only.
  bool search_path = false;
  Grouping grouping = Grouping::kOurs;
  OutputTo output = OutputTo::kOurs;
  OutputTo error = OutputTo::kOurs;
  std::string log_file;  // for kLogFile
  // What a captured stream keeps; the rest is read and dropped, so the program never
  // waits for us.
  std::size_t capture_limit = 64 * 1024;
  // Variables set (an empty optional removes one) on top of our environment.
  std::map<std::string, std::optional<std::string>> environment;
};

// The options that a show flag stands for.
StartOptions OptionsForShow(std::uint16_t show);

// How a started program ended.
struct ProcessEnd {
  bool known = false;  // false when the end was collected elsewhere
  std::optional<int> exit_code;
  std::optional<int> signal;

  // "exit code 3", "ended by signal 15" or "end unknown".
  std::string Text() const;
};

// One started program. Not copyable; movable. The process is collected when it has
// ended, so it never lingers as a zombie: when this object goes away while the program
// still runs, the program is left running and collected in the background.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (a path, used as it stands; for a name without "/" see
  // StartOptions::search_path) with `arguments` after the program path itself. A program
  // that this object still follows is released first (see the destructor).
  StartResult Start(const std::string& program, const std::vector<std::string>& arguments,
                    const StartOptions& options);
  StartResult Start(const std::string& program, const std::vector<std::string>& arguments,
                    std::uint16_t show) {
    return Start(program, arguments, OptionsForShow(show));
  }
  // The system's error number for the last start that was refused (EINVAL for an
  // argument with a zero byte); 0 after a start.
  int StartError() const { return start_error_; }

  // Whether a program was started and has not been seen to end yet. Collects the
  // program when it has ended; never waits.
  bool StillRunning();

  // Waits up to `timeout_ms` milliseconds (negative: without limit) for the program to
  // end and collects it, reading what it writes to captured streams meanwhile. True when
  // it has ended (or none was started). Only the program's end ends the wait: something
  // it left running may still hold the captured streams open.
  bool WaitForEnd(int timeout_ms);

  // Asks the program to end (the terminate signal). Does nothing once it has ended.
  void AskToEnd();

  // Kills the program and, when it has a group of its own, everything in that group.
  // Does nothing once the program has ended; it is still to be collected (WaitForEnd).
  void EndGroup();

  // A handle that turns readable once the program has ended, for an event loop to
  // watch; -1 when none was started.
  int EndHandle() const { return end_handle_; }

  // Handles of the captured streams that are still open, for an event loop to watch; on
  // each turn to readable, ReadCaptured. -1 for a stream not captured or at its end.
  int CapturedOutputHandle() const { return output_.handle; }
  int CapturedErrorHandle() const { return error_.handle; }
  // Reads what the captured streams hold now, never waiting; closes a stream at its end.
  void ReadCaptured();
  const std::string& CapturedOutput() const { return output_.text; }
  const std::string& CapturedError() const { return error_.text; }

  pid_t Id() const { return pid_; }
  const ProcessEnd& End() const { return end_; }

 private:
  struct Capture {
    int handle = -1;
    std::string text;
  };

  void Collected(int status);
  void Release() noexcept;

  pid_t pid_ = -1;
  int end_handle_ = -1;
  bool running_ = false;
  bool own_group_ = false;
  std::size_t capture_limit_ = 0;
  int start_error_ = 0;
  Capture output_;
  Capture error_;
  ProcessEnd end_;
};

// No limit for RunToEnd.
inline constexpr std::chrono::milliseconds kNoTimeLimit{-1};

// What came of RunToEnd.
struct ProgramRun {
  StartResult start = StartResult::kOtherError;
  int start_error = 0;     // the system's error number when the start was refused
  bool timed_out = false;  // the time limit passed and the program's group was killed
  ProcessEnd end;
  std::string output;  // the captured streams
  std::string error;

  bool Started() const { return start == StartResult::kStarted; }
};

// Starts the program and waits for it to end. When `time_limit` (kNoTimeLimit: none)
// passes first, the program and its group (see Grouping) are killed and collected.
ProgramRun RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                    const StartOptions& options, std::chrono::milliseconds time_limit);

// When a process started, in clock ticks since boot, or "" when it is gone: with its id
// it names one process, also once the id has been given to another. For the processes we
// leave running and end in a later run.
std::string ProcessStartTime(pid_t pid);

}  // namespace platform
