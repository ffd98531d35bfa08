#pragma once

// Puts a schedule choice in place for this user, and takes the one before away:
// - every INTERVAL, with a systemd user manager on the session bus: the timer and its
//   service in the unit folder, loaded, enabled and started over the manager's D-Bus
//   interface, which is also handed the session's variables that a change needs;
// - every INTERVAL without one: an autostart entry that starts `rndqvr --every INTERVAL`
//   at login, and that loop started now for this session;
// - at login: an autostart entry that starts `rndqvr --automatic`;
// - never: nothing; every file of an earlier choice is removed, its timer stopped and
//   disabled, its loop ended.
// A choice that cannot be put in place whole is taken away again, and says why.
#include <string>
#include <vector>

#include "schedule/choice.h"

namespace schedule {

// The session's variables that a change started by the service manager needs to reach
// the same desktop as the window: the displays, the desktop's names, the compositors'
// sockets, the session bus and the X authority.
const std::vector<std::string>& SessionVariables();

struct Installation {
  bool ok = true;
  // Why not, as one phrase; the schedule is then off.
  std::string error;
  // What is in place now, for a line or a dialog: "a systemd user timer (...)".
  std::string summary;
  // The files written, in the order written.
  std::vector<std::string> files;
};

// `program` is rndqvr's absolute path, which the files name.
Installation Install(const Choice& choice, const std::string& program);

}  // namespace schedule
