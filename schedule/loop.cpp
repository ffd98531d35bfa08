/*
 * Starts a child process at a fixed interval while the session's display lasts, and lets another
 * process find and end that repetition. RunLoop opens the display, takes a lock named after it,
 * records its process id and start time, then waits in one poll for the display, a request to end
 * and the end of the running child. EndLoop works from the other side: a busy lock means that a
 * loop runs, the record says whom to signal, and the lock coming free says that it has ended. Both
 * sides must use the same display name, or they miss each other.
 */
#include "schedule/loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "schedule/display_watch.h"
#include "system/ascii.h"
#include "system/atomic_file.h"
#include "system/file_lock.h"
#include "system/folders.h"
#include "system/process.h"
#include "system/termination_requests.h"
#include "system/whole_file.h"

namespace schedule {
namespace {

using Clock = std::chrono::steady_clock;

// How long EndLoop waits for a loop to let go of its lock; a change under way is asked to
// end with it and ends its renderer first.
constexpr std::chrono::milliseconds kEndLimit{15000};

// How long a change that was asked to end has before it is killed: one ends its renderer
// and itself at once, but one held up by a display that stopped answering might not.
constexpr int kChangeEndLimitMs = 10000;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Takes the runtime folder only when it is an absolute path to an existing folder; a relative one
// would depend on where each process was started, and two loops would then not see each other's
// lock. The result ends in a slash in either case.
std::string LoopFolder() {
  const std::string runtime = Variable("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/' && IsFolder(runtime)) {
    return runtime.back() == '/' ? runtime : runtime + '/';
  }
  const std::string locks = platform::DataFolder() + "locks/";
  platform::MakeFolders(locks);
  return locks;
}

// The display's name as a file name: letters, digits and "._-" as they are, the rest %XX.
std::string FileNameOf(const std::string& display) {
  return platform::WithBytesPercentEscaped(display, [](unsigned char byte, std::size_t) {
    return platform::IsAsciiLetterOrDigit(static_cast<char>(byte)) || byte == '.' || byte == '_' ||
           byte == '-';
  });
}

// A process id alone may be given to another process later; together with the start time it names
// one process. The default, 0, means no usable record.
struct Record {
  pid_t pid = 0;
  std::string start;
};

// Reads back what RunLoop writes, "PID START" on one line. An id of 1 or less is refused because
// kill() gives 0 and negative ids the meaning of whole groups, and 1 is the init process; the
// upper bound keeps the cast from changing the number.
Record ReadRecord(const std::string& display) {
  const platform::WholeFile file = platform::ReadWholeFile(LoopRecordFile(display), 4096);
  if (file.status != platform::WholeFile::Status::kRead) return {};
  std::istringstream text(file.bytes);
  long long pid = 0;
  std::string start;
  if (!(text >> pid >> start) || pid <= 1 || pid > INT_MAX) return {};
  return {static_cast<pid_t>(pid), start};
}

void Complain(const std::string& line) {
  std::fprintf(stderr, "rndqvr: %s\n", line.c_str());
  std::fflush(stderr);
}

// Caps the wait at INT_MAX milliseconds, about 24.8 days, as poll takes an int. For a longer
// interval the loop wakes early, finds nothing due and waits again.
int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

}  // namespace

std::string SessionDisplayName() {
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  if (!wayland.empty()) return wayland;
  std::string display = Variable("DISPLAY");
  // ":0" and ":0.0" are one display: its screen number goes.
  const std::size_t colon = display.rfind(':');
  const std::size_t dot = display.rfind('.');
  // The dot counts only after the colon: "localhost:10.0" becomes "localhost:10", while the dots
  // of a host name before the colon stay.
  if (colon != std::string::npos && dot != std::string::npos && dot > colon) display.erase(dot);
  return display;
}

std::string LoopLockFile(const std::string& display) {
  return LoopFolder() + "rndqvr-every-" + FileNameOf(display) + ".lock";
}

std::string LoopRecordFile(const std::string& display) {
  return LoopFolder() + "rndqvr-every-" + FileNameOf(display) + ".pid";
}

bool EndLoop(const std::string& display) {
  if (display.empty()) return true;
  const std::string lock_file = LoopLockFile(display);
  platform::FileLock lock;
  if (lock.TryTake(lock_file) != platform::FileLock::Outcome::kBusy) return true;
  const Record record = ReadRecord(display);
  // Only the process that the record names, and only while it is that process.
  if (record.pid > 1 && platform::ProcessStartTime(record.pid) == record.start) {
    ::kill(record.pid, SIGTERM);
  }
  // Getting the lock is the proof that the loop has ended. The limit is longer than
  // kChangeEndLimitMs, so a loop that has to kill its change after 10 s can still let go in time.
  return lock.Take(lock_file, kEndLimit) == platform::FileLock::Outcome::kTaken;
}

int RunLoop(const LoopRequest& request) {
  DisplayWatch display;
  if (const std::string problem = display.Open(); !problem.empty()) {
    Complain("--every: " + problem);
    return 1;
  }
  const std::string name = SessionDisplayName();
  platform::FileLock lock;
  switch (lock.TryTake(LoopLockFile(name))) {
    case platform::FileLock::Outcome::kTaken:
      break;
    case platform::FileLock::Outcome::kBusy: {
      const Record record = ReadRecord(name);
      Complain("--every: the wallpaper already changes on its own on the display " + name +
               (record.pid > 1 ? " (process " + std::to_string(record.pid) + ")" : std::string()) +
               "; rndqvr --schedule off ends it");
      return 1;
    }
    case platform::FileLock::Outcome::kFailed:
      Complain("--every: " + lock.Failure());
      return 1;
  }
  const pid_t self = ::getpid();
  // Written only with the lock held, so a loop that is turned away cannot overwrite the record of
  // the one that runs.
  platform::ReplaceFileAtomically(
      LoopRecordFile(name), std::to_string(self) + ' ' + platform::ProcessStartTime(self) + '\n',
      platform::Durability::kWhenTheSystemFlushes, platform::Links::kReplaceLink);

  const int requests = platform::TerminationRequests();
  platform::ChildProcess change;
  bool changing = false;
  int exit_code = 0;
  Clock::time_point next = Clock::now();
  for (;;) {
    if (!changing && Clock::now() >= next) {
      // Counts on from the time that was due, not from now, so small delays do not add up. At an
      // interval of 60 s, a change that ends at 90 s is followed at once, and the next is due at
      // 120 s; one that ends at 150 s makes the next due time 150 s, so missed turns are dropped
      // and not caught up.
      next += request.interval;
      if (next < Clock::now()) next = Clock::now();
      platform::StartOptions options;
      // In a group of its own, the change can be ended by EndGroup with whatever it started,
      // without touching this loop.
      options.grouping = platform::Grouping::kOwnGroup;
      const platform::StartResult started =
          change.Start(request.program, request.arguments, options);
      changing = started == platform::StartResult::kStarted;
      if (!changing) Complain("--every: cannot start " + request.program);
    }
    pollfd watched[3] = {{display.Handle(), POLLIN, 0},
                         {requests, POLLIN, 0},
                         {changing ? change.EndHandle() : -1, POLLIN, 0}};
    // While a change runs there is no time limit, since a second one must not start beside it.
    // poll skips the entry with the handle -1 when none runs.
    const int ready = ::poll(watched, 3, changing ? -1 : MillisecondsUntil(next));
    if (ready < 0 && errno != EINTR) {
      Complain(std::string("--every: cannot wait: ") + std::strerror(errno));
      exit_code = 1;
      break;
    }
    // After a signal or a timeout there is no event to look at; the top of the loop decides
    // whether a change is due.
    if (ready <= 0) continue;
    if (watched[2].revents != 0 && !change.StillRunning()) changing = false;
    const bool asked_to_end = watched[1].revents != 0;
    if (asked_to_end) platform::AcknowledgeTerminationRequests();
    if (asked_to_end || (watched[0].revents != 0 && display.Gone())) break;
  }
  // The change is ended before the record and the lock go, so whoever waits in EndLoop does not go
  // on while an old change could still set a wallpaper.
  if (changing) {
    change.AskToEnd();
    if (!change.WaitForEnd(kChangeEndLimitMs)) {
      change.EndGroup();
      change.WaitForEnd(-1);
    }
  }
  ::unlink(LoopRecordFile(name).c_str());
  return exit_code;
}

}  // namespace schedule
