#pragma once

// The files that make the wallpaper change on its own: a systemd user timer with its
// service, and XDG autostart entries. Only their names and texts here; no Qt, no files
// written.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace schedule {

inline constexpr char kTimerName[] = "rndqvr-schedule.timer";
inline constexpr char kServiceName[] = "rndqvr-schedule.service";
inline constexpr char kAutostartName[] = "rndqvr-schedule.desktop";

// The words of rndqvr that the files start: one change as the schedule makes it, and the
// loop that changes the wallpaper every INTERVAL.
inline constexpr char kAutomaticWord[] = "--automatic";
inline constexpr char kEveryWord[] = "--every";

// $XDG_CONFIG_HOME/systemd/user/ and $XDG_CONFIG_HOME/autostart/ (~/.config/ without it).
std::string UnitFolder();
std::string AutostartFolder();

// Why `program` cannot be named in a unit or an entry, or none: it must be an absolute
// path of UTF-8 text without control characters and without %.
std::optional<std::string> UnfitProgramPath(const std::string& program);

// A systemd command line: each word in double quotes, with \ and " escaped and the
// specifier and variable signs doubled (%% and $$).
std::string SystemdCommandLine(const std::vector<std::string>& words);

// A desktop entry's Exec= value: a word that holds a blank or a sign that the
// specification reserves goes in double quotes, with " ` $ \ escaped; % is doubled;
// and the value's own escaping of \ comes on top.
std::string DesktopCommandLine(const std::vector<std::string>& words);

// The timer's calendar event for an interval that divides an hour or a day evenly (so
// that a change missed while the machine slept or was off is caught up); none for others.
std::optional<std::string> CalendarOf(std::chrono::seconds interval);

// The service: one change, `program --automatic`.
std::string ServiceText(const std::string& program);
// The timer: the service every `interval` (its calendar event, or counted from its start).
std::string TimerText(std::chrono::seconds interval);
// An autostart entry that starts `program` with `arguments` at login.
std::string AutostartText(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& name);

}  // namespace schedule
