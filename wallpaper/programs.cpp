// The desktops that are set through a program of their own: XFCE, LXQt, LXDE, sway, and the
// other wlroots compositors through a swaybg process.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "system/ascii.h"
#include "system/atomic_file.h"
#include "system/file_lock.h"
#include "system/process.h"
#include "system/whole_file.h"
#include "wallpaper/backends.h"
#include "wallpaper/run.h"

namespace platform {
namespace {

constexpr std::chrono::milliseconds kPcmanfmHandOver{2000};

WallpaperResult Run(const char* backend, const std::vector<std::string>& arguments) {
  const ProgramOutcome outcome = RunProgram(arguments);
  if (!outcome.Succeeded()) return {false, backend, DescribeFailure(arguments[0], outcome)};
  return {true, backend, ""};
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "/backdrop/screen0/monitor<name>/workspace<n>/last-image"
bool IsLastImageProperty(const std::string& property) {
  const std::string head = "/backdrop/screen0/monitor";
  const std::string tail = "/last-image";
  if (property.compare(0, head.size(), head) != 0 || !EndsWith(property, tail)) return false;
  const std::string middle =
      property.substr(head.size(), property.size() - head.size() - tail.size());
  const auto slash = middle.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string workspace = middle.substr(slash + 1);
  if (workspace.compare(0, 9, "workspace") != 0 || workspace.size() == 9) return false;
  return workspace.find_first_not_of("0123456789", 9) == std::string::npos;
}

// sway hands the path of an "output ... bg" command to its command parser and then to a
// shell-style word expansion that also runs command substitutions. A path is passed only if
// it has no character that either of them gives a meaning to.
bool SafeForSway(const std::string& path) {
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool safe =
        byte >= 0x80 || IsAsciiLetterOrDigit(c) || std::strchr("/._+-@%:=", c) != nullptr;
    if (!safe) return false;
  }
  return !path.empty() && path[0] == '/';
}

// Where the swaybg that we started is remembered (its process id and start time) and its
// messages go: the session's private runtime folder, which every Wayland session has (its
// display socket lives there). A shared folder such as /tmp would let others plant the
// files. Empty when the session has none.
std::string SwaybgStateFile(const std::string& suffix) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return "";
  return std::string(runtime) + "/rndqvr-swaybg-" + std::to_string(getuid()) + suffix;
}

// Small files of the system and of our own (a process's status line, swaybg's record and
// messages) are read whole, up to this many bytes.
constexpr std::size_t kSmallFileLimit = 64 * 1024;

std::string ReadSmallFile(const std::string& path) {
  WholeFile file = ReadWholeFile(path, kSmallFileLimit);
  return file.status == WholeFile::Status::kRead ? std::move(file.bytes) : std::string();
}

// The start time of a process in clock ticks since boot, or "" when it is gone; with the
// process id it names one process, even once the id is used again.
std::string StartTime(pid_t pid) {
  const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return "";
  std::istringstream fields(text.substr(close_paren + 1));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) return field;
  }
  return "";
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
  if (process <= 1 || StartTime(process) != previous.start) return;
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

// Why a picture given to `program` would not be shown: no desktop window of it on the
// display. Empty while one is shown.
std::string NoDesktopWindow(const std::string& display, const std::string& program) {
  if (DesktopWindowShown(display, program)) return "";
  return "no " + program + " desktop runs on the display " + display +
         " to show the wallpaper (it is started with: " + program + " --desktop)";
}

}  // namespace

WallpaperResult SetLxqtWallpaper(const std::string& picture_path) {
  // pcmanfm-qt only stores the setting and exits 0 when no desktop of it runs, so on X11
  // its desktop window must be there for the picture to be shown.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool x11_session =
      display != nullptr && display[0] != '\0' && (wayland == nullptr || wayland[0] == '\0');
  if (const std::string missing = x11_session ? NoDesktopWindow(display, "pcmanfm-qt") : "";
      !missing.empty()) {
    return {false, "lxqt", missing};
  }
  return Run("lxqt", {"pcmanfm-qt", "--set-wallpaper", picture_path, "--wallpaper-mode", "tile"});
}

WallpaperResult SetLxdeWallpaper(const std::string& picture_path) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    return {false, "lxde", "no X display for the pcmanfm desktop (DISPLAY is not set)"};
  }
  if (const std::string missing = NoDesktopWindow(display, "pcmanfm"); !missing.empty()) {
    return {false, "lxde", missing};
  }
  // A pcmanfm desktop of ours takes the picture at once. One that does not (it belongs to
  // another user, whose pcmanfm we cannot reach) would leave this pcmanfm running as the
  // desktop itself, so the wait is short.
  const auto limit = std::min(ProgramTimeLimit(), kPcmanfmHandOver);
  const ProgramOutcome outcome =
      RunProgram({"pcmanfm", "--set-wallpaper=" + picture_path, "--wallpaper-mode=tile"}, limit);
  if (outcome.kind == ProgramOutcome::Kind::kTimedOut) {
    return {false, "lxde",
            std::string("the pcmanfm desktop on the display ") + display +
                " did not take the wallpaper within " + DurationText(limit) +
                " (is it another user's?); pcmanfm was stopped"};
  }
  if (!outcome.Succeeded()) return {false, "lxde", DescribeFailure("pcmanfm", outcome)};
  return {true, "lxde", ""};
}

WallpaperResult SetSwayWallpaper(const std::string& picture_path) {
  if (!SafeForSway(picture_path)) {
    return {false, "sway",
            "the path " + picture_path +
                " holds characters that sway's command line would interpret; not passed to it"};
  }
  return Run("sway", {"swaymsg", "output", "*", "bg", picture_path, "tile"});
}

WallpaperResult SetXfceWallpaper(const std::string& picture_path,
                                 std::vector<std::string> monitor_names) {
  const ProgramOutcome listed =
      RunProgram({"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-l"});
  if (listed.kind == ProgramOutcome::Kind::kNotFound ||
      listed.kind == ProgramOutcome::Kind::kCannotStart) {
    return {false, "xfce", DescribeFailure("xfconf-query", listed)};
  }
  std::vector<std::string> properties;
  if (listed.Succeeded()) {
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
      if (IsLastImageProperty(line)) properties.push_back(line);
    }
  }
  // A desktop that has never shown a backdrop has no properties yet (and the listing fails):
  // they are created for the first workspace of the monitors we know of.
  if (properties.empty()) {
    if (monitor_names.empty()) {
      monitor_names.push_back("0");
      if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        for (const QScreen* screen : QGuiApplication::screens()) {
          monitor_names.push_back(screen->name().toStdString());
        }
      }
    }
    for (const std::string& name : monitor_names) {
      if (name.empty() || name.find('/') != std::string::npos) continue;
      properties.push_back("/backdrop/screen0/monitor" + name + "/workspace0/last-image");
    }
  }
  for (const std::string& property : properties) {
    const std::string style =
        property.substr(0, property.size() - std::strlen("last-image")) + "image-style";
    // The style first, so that the desktop draws the new picture tiled straight away.
    WallpaperResult result = Run(
        "xfce", {"xfconf-query", "-c", "xfce4-desktop", "-p", style, "-n", "-t", "int", "-s", "2"});
    if (result.ok) {
      result = Run("xfce", {"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t",
                            "string", "-s", picture_path});
    }
    if (!result.ok) return result;
  }
  return {true, "xfce", ""};
}

WallpaperResult SetSwaybgWallpaper(const std::string& picture_path) {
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
  run.start = swaybg.Start("swaybg", {"-m", "tile", "-i", picture_path}, options);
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
      state_file, std::to_string(swaybg.Id()) + ' ' + StartTime(swaybg.Id()) + '\n',
      Durability::kWhenTheSystemFlushes);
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
