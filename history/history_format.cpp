/*
 * Turns history entries and favourites into lines of text and back. Reading narrows step by step:
 * ForEachLine cuts the text into lines, Fields cuts a line into views, and ParseSeed and ParseTime
 * check them. An empty optional from either parser makes ParseEntry or ParseFavourite refuse the
 * line, which ends as one count in damaged_lines; a bad monitor list costs only the list. Writing
 * goes the other way through FormatTime. Dates are worked out by arithmetic here, and the
 * functions share constants but no changing state, so they need no order of calls.
 */
#include "history/history_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "monitors/monitor.h"
#include "system/ascii.h"

namespace history {
namespace {

// Leap seconds are not counted, so every day has the same length and a plain division splits a
// time into day and time of day.
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // The year is taken to begin in March, which puts the leap day at its very end, where it shifts
  // no other month. 1970-01-01 becomes day 306 of year 1969.
  year -= month <= 2 ? 1 : 0;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Integer division rounds
  // towards zero, so 399 is taken off a negative year to round down instead.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // (153 * m + 2) / 5 gives the days before month m, with March as 0: 0, 31, 61, 92 and so on.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the sum is 4 *
  // 146097 + 135080 = 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Civil CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out so that dividing by 365 gives the year. The last term matters only on
  // the era's last day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Reverses the month formula of DaysFromCivil. February 29 is day 365 of its March-based year:
  // (5 * 365 + 2) / 153 = 11, which is February, and 365 - 337 + 1 = 29.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The last second that a four-digit year can express; a later one would break the fixed
// 20-character form that ParseTime insists on.
constexpr std::int64_t kLatestTime =
    DaysFromCivil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

// The month must be 1 to 12, as it indexes the table; ParseTime checks that before it calls.
unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The value of `count` digits at `text[at]`, or -1 when one of them is no digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  // The caller makes sure that the digits lie within the text. It asks for at most five, so the
  // value cannot overflow, and -1 falls below the lower bound that each caller checks.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!platform::IsAsciiDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The blank-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line) {
  // The fields are views into the line, so they hold only as long as its characters do.
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t begin = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > begin) fields.push_back(line.substr(begin, at - begin));
  }
  return fields;
}

std::optional<std::uint16_t> ParseSeed(std::string_view text) {
  // The length is checked before the digits are added up. Leading zeros pass within the five
  // characters: "00012" is seed 12.
  if (text.empty() || text.size() > 5) return std::nullopt;
  const int value = Digits(text, 0, text.size());
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Calls `take` with each line of the text, its line end (LF, or CR LF) removed, and counts
// the lines that `take` refuses. Empty lines are neither taken nor damaged.
template <class Take>
std::size_t ForEachLine(std::string_view text, Take take) {
  std::size_t damaged = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF is still taken. It needs its own case, since npos + 1 wraps to 0 and
    // the loop would never move on.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested after the CR is gone, so that a bare CR LF counts as empty too. A line of blanks
    // alone still goes to `take`.
    if (line.empty()) continue;
    if (!take(line)) ++damaged;
  }
  return damaged;
}

constexpr char kMonitorsField[] = "monitors=";

// The names of "NAME,NAME,...". A list that MonitorWord cannot have written is no list:
// the entry then counts for every monitor, as an older version reads it.
std::vector<std::string> ParseMonitors(std::string_view list) {
  std::vector<std::string> names;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::optional<std::string> name = monitors::NameOfMonitorWord(list.substr(0, comma));
    // One bad word discards the names already read: a partial list would pair the entry with too
    // few monitors.
    if (!name) return {};
    names.push_back(*name);
    if (comma == std::string_view::npos) return names;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string FormatTime(std::int64_t time) {
  // Clamping comes first, so that the division and remainder below never see a negative time.
  time = std::clamp<std::int64_t>(time, 0, kLatestTime);
  const Civil date = CivilFromDays(time / kSecondsPerDay);
  // For example, 26771 seconds into the day are 7 hours, 26 minutes and 11 seconds.
  const std::int64_t seconds = time % kSecondsPerDay;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year),
                date.month, date.day, static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

std::optional<std::int64_t> ParseTime(std::string_view text) {
  // The length is tested first, because the indexing after it relies on all 20 characters being
  // there.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  if (year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  // Must follow the month check above. It refuses February 29 outside leap years, which the day
  // arithmetic would silently turn into March 1.
  if (static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month))) {
    return std::nullopt;
  }
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
             kSecondsPerDay +
         hour * 3600 + minute * 60 + second;
}

std::string FormatEntry(const Entry& entry) {
  // `failed` outranks `wallpaper`, and the word chosen is always one of the three that ParseEntry
  // accepts.
  const char* kind = entry.failed ? "failed" : entry.wallpaper ? "wallpaper" : "preview";
  std::string line = std::to_string(entry.seed) + ' ' + FormatTime(entry.time) + ' ' + kind +
                     (entry.automatic ? " automatic" : "");
  // An empty list writes no field at all, which reads back as every monitor. MonitorWord escapes
  // commas and blanks within a name, so neither can be taken for a separator.
  for (std::size_t i = 0; i < entry.monitors.size(); ++i) {
    line += i == 0 ? std::string(" ") + kMonitorsField : std::string(",");
    line += monitors::MonitorWord(entry.monitors[i]);
  }
  return line;
}

std::optional<Entry> ParseEntry(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 3) return std::nullopt;
  const std::optional<std::uint16_t> seed = ParseSeed(fields[0]);
  const std::optional<std::int64_t> time = ParseTime(fields[1]);
  const std::string_view kind = fields[2];
  // The kind must match in full and in case, which is how a line cut off within that word is
  // noticed.
  if (!seed || !time || (kind != "wallpaper" && kind != "preview" && kind != "failed")) {
    return std::nullopt;
  }
  Entry entry{*seed, *time, kind == "wallpaper"};
  entry.failed = kind == "failed";
  // The mark counts only directly after the kind, where FormatEntry puts it; the monitors field
  // may follow at any distance, and the first one found is used.
  entry.automatic = fields.size() > 3 && fields[3] == "automatic";
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (fields[i].substr(0, std::strlen(kMonitorsField)) != kMonitorsField) continue;
    entry.monitors = ParseMonitors(fields[i].substr(std::strlen(kMonitorsField)));
    break;
  }
  return entry;
}

std::string FormatFavourite(const Favourite& favourite) {
  return std::to_string(favourite.seed) + ' ' + FormatTime(favourite.time);
}

std::optional<Favourite> ParseFavourite(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 2) return std::nullopt;
  const std::optional<std::uint16_t> seed = ParseSeed(fields[0]);
  const std::optional<std::int64_t> time = ParseTime(fields[1]);
  if (!seed || !time) return std::nullopt;
  return Favourite{*seed, *time};
}

ParsedHistory ParseHistory(std::string_view text) {
  ParsedHistory parsed;
  parsed.damaged_lines = ForEachLine(text, [&parsed](std::string_view line) {
    const std::optional<Entry> entry = ParseEntry(line);
    if (entry) parsed.entries.push_back(*entry);
    return entry.has_value();
  });
  // Entries stand oldest first, so the surplus goes from the front: of 10005 entries the first 5
  // are dropped. They do not count as damaged.
  if (parsed.entries.size() > kMaxHistoryEntries) {
    parsed.entries.erase(parsed.entries.begin(),
                         parsed.entries.end() - static_cast<std::ptrdiff_t>(kMaxHistoryEntries));
  }
  return parsed;
}

ParsedFavourites ParseFavourites(std::string_view text) {
  ParsedFavourites parsed;
  std::unordered_set<std::uint16_t> seen;
  parsed.damaged_lines = ForEachLine(text, [&](std::string_view line) {
    const std::optional<Favourite> favourite = ParseFavourite(line);
    // A repeated seed keeps its first line and time. The repeat is dropped but still reported as
    // sound, so it does not raise damaged_lines.
    if (favourite && seen.insert(favourite->seed).second) parsed.favourites.push_back(*favourite);
    return favourite.has_value();
  });
  return parsed;
}

// Writes every entry it is given; the limit of kMaxHistoryEntries is applied on reading.
std::string FormatHistory(const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& entry : entries) text += FormatEntry(entry) + '\n';
  return text;
}

std::string FormatFavourites(const std::vector<Favourite>& favourites) {
  std::string text;
  for (const Favourite& favourite : favourites) text += FormatFavourite(favourite) + '\n';
  return text;
}

}  // namespace history
