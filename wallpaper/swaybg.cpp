// The other wlroots compositors: a swaybg process of our own draws the picture on every
// output, for as long as it runs.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "system/atomic_file.h"
#include "system/file_lock.h"
#include "system/process.h"
#include "system/whole_file.h"
#include "wallpaper/backends.h"
#include "wallpaper/run.h"

namespace platform {
namespace {

// Where the swaybg that we started is remembered (its process id and start time) and its
// messages go: the session's private runtime folder, which every Wayland session has (its
// display socket lives there). A shared folder such as /tmp would let others plant the
// files. Empty when the session has none.
std::string SwaybgStateFile(const std::string& suffix) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return "";
  return std::string(runtime) + "/rndqvr-swaybg-" + std::to_string(getuid()) + suffix;
}

// Small files of our own (swaybg's record and messages) are read whole, up to this many bytes.
constexpr std::size_t kSmallFileLimit = 64 * 1024;

std::string ReadSmallFile(const std::string& path) {
  WholeFile file = ReadWholeFile(path, kSmallFileLimit);
  return file.status == WholeFile::Status::kRead ? std::move(file.bytes) : std::string();
}

// How long swaybg has to show that it cannot draw, and an earlier one to end.
constexpr int kSwaybgSettleMs = 500;

// The swaybg that this process started last, while it runs. Never destroyed: it is
// meant to outlive us.
ChildProcess& OurSwaybg() {
  static ChildProcess* const started = new ChildProcess;
  return *started;
}

// A swaybg that we started: its process id and start time, as the state file keeps them.
struct StartedSwaybg {
  pid_t pid = 0;
  std::string start;
};

StartedSwaybg RecordedSwaybg(const std::string& state_file) {
  std::istringstream state(ReadSmallFile(state_file));
  long long pid = 0;
  std::string start;
  if (!(state >> pid >> start) || pid <= 1 || pid > INT_MAX) return {};
  return {static_cast<pid_t>(pid), start};
}

// Ends the swaybg that an earlier call started, if it is still that process.
void EndPreviousSwaybg(const StartedSwaybg& previous) {
  const pid_t process = previous.pid;
  if (process <= 1 || ProcessStartTime(process) != previous.start) return;
  ChildProcess& ours = OurSwaybg();
  if (ours.Id() == process) {
    // Our own child, collected once it has ended; its number is not signalled after.
    ours.AskToEnd();
    ours.WaitForEnd(kSwaybgSettleMs);
    return;
  }
  // One left by an earlier run belongs to init.
  kill(process, SIGTERM);
}

}  // namespace

WallpaperResult SetSwaybgWallpaper(const std::string& picture_path,
                                   const std::vector<MonitorPicture>& outputs) {
  const std::string state_file = SwaybgStateFile(".pid");
  const std::string log_file = SwaybgStateFile(".log");
  if (state_file.empty()) {
    return {false, "swaybg", "XDG_RUNTIME_DIR is not set: no Wayland session to draw on"};
  }
  // Runs that set the wallpaper at the same moment take turns, so that each ends only a
  // swaybg whose run is over, and none is left running unrecorded.
  FileLock turn;
  switch (turn.Take(SwaybgStateFile(".lock"), ProgramTimeLimit())) {
    case FileLock::Outcome::kTaken:
      break;
    case FileLock::Outcome::kBusy:
      return {false, "swaybg",
              "another run kept setting the wallpaper for " + ProgramTimeLimitText()};
    case FileLock::Outcome::kFailed:
      return {false, "swaybg", turn.Failure()};
  }

  StartOptions options;
  options.search_path = true;
  // A session of its own: it outlives this program, as a wallpaper must.
  options.grouping = Grouping::kOwnSession;
  options.output = OutputTo::kLogFile;
  options.error = OutputTo::kLogFile;
  options.log_file = log_file;
  ChildProcess swaybg;
  ProgramRun run;
  // The picture on every output, and each named output's own over it: swaybg takes the
  // options after "-o NAME" for that output alone.
  std::vector<std::string> arguments = {"-m", "tile", "-i", picture_path};
  for (const MonitorPicture& output : outputs) {
    arguments.insert(arguments.end(), {"-o", output.monitor, "-m", "tile", "-i", output.picture});
  }
  run.start = swaybg.Start("swaybg", arguments, options);
  run.start_error = swaybg.StartError();
  if (!run.Started()) return {false, "swaybg", DescribeFailure("swaybg", OutcomeOf(run))};

  // swaybg runs for as long as the wallpaper is shown; one that ends at once has failed
  // (no such compositor, a picture it cannot read).
  if (swaybg.WaitForEnd(kSwaybgSettleMs)) {
    run.end = swaybg.End();
    run.error = ReadSmallFile(log_file);
    const ProgramOutcome outcome = OutcomeOf(run);
    std::string reason = DescribeFailure("swaybg", outcome);
    if (reason.empty()) {  // it ended with status 0, and no picture is shown
      reason = "swaybg ended at once";
      if (!outcome.error.empty()) reason += ": " + outcome.error;
    }
    return {false, "swaybg", reason};
  }

  // The new one is recorded before the one before it is ended: when it cannot be, the next
  // run could not end it, so it goes and the one before it stays on show.
  const StartedSwaybg previous = RecordedSwaybg(state_file);
  const ReplaceResult recorded = ReplaceFileAtomically(
      state_file, std::to_string(swaybg.Id()) + ' ' + ProcessStartTime(swaybg.Id()) + '\n',
      Durability::kWhenTheSystemFlushes, Links::kReplaceLink);
  if (!recorded.ok) {
    swaybg.AskToEnd();
    swaybg.WaitForEnd(kSwaybgSettleMs);
    return {false, "swaybg",
            "cannot record the swaybg process in " + state_file + ": " + recorded.reason};
  }
  EndPreviousSwaybg(previous);
  OurSwaybg() = std::move(swaybg);
  return {true, "swaybg", ""};
}

}  // namespace platform
