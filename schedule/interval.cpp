/*
 * Converts between interval words and seconds, and between seconds and English phrases, with one
 * table of units behind both directions. ParseInterval looks a unit up by its letter; the other
 * functions pick the largest unit that divides the interval without a remainder, so a word made by
 * IntervalWord from an interval in range reads back as the same interval.
 */
#include "schedule/interval.h"

#include "system/ascii.h"

namespace schedule {
namespace {

struct Unit {
  char letter;
  long long seconds;
  const char* singular;
  const char* plural;
};

// Largest first, so that IntervalWord finds the shortest word.
constexpr Unit kUnits[] = {
    {'d', 24 * 60 * 60, "day", "days"},
    {'h', 60 * 60, "hour", "hours"},
    {'m', 60, "minute", "minutes"},
    {'s', 1, "second", "seconds"},
};

// 5400 s leaves a remainder as days and as hours (1800) but none as minutes, so it becomes 90
// minutes. One second divides any whole number, so the search always finds a unit.
const Unit* LargestUnitOf(long long seconds) {
  for (const Unit& unit : kUnits) {
    if (seconds % unit.seconds == 0) return &unit;
  }
  return &kUnits[3];
}

}  // namespace

std::optional<std::chrono::seconds> ParseInterval(std::string_view word) {
  // A word needs at least one digit and a letter; this also keeps back() off an empty word.
  if (word.size() < 2) return std::nullopt;
  const char letter = platform::AsciiLower(word.back());
  const Unit* unit = nullptr;
  for (const Unit& candidate : kUnits) {
    if (candidate.letter == letter) unit = &candidate;
  }
  if (unit == nullptr) return std::nullopt;
  std::string_view digits = word.substr(0, word.size() - 1);
  for (const char c : digits) {
    if (!platform::IsAsciiDigit(c)) return std::nullopt;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Longer numbers are past the longest interval in any unit, and would overflow.
  if (digits.size() > 8) return std::nullopt;
  // At most eight digits are left, so the product stays below 99,999,999 * 86,400, about 8.6e12,
  // far inside a long long.
  long long count = 0;
  for (const char c : digits) count = count * 10 + (c - '0');
  const long long seconds = count * unit->seconds;
  // The limit is in seconds whatever the unit: 8784h is 31,622,400 s, exactly the longest, and
  // 8785h is refused.
  if (seconds < 1 || seconds > kLongestInterval.count()) return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::string IntervalWord(std::chrono::seconds interval) {
  const long long seconds = interval.count();
  const Unit* unit = LargestUnitOf(seconds);
  return std::to_string(seconds / unit->seconds) + unit->letter;
}

std::string IntervalPhrase(std::chrono::seconds interval) {
  const long long seconds = interval.count();
  const Unit* unit = LargestUnitOf(seconds);
  const long long count = seconds / unit->seconds;
  return std::to_string(count) + ' ' + (count == 1 ? unit->singular : unit->plural);
}

std::string EveryPhrase(std::chrono::seconds interval) {
  const Unit* unit = LargestUnitOf(interval.count());
  // Exactly one unit drops its number: 3600 s is "every hour", while 7200 s goes on to "every 2
  // hours".
  if (interval.count() == unit->seconds) return std::string("every ") + unit->singular;
  return "every " + IntervalPhrase(interval);
}

}  // namespace schedule
