#pragma once

// Helpers shared by the tests: temporary folders, the environment put back after a case,
// whole-file reads and writes, running a program with captured output and the home it is
// given, and waits for events (a condition, a lock file's closing, a gate a program waits on).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, ending with "/".
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Points this process's settings, data and state folders (XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_STATE_HOME) at "config", "data" and "state" in `home`, so that nothing a test or a
// benchmark runs writes into the user's own.
void UseFoldersIn(const TempDir& home);

// The process's environment as it was when this was made, put back whole when it goes, so
// that what one case sets or removes (a display, a PATH of stand-ins) never reaches the next.
// A fixture holds it as its first member, so that it outlives what the case started.
class SavedEnvironment {
 public:
  SavedEnvironment();
  ~SavedEnvironment();
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// Calls `condition` every 50 ms until it holds or `limit` has passed; whether it held. The
// limit only bounds a test that fails: a loaded machine may take long to get there.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A file system of its own (a small tmpfs) mounted on a fresh folder for as long as it
// lives, for what must hold across file systems. Mounting needs the right to; where the
// test lacks it, Mounted() is false and Failure() says why.
class ScratchFileSystem {
 public:
  ScratchFileSystem();
  ~ScratchFileSystem();
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

  bool Mounted() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  // Fills it to its last byte with the file `name`, so that the next write finds it full.
  void Fill(const std::string& name = "filler") const;
  // Makes it read-only from now on, for root too; false when the system refuses.
  bool MakeReadOnly() const;
  // The mounted folder, ending with "/".
  const std::string& Path() const { return folder_.Path(); }

 private:
  TempDir folder_;
  std::string failure_;
};

// Tells when a file in a folder, opened for writing, is closed again: as a lock file is each
// time a try to take it finds it held, so that a test knows another process is waiting.
// It sees what happens after it was made.
class ClosingWatch {
 public:
  explicit ClosingWatch(const std::string& folder);
  ~ClosingWatch();
  ClosingWatch(const ClosingWatch&) = delete;
  ClosingWatch& operator=(const ClosingWatch&) = delete;

  // Waits for the next such closing, for at most `limit` (which only bounds a test that
  // fails); true once one was seen.
  bool WaitForClosing(int limit_ms);

 private:
  int descriptor_ = -1;
};

// A program that runs until the test lets it end: it reads a line from a FIFO that the gate
// holds open, so that it waits however long the test takes to get there. It ends with exit
// code 0 when let, or with 124 after two minutes without, so that a failing test ends.
class ProgramGate {
 public:
  ProgramGate();
  ~ProgramGate();
  ProgramGate(const ProgramGate&) = delete;
  ProgramGate& operator=(const ProgramGate&) = delete;

  // The program, and the arguments to start it with after its name.
  const std::string& Program() const { return program_; }
  std::vector<std::string> Arguments() const;
  // Lets the program end.
  void Open();

 private:
  TempDir folder_;
  std::string program_ = "/usr/bin/timeout";
  std::string fifo_;
  int descriptor_ = -1;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool Exists(const std::string& path);

// Variables to set for a program (an empty optional removes one), on top of ours.
using Environment = std::map<std::string, std::optional<std::string>>;

// What a program that a test starts is given: the settings, data and state folders in `home`
// (where UseFoldersIn points them), and no session: no X or Wayland display, no desktop
// named, no runtime folder and no toolkit platform named; `extra` on top.
Environment HomeEnvironment(const TempDir& home, const Environment& extra = {});

// The processor time, user and system, that this process has used so far, in seconds.
double ProcessorSeconds();

// The state of a process as the system shows it ('R', 'S', 'Z' and so on), or 0 once it
// is gone.
char ProcessState(pid_t pid);

// The processes whose environment holds `entry` ("NAME=value"), as "pid command"; each
// found is killed, so that a failing test leaves none behind. A test that marks the
// environment of what it starts finds so what outlived it.
std::vector<std::string> EndProcessesWith(const std::string& entry);

struct ProgramResult {
  int exit_code = -1;  // -1 when the program ended by a signal
  std::string out;
  std::string err;
};

// Runs the program with the arguments, without a shell, and waits for it to end.
// arguments[0] stands for the program itself and is not passed: the program gets its
// path there. Variables in `environment` are set (an empty optional removes one) on top
// of ours. Throws when the program cannot be started.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment = {});

// The same with the program's standard output on a full disk (/dev/full), so that every
// write to it fails; `out` stays empty.
ProgramResult RunProgramOnAFullDisk(const std::string& program,
                                    const std::vector<std::string>& arguments);

}  // namespace test_support
