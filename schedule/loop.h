#pragma once

// `rndqvr --every INTERVAL`: a change of the wallpaper every INTERVAL, each made by a
// process of its own, for as long as the session's display is there. One loop runs for
// each user and display; its lock and its record (its process id and start time) let the
// next one, and the schedule's installer, find it. No Qt.
#include <chrono>
#include <string>
#include <vector>

namespace schedule {

// The session's display that a loop belongs to: $WAYLAND_DISPLAY, else $DISPLAY without
// its screen number (":0.0" is ":0"); empty in a session without one.
std::string SessionDisplayName();

// The loop's lock file and record for a display: in the session's runtime folder
// ($XDG_RUNTIME_DIR), else in the data folder's "locks/".
std::string LoopLockFile(const std::string& display);
std::string LoopRecordFile(const std::string& display);

// Asks the loop that runs for `display` to end, and waits until it has (a few seconds at
// most). True when none runs any more.
bool EndLoop(const std::string& display);

struct LoopRequest {
  std::chrono::seconds interval{0};
  // The program that makes each change, and its arguments: rndqvr --automatic.
  std::string program;
  std::vector<std::string> arguments;
};

// Runs the loop for the session's display: a change at once and then every interval,
// counted from the start of the one before (one that takes longer is followed at once).
// Returns the exit code: 0 once the display has gone away or the program was asked to
// end (a change under way is asked to end too, and waited for); 1 at once, with one line
// on standard error, when there is no display or another loop runs for it.
int RunLoop(const LoopRequest& request);

}  // namespace schedule
