#pragma once

// Starting another program and following it until it ends. The program file is started
// exactly as given, with its arguments as separate items: no shell ever reads them, so
// blanks, quotes, ";", "$( )" or a leading "-" reach the program unchanged.
#include <sys/types.h>

#include <cstdint>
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

// A short English text for a start result, for messages on standard error.
const char* StartResultText(StartResult result);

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

  // Starts `program` (a path, used as it stands; a name without "/" is looked up in the
  // current folder only, never on the search path) with `arguments` after the program
  // path itself. Standard input reads as empty, standard error is ours, no other open
  // file is passed on, and signal handling starts from the defaults. A program that this
  // object still follows is released first (see the destructor).
  StartResult Start(const std::string& program, const std::vector<std::string>& arguments,
                    std::uint16_t show);

  // Whether a program was started and has not been seen to end yet. Collects the
  // program when it has ended; never waits.
  bool StillRunning();

  // Waits up to `timeout_ms` milliseconds (negative: without limit) for the program to
  // end and collects it. True when it has ended (or none was started).
  bool WaitForEnd(int timeout_ms);

  // Asks the program to end (the terminate signal). Does nothing once it has ended.
  void AskToEnd();

  // A handle that turns readable once the program has ended, for an event loop to
  // watch; -1 when none was started or the system offers none (then poll StillRunning).
  int EndHandle() const { return end_handle_; }

  pid_t Id() const { return pid_; }
  const ProcessEnd& End() const { return end_; }

 private:
  void Collected(int status);
  void Release() noexcept;

  pid_t pid_ = -1;
  int end_handle_ = -1;
  bool running_ = false;
  ProcessEnd end_;
};

}  // namespace platform
