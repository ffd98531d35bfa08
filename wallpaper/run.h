#pragma once

// Runs the desktops' own setting programs: without a shell, from an argument list, with a
// time limit, and with what went wrong put into words.
#include <chrono>
#include <string>
#include <vector>

#include "system/process.h"
#include "wallpaper/request.h"

namespace platform {

struct ProgramOutcome {
  enum class Kind { kExited, kNotFound, kCannotStart, kSignalled, kTimedOut };
  Kind kind = Kind::kCannotStart;
  int status = 0;      // the exit status, or the signal for kSignalled, or errno
  std::string output;  // standard output (at most the first 64 KiB)
  std::string error;   // standard error (at most the first 64 KiB)

  bool Succeeded() const { return kind == Kind::kExited && status == 0; }
};

// Runs arguments[0], found through PATH, with the rest as its arguments, in a process
// group of its own; standard input is empty. Waits for it to end at most for the time
// limit, then kills it and whatever it started in its process group.
ProgramOutcome RunProgram(const std::vector<std::string>& arguments);
// The same with a time limit of its own.
ProgramOutcome RunProgram(const std::vector<std::string>& arguments,
                          std::chrono::milliseconds time_limit);

// The outcome of a run of one of the desktops' programs.
ProgramOutcome OutcomeOf(const ProgramRun& run);

// Why a run did not succeed, in words that name the program: "swaymsg was not found",
// "xfconf-query exited with status 1: <its standard error>". Empty when it succeeded.
std::string DescribeFailure(const std::string& program, const ProgramOutcome& outcome);

// Runs a desktop's setting program for `backend`: success, or why it failed in words.
WallpaperResult RunSettingProgram(const char* backend, const std::vector<std::string>& arguments);

// The time limit of RunProgram; 10 seconds unless changed (tests shorten it).
std::chrono::milliseconds ProgramTimeLimit();
void SetProgramTimeLimit(std::chrono::milliseconds limit);
// The time limit in words: "10 seconds", "300 ms".
std::string ProgramTimeLimitText();
// Any other time limit in words.
std::string DurationText(std::chrono::milliseconds duration);

}  // namespace platform
