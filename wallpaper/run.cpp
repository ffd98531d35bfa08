/*
 * Runs a helper program to its end under a time limit and turns what happened into a result or a
 * one-line failure text. RunSettingProgram calls RunProgram, which captures both output streams
 * and hands the finished run to OutcomeOf; a failed outcome then goes to DescribeFailure for its
 * wording. The default time limit is the one piece of shared state, kept in an atomic and read
 * anew for each run that is given no limit of its own.
 */
#include "wallpaper/run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr std::size_t kCaptureLimit = 64 * 1024;

std::atomic<long long> time_limit_ms{10000};

// Inner blanks stay: " a b\n" has its first kept character at 1 and its last at 3, so substr(1, 3)
// gives "a b". Text of nothing but blanks gives an empty string, which DescribeFailure takes as no
// message.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string ProgramTimeLimitText() { return DurationText(ProgramTimeLimit()); }

// Whole seconds are shown as such, anything else in milliseconds: 10000 gives "10 seconds", 300
// gives "300 ms" and 1500 gives "1500 ms".
std::string DurationText(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " ms";
}

std::chrono::milliseconds ProgramTimeLimit() {
  return std::chrono::milliseconds(time_limit_ms.load());
}

void SetProgramTimeLimit(std::chrono::milliseconds limit) { time_limit_ms = limit.count(); }

ProgramOutcome RunProgram(const std::vector<std::string>& arguments) {
  return RunProgram(arguments, ProgramTimeLimit());
}

ProgramOutcome RunProgram(const std::vector<std::string>& arguments,
                          std::chrono::milliseconds time_limit) {
  // The program's name is read from arguments[0] below, so an empty list has to be turned away
  // first.
  if (arguments.empty()) {
    ProgramOutcome outcome;
    outcome.status = EINVAL;
    return outcome;
  }
  StartOptions options;
  options.search_path = true;
  // Its own process group, so that the time limit ends whatever it started as well.
  options.grouping = Grouping::kOwnGroup;
  options.output = OutputTo::kCapture;
  options.error = OutputTo::kCapture;
  options.capture_limit = kCaptureLimit;
  return OutcomeOf(
      RunToEnd(arguments[0], {arguments.begin() + 1, arguments.end()}, options, time_limit));
}

// `arguments` must hold at least the program's name, since the failure text reads arguments[0].
WallpaperResult RunSettingProgram(const char* backend, const std::vector<std::string>& arguments) {
  const ProgramOutcome outcome = RunProgram(arguments);
  if (!outcome.Succeeded()) return {false, backend, DescribeFailure(arguments[0], outcome)};
  return {true, backend, ""};
}

// The meaning of `status` follows `kind`: an errno value when the program did not start, otherwise
// its exit code or signal number. A timeout leaves it unset here.
ProgramOutcome OutcomeOf(const ProgramRun& run) {
  ProgramOutcome outcome;
  outcome.output = run.output;
  outcome.error = run.error;
  if (!run.Started()) {
    outcome.kind = run.start == StartResult::kNoSuchFile ? ProgramOutcome::Kind::kNotFound
                                                         : ProgramOutcome::Kind::kCannotStart;
    outcome.status = run.start_error;
  } else if (run.timed_out) {
    // Tested before the exit code and signal, so that a run stopped at the limit counts as a
    // timeout however its process ended.
    outcome.kind = ProgramOutcome::Kind::kTimedOut;
  } else if (run.end.exit_code) {
    outcome.kind = ProgramOutcome::Kind::kExited;
    outcome.status = *run.end.exit_code;
  } else if (run.end.signal) {
    outcome.kind = ProgramOutcome::Kind::kSignalled;
    outcome.status = *run.end.signal;
  } else {
    // Collected by someone else: how it ended is not known.
    outcome.kind = ProgramOutcome::Kind::kCannotStart;
    outcome.status = ECHILD;
  }
  return outcome;
}

// Gives an empty string for exit status 0. The two cases of a program that never ran return at
// once, without looking for output to quote.
std::string DescribeFailure(const std::string& program, const ProgramOutcome& outcome) {
  std::string text;
  switch (outcome.kind) {
    case ProgramOutcome::Kind::kExited:
      if (outcome.status == 0) return "";
      text = program + " exited with status " + std::to_string(outcome.status);
      break;
    case ProgramOutcome::Kind::kNotFound:
      return program + " was not found (is it installed and on PATH?)";
    case ProgramOutcome::Kind::kCannotStart:
      return program + " could not be started: " + std::strerror(outcome.status);
    case ProgramOutcome::Kind::kSignalled:
      text = program + " was ended by signal " + std::to_string(outcome.status);
      break;
    case ProgramOutcome::Kind::kTimedOut:
      text = program + " did not finish within " + ProgramTimeLimitText() + " and was stopped";
      break;
  }
  // Most programs explain a failure on standard error; some only on standard output.
  std::string error = Trimmed(outcome.error);
  if (error.empty()) error = Trimmed(outcome.output);
  if (!error.empty()) text += ": " + error;
  return text;
}

}  // namespace platform
