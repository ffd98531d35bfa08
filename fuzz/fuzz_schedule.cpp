// The schedule's words from outside: an interval word (the command line's --every and the
// settings' Change=), checked against a plain model of the rule; and the settings'
// Change= and With= values, which must read without fault and name a choice that stores
// and reads back as itself. The input is the Change= value, a NUL byte, the With= value.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>

#include "fuzz/fuzz_check.h"
#include "schedule/choice.h"
#include "schedule/interval.h"

namespace {

// Seconds of digits and one unit letter, or 0; huge numbers stay huge.
long long ModelSeconds(const std::string& word) {
  if (word.size() < 2) return 0;
  long long unit = 0;
  switch (word.back()) {
    case 's':
    case 'S':
      unit = 1;
      break;
    case 'm':
    case 'M':
      unit = 60;
      break;
    case 'h':
    case 'H':
      unit = 3600;
      break;
    case 'd':
    case 'D':
      unit = 86400;
      break;
    default:
      return 0;
  }
  long long count = 0;
  for (std::size_t i = 0; i + 1 < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return 0;
    count = std::min(count * 10 + (word[i] - '0'), 1LL << 40);
  }
  return count * unit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string change = input.substr(0, split);
  const std::string with = split == std::string::npos ? "" : input.substr(split + 1);

  const std::optional<std::chrono::seconds> interval = schedule::ParseInterval(change);
  const long long model = ModelSeconds(change);
  const bool in_range = model >= 1 && model <= schedule::kLongestInterval.count();
  FUZZ_CHECK(interval.has_value() == in_range);
  if (interval) {
    FUZZ_CHECK(interval->count() == model);
    FUZZ_CHECK(schedule::ParseInterval(schedule::IntervalWord(*interval)) == interval);
  }

  const schedule::StoredChoice stored = schedule::ChoiceFromValues(change, with);
  const schedule::Choice& choice = stored.choice;
  if (choice.when == schedule::When::kEvery) {
    FUZZ_CHECK(choice.interval.count() >= 60 && choice.interval.count() % 60 == 0);
  }
  // What the choice stores reads back as it, with no warning.
  const schedule::StoredChoice again = schedule::ChoiceFromValues(
      schedule::ChangeWordOf(choice), schedule::SourceWordOf(choice.source));
  FUZZ_CHECK(again.choice == choice && again.warnings.empty());
  // Each warning is one line of printable text, whatever the values hold.
  for (const std::string& warning : stored.warnings) {
    for (const char c : warning) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  }
  return 0;
}
