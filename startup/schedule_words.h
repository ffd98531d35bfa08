#pragma once

// The command line's words of the schedule, each the first argument:
//   rndqvr --schedule WHEN [new|favourite]   puts the schedule in place (never or off,
//                                            login, or an interval such as 30m, 1h, 1d)
//   rndqvr --every INTERVAL                  changes the wallpaper every INTERVAL for as
//                                            long as the display is there
//   rndqvr --automatic                       one change as the schedule makes it
// None of them shows a window or a box: a problem is a line on standard error.
#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr char kScheduleWord[] = "--schedule";

// The exit code of the word that `words` (the split arguments) start with; none when they
// start with no word of the schedule.
std::optional<int> RunScheduleWord(int argc, char** argv, const std::vector<std::string>& words);

}  // namespace app
