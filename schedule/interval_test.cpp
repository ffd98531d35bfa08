/*
 * Checks the interval words in both directions with tables: which words are read and which
 * refused, and which word and phrase an interval gets.
 */
#include "schedule/interval.h"

#include <gtest/gtest.h>

namespace schedule {
namespace {

TEST(Interval, WordsGiveTheirSecondsAndOthersNone) {
  struct Case {
    const char* word;
    long long seconds;  // 0: refused
  };
  // "366d" and "8784h" are the same longest interval in two units, and "367d" and "8785h" are the
  // first values past it. The number of twenty digits would overflow if it were multiplied out
  // before its length was checked.
  const Case cases[] = {
      {"90s", 90},
      {"15m", 900},
      {"1h", 3600},
      {"1d", 86400},
      {"2S", 2},
      {"0015M", 900},
      {"366d", 366LL * 86400},
      {"8784h", 366LL * 86400},
      {"0s", 0},
      {"367d", 0},
      {"8785h", 0},
      {"99999999999999999999s", 0},
      {"15", 0},
      {"m", 0},
      {"", 0},
      {"15mm", 0},
      {"1h30m", 0},
      {" 15m", 0},
      {"15m ", 0},
      {"+15m", 0},
      {"-1m", 0},
      {"1.5h", 0},
      {"15w", 0},
      {"0x10s", 0},
  };
  for (const Case& c : cases) {
    const std::optional<std::chrono::seconds> interval = ParseInterval(c.word);
    if (c.seconds == 0) {
      EXPECT_FALSE(interval) << c.word;
    } else {
      ASSERT_TRUE(interval) << c.word;
      EXPECT_EQ(interval->count(), c.seconds) << c.word;
    }
  }
  // The length is given because a view made from the bare literal would end at the NUL and test
  // the word "1" instead.
  EXPECT_FALSE(ParseInterval(std::string_view("1\0m", 3)));
}

TEST(Interval, EachIntervalHasItsShortestWordAndPhrase) {
  struct Case {
    long long seconds;
    const char* word;
    const char* phrase;
  };
  // 90000 s is more than a day but no whole number of days, so it stays in hours, as "25h".
  const Case cases[] = {
      {1, "1s", "1 second"},  {90, "90s", "90 seconds"},   {300, "5m", "5 minutes"},
      {3600, "1h", "1 hour"}, {5400, "90m", "90 minutes"}, {10800, "3h", "3 hours"},
      {86400, "1d", "1 day"}, {90000, "25h", "25 hours"},  {172800, "2d", "2 days"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntervalWord(std::chrono::seconds(c.seconds)), c.word);
    EXPECT_EQ(IntervalPhrase(std::chrono::seconds(c.seconds)), c.phrase);
    // Each word must also lead back to the interval that it was made from.
    EXPECT_EQ(ParseInterval(c.word), std::chrono::seconds(c.seconds));
  }
  EXPECT_EQ(EveryPhrase(std::chrono::hours(1)), "every hour");
  EXPECT_EQ(EveryPhrase(std::chrono::hours(24)), "every day");
  EXPECT_EQ(EveryPhrase(std::chrono::minutes(15)), "every 15 minutes");
  EXPECT_EQ(EveryPhrase(std::chrono::hours(3)), "every 3 hours");
}

}  // namespace
}  // namespace schedule
