/*
 * Builds the text of a systemd service, its timer and an autostart entry from a program path and
 * an interval; it writes no file itself. The two formats quote a command differently, so each has
 * its own function for it. A path should pass UnfitProgramPath first, because the quoting leaves
 * control characters as they are and a newline would break the line. TimerText asks CalendarOf for
 * times of the clock and falls back on elapsed time where there are none.
 */
#include "schedule/units.h"

#include <cstdint>

#include "schedule/interval.h"
#include "system/folders.h"

namespace schedule {
namespace {

// Lines with # are comments in unit files and in desktop entries alike, so one text can head all
// three.
constexpr char kWrittenBy[] =
    "# Written by rndqvr for its wallpaper schedule (Wallpaper settings, or rndqvr --schedule);\n"
    "# rndqvr --schedule off removes it.\n";

// Whether `text` is UTF-8 throughout: no stray continuation byte, no cut sequence, no
// overlong form, surrogate or code point past U+10FFFF.
bool IsUtf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Indexed by the sequence's length: the smallest code point that needs that many bytes. C0 AF
    // decodes to 0x2F, below 0x80, and is refused as overlong; ED A0 80 gives 0xD800, a surrogate.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

// Applies two layers of escaping, in the reverse of the order in which a reader undoes them: first
// the quoting of the Exec line, then that of string values. The word a$b becomes "a\$b" and then
// "a\\$b", with the quotes. An empty word needs its quotes too, or it would vanish from the
// command.
std::string DesktopWord(const std::string& word) {
  static constexpr char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  const bool quoted = word.empty() || word.find_first_of(kReserved) != std::string::npos;
  std::string value;
  if (quoted) value += '"';
  for (const char c : word) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) value += '\\';
    if (c == '%') value += '%';
    value += c;
  }
  if (quoted) value += '"';
  // The entry's string values escape a backslash in turn.
  std::string escaped;
  for (const char c : value) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// systemd refuses to start a program whose path holds a quote or a backslash; such a
// path is handed to env, which starts it as it stands.
std::vector<std::string> ServiceCommand(const std::string& program) {
  if (program.find_first_of("'\"\\") == std::string::npos) return {program, kAutomaticWord};
  return {"/usr/bin/env", program, kAutomaticWord};
}

}  // namespace

std::string UnitFolder() { return platform::ConfigFolder() + "systemd/user/"; }
std::string AutostartFolder() { return platform::ConfigFolder() + "autostart/"; }

// Gives the reason why a path cannot be used, or nothing when it can. The same rules hold for unit
// files and autostart entries, so whether a path is accepted does not depend on which of them is
// written.
std::optional<std::string> UnfitProgramPath(const std::string& program) {
  if (program.empty() || program.front() != '/') {
    return "the program's path is not absolute: " + program;
  }
  for (const char c : program) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "the program's path holds a control character";
  }
  if (!IsUtf8(program)) return "the program's path is not UTF-8 text";
  // An autostart entry names it as %%, and the desktops' reader then looks for a program
  // of that name.
  if (program.find('%') != std::string::npos) return "the program's path holds a %";
  return std::nullopt;
}

// Quotes every word, needed or not, so blanks need no case of their own. The words /o/$a and $a%
// come out as "/o/$a" "$$a%%": the dollar is doubled in the second alone.
std::string SystemdCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    line += '"';
    for (const char c : words[i]) {
      if (c == '\\' || c == '"') line += '\\';
      // Specifiers are resolved in every word, variables only in the arguments.
      if (c == '%' || (c == '$' && i > 0)) line += c;
      line += c;
    }
    line += '"';
  }
  return line;
}

std::string DesktopCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += DesktopWord(word);
  }
  return line;
}

// Gives a calendar expression only where the steps fit evenly into an hour or a day. 15 minutes
// gives "*-*-* *:00/15:00" and 6 hours "*-*-* 00/6:00:00". 7 minutes gives none: the steps begin
// again at each full hour, so the run at minute 56 would be followed by one just 4 minutes later.
// 90 minutes, 5 hours and 2 days have none for the same reason.
std::optional<std::string> CalendarOf(std::chrono::seconds interval) {
  const long long seconds = interval.count();
  // Turning away 0 here also keeps the divisions below from dividing by zero.
  if (seconds <= 0 || seconds % 60 != 0) return std::nullopt;
  const long long minutes = seconds / 60;
  if (minutes < 60 && 60 % minutes == 0) {
    return "*-*-* *:00/" + std::to_string(minutes) + ":00";
  }
  if (minutes == 60) return "*-*-* *:00:00";
  if (minutes % 60 != 0) return std::nullopt;
  const long long hours = minutes / 60;
  if (hours < 24 && 24 % hours == 0) return "*-*-* 00/" + std::to_string(hours) + ":00:00";
  if (hours == 24) return "*-*-* 00:00:00";
  return std::nullopt;
}

// As a oneshot service it counts as starting until the program exits, so a timer that comes due
// meanwhile does not start a second change beside it. After= sets an order only; it does not start
// the graphical session.
std::string ServiceText(const std::string& program) {
  return std::string(kWrittenBy) +
         "[Unit]\n"
         "Description=Dapplex: a new desktop wallpaper\n"
         "After=graphical-session.target\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=" +
         SystemdCommandLine(ServiceCommand(program)) + "\n";
}

std::string TimerText(std::chrono::seconds interval) {
  std::string text = std::string(kWrittenBy) +
                     "[Unit]\n"
                     "Description=Dapplex: a new desktop wallpaper " +
                     EveryPhrase(interval) +
                     "\n"
                     "\n"
                     "[Timer]\n";
  if (const std::optional<std::string> calendar = CalendarOf(interval)) {
    text += "OnCalendar=" + *calendar + "\n";
  } else {
    const std::string word = std::to_string(interval.count()) + "s";
    // Both lines are needed: the first times the first change from the timer's start, the second
    // each later one from the change before. 90 minutes gives 5400s in both.
    text += "OnActiveSec=" + word + "\nOnUnitActiveSec=" + word + "\n";
  }
  // A change missed while the machine was off or asleep comes once it is back.
  text += "Persistent=true\n";
  // By default systemd may delay a timer by up to a minute to group wake-ups, which would be as
  // long as the shortest calendar interval.
  text += "AccuracySec=1s\n";
  text += "Unit=" + std::string(kServiceName) + "\n";
  text +=
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n";
  return text;
}

// Each argument is quoted as a word of its own, so one with a blank stays one argument. `name`
// goes in as it stands and therefore has to be a single line without backslashes.
std::string AutostartText(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& name) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return std::string(kWrittenBy) +
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         name +
         "\n"
         "Comment=Set a new random texture as the desktop wallpaper\n"
         "Exec=" +
         DesktopCommandLine(words) +
         "\n"
         "Icon=rndqvr\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace schedule
