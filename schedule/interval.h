#pragma once

// Interval words: a whole number and a unit, "90s", "15m", "1h", "1d", as the command line
// and the settings file take them. No Qt.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace schedule {

// The longest interval a word may give: a year.
inline constexpr std::chrono::seconds kLongestInterval{366LL * 24 * 60 * 60};

// The interval that `word` gives: decimal digits (leading zeros allowed) followed by one
// unit letter, s, m, h or d, in either case; from 1 second to kLongestInterval. None for
// anything else: no unit, two units, blanks, a sign, 0, or more than the longest.
std::optional<std::chrono::seconds> ParseInterval(std::string_view word);

// The shortest word for an interval: 5400 s is "90m", 3600 s "1h", 90 s "90s".
std::string IntervalWord(std::chrono::seconds interval);

// An interval as a person reads it: "15 minutes", "1 hour", "3 hours", "1 day", "90 seconds".
std::string IntervalPhrase(std::chrono::seconds interval);
// How often: "every 15 minutes", "every hour", "every 3 hours", "every day".
std::string EveryPhrase(std::chrono::seconds interval);

}  // namespace schedule
