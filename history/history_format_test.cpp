/*
 * Checks that records survive the trip to text and back, and that bad lines cost nothing but
 * themselves. The tests mostly go through ParseHistory and ParseFavourites, so that line
 * splitting, field checks and the damage count are exercised together, and they compare whole
 * records with operator==. Exact strings are checked as well, since a round trip alone would miss
 * a format that changed in writer and reader alike. Each test builds its own text in memory and
 * needs neither files nor an order of running.
 */
#include "history/history_format.h"

#include <gtest/gtest.h>

#include <ctime>

namespace history {
namespace {

constexpr std::int64_t kChristmas = 1798183571;  // 2026-12-25T07:26:11Z
constexpr std::int64_t kLatest = 253402300799;   // 9999-12-31T23:59:59Z

TEST(HistoryFormat, EntriesAndFavouritesReadBackAsWritten) {
  // The times sit on edges: the first and last that can be written, a leap day, and 4107542399,
  // the last second of February 2100, which has no 29th. They are not in order of time, so the
  // comparison also shows that reading does not sort.
  const std::vector<Entry> entries = {
      {1, 0, false},
      {65535, kLatest, true},
      {12345, kChristmas, true},
      {7, 951782400, false},  // 2000-02-29, a leap day
      {32767, 4107542399, false},
      {9, kChristmas, true, true},
      {10, kChristmas, false, true},
      {11, kChristmas, false, true, true},
  };
  const ParsedHistory parsed = ParseHistory(FormatHistory(entries));
  EXPECT_EQ(parsed.entries, entries);
  EXPECT_EQ(parsed.damaged_lines, 0u);
  EXPECT_EQ(FormatEntry(entries[2]), "12345 2026-12-25T07:26:11Z wallpaper");
  EXPECT_EQ(FormatEntry(entries[0]), "1 1970-01-01T00:00:00Z preview");
  // The schedule's changes: the mark, and a change that made no picture.
  EXPECT_EQ(FormatEntry(entries[5]), "9 2026-12-25T07:26:11Z wallpaper automatic");
  EXPECT_EQ(FormatEntry(entries[6]), "10 2026-12-25T07:26:11Z preview automatic");
  EXPECT_EQ(FormatEntry(entries[7]), "11 2026-12-25T07:26:11Z failed automatic");
  EXPECT_EQ(FormatTime(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(FormatTime(kLatest), "9999-12-31T23:59:59Z");

  // The times run out of order here too: favourites keep the order of their lines.
  const std::vector<Favourite> favourites = {{5, kChristmas}, {65535, 0}, {1, kLatest}};
  EXPECT_EQ(ParseFavourites(FormatFavourites(favourites)).favourites, favourites);
  EXPECT_EQ(FormatFavourite(favourites[0]), "5 2026-12-25T07:26:11Z");
}

TEST(HistoryFormat, TheTwentyNinthOfFebruaryReadsBackInLeapYearsOnly) {
  // Every fourth year is a leap year, but of the century years only every fourth one.
  const struct {
    int year;
    bool leap;
  } years[] = {{2024, true},  {2028, true},  {2023, false}, {2000, true},
               {2100, false}, {2200, false}, {2400, true},  {9996, true}};
  for (const auto& y : years) {
    SCOPED_TRACE(y.year);
    const std::string day = std::to_string(y.year) + "-02-29T12:00:00Z";
    const std::optional<std::int64_t> time = ParseTime(day);
    // This has to be an ASSERT, because the leap-year branch below dereferences the optional.
    ASSERT_EQ(time.has_value(), y.leap);
    // timegm gives the expected time independently of the date arithmetic under test. Its years
    // count from 1900 and its months from 0, so month 1 is February and 2 is March.
    std::tm date{};
    date.tm_year = y.year - 1900;
    date.tm_mon = y.leap ? 1 : 2;
    // A common year has no February 29 to convert, so the reference is then March 1 itself; in a
    // leap year March 1 is 86400 seconds later.
    date.tm_mday = y.leap ? 29 : 1;
    date.tm_hour = 12;
    const std::int64_t expected = timegm(&date);
    if (y.leap) {
      EXPECT_EQ(*time, expected);
      EXPECT_EQ(FormatTime(*time), day);
    }
    // The day after is the first of March either way.
    const std::string march = std::to_string(y.year) + "-03-01T12:00:00Z";
    EXPECT_EQ(FormatTime(y.leap ? expected + 86400 : expected), march);
    // An empty optional never equals a number, so this also fails if the date is refused.
    EXPECT_EQ(ParseTime(march), y.leap ? expected + 86400 : expected);
    // That day's entries are sound.
    EXPECT_EQ(ParseHistory("3 " + day + " wallpaper\n").entries.size(), y.leap ? 1u : 0u);
    EXPECT_EQ(ParseFavourites("3 " + day + "\n").favourites.size(), y.leap ? 1u : 0u);
  }
}

TEST(HistoryFormat, AWallpaperOfATextureForEachMonitorNamesThemAndOlderLinesStillRead) {
  // The last name holds a comma and a blank, the two characters that would otherwise split the
  // list or the line.
  const Entry each{300, kChristmas, true, false, false, {"DP-1", "HDMI-A-1", "odd, name"}};
  EXPECT_EQ(FormatEntry(each),
            "300 2026-12-25T07:26:11Z wallpaper monitors=DP-1,HDMI-A-1,odd%2C%20name");
  EXPECT_EQ(ParseEntry(FormatEntry(each)), each);
  // A list of one empty name differs from an empty list, which means every monitor. It must
  // therefore be written as something other than a bare "monitors=", which is refused below.
  const Entry one{7, kChristmas, true, false, false, {""}};
  EXPECT_EQ(ParseEntry(FormatEntry(one)), one);
  // Fields of another version around it are passed over.
  EXPECT_EQ(ParseEntry("300 2026-12-25T07:26:11Z wallpaper later monitors=DP-1,HDMI-A-1 x=1"),
            (Entry{300, kChristmas, true, false, false, {"DP-1", "HDMI-A-1"}}));
  // A list that no version writes makes the line one for every monitor, as before.
  for (const char* bad : {"monitors=", "monitors=DP-1,", "monitors=a%2", "monitors=a%41"}) {
    const std::string line = std::string("300 2026-12-25T07:26:11Z wallpaper ") + bad;
    // Only the list is lost: the seed, time and kind still make a sound entry. This covers an
    // empty list, a trailing comma, an escape cut short, and an escape for a letter that needs
    // none.
    EXPECT_EQ(ParseEntry(line), (Entry{300, kChristmas, true, false, false, {}})) << line;
  }
}

TEST(HistoryFormat, DamagedLinesAreSkippedAndTheSoundOnesKept) {
  const std::string good = "12345 2026-12-25T07:26:11Z wallpaper";
  struct Case {
    std::string line;
    bool sound;
  };
  // Every sound case has the same seed and time, so one expected entry serves them all. The
  // literal with a zero byte is split because "\045" would be read as a single octal escape, and
  // its length is given because the string would otherwise end at that byte.
  const Case cases[] = {
      {good, true},
      {"12345  2026-12-25T07:26:11Z\tpreview", true},
      {good + " a-field-of-a-later-version", true},
      {good + " automatic", true},
      {good + " automatic a-field-of-a-later-version", true},
      {"12345 2026-12-25T07:26:11Z failed automatic", true},
      {good + "\r", true},
      {"12345 2026-12-25T07:26:11Z wallp", false},  // cut short
      {"12345 2026-12-25T07:2", false},
      {"12345", false},
      {"0 2026-12-25T07:26:11Z preview", false},
      {"65536 2026-12-25T07:26:11Z preview", false},
      {"123456 2026-12-25T07:26:11Z preview", false},
      {"-5 2026-12-25T07:26:11Z preview", false},
      {"12a 2026-12-25T07:26:11Z preview", false},
      {"12345 2026-02-29T07:26:11Z preview", false},  // no leap year
      {"12345 2026-13-01T07:26:11Z preview", false},
      {"12345 2026-12-25T24:00:00Z preview", false},
      {"12345 2026-12-25T07:60:11Z preview", false},
      {"12345 1969-12-31T23:59:59Z preview", false},
      {"12345 2026-12-25 07:26:11 preview", false},
      {"12345 2026-12-25T07:26:11+01:00 preview", false},
      {"12345 2026-12-25T07:26:11Z Wallpaper", false},
      {std::string("123\0"
                   "45 2026-12-25T07:26:11Z preview",
                   36),
       false},
      {"\xff\xfe\x00garbage", false},
  };
  for (const Case& c : cases) {
    // Each case stands between two sound lines, so a damaged one that swallowed a neighbour would
    // show. The case ending in CR becomes a CR LF line here.
    const ParsedHistory parsed = ParseHistory("1 2026-01-01T00:00:00Z preview\n" + c.line +
                                              "\n2 2026-01-02T00:00:00Z wallpaper\n");
    // The count must hold before the entries are indexed: entries[1] is the case's own entry only
    // when there are three.
    ASSERT_EQ(parsed.entries.size(), c.sound ? 3u : 2u) << c.line;
    EXPECT_EQ(parsed.damaged_lines, c.sound ? 0u : 1u) << c.line;
    EXPECT_EQ(parsed.entries.front().seed, 1);
    EXPECT_EQ(parsed.entries.back().seed, 2);
    if (c.sound) {
      // The expected flags are read from the words in the line itself, so a new sound case needs
      // no further data.
      const bool failed = c.line.find("failed") != std::string::npos;
      EXPECT_EQ(parsed.entries[1],
                (Entry{12345, kChristmas, c.line.find("wallpaper") != std::string::npos,
                       c.line.find("automatic") != std::string::npos, failed}));
    }
  }
}

TEST(HistoryFormat, KeepsTheNewestEntriesAndEachFavouriteOnce) {
  std::string text;
  // The seed equals the line's number, so the seeds at both ends tell which entries were kept:
  // 10005 lines less 10000 kept drops 1 to 5 and leaves 6 in front.
  for (int i = 1; i <= 10005; ++i) text += FormatEntry({std::uint16_t(i), i, false}) + "\n";
  const ParsedHistory parsed = ParseHistory(text);
  ASSERT_EQ(parsed.entries.size(), kMaxHistoryEntries);
  EXPECT_EQ(parsed.entries.front().seed, 6);
  EXPECT_EQ(parsed.entries.back().seed, 10005);

  // Five lines give two favourites and one damaged line: the second 5 is a repeat and the blank
  // line is passed over, so only "x" counts. The time expected for seed 5 is that of its first
  // line.
  const ParsedFavourites favourites = ParseFavourites(
      "5 2026-01-01T00:00:00Z\n\n9 2026-01-02T00:00:00Z\n5 2026-01-03T00:00:00Z\nx\n");
  ASSERT_EQ(favourites.favourites.size(), 2u);
  EXPECT_EQ(favourites.favourites[0], (Favourite{5, 1767225600}));
  EXPECT_EQ(favourites.favourites[1].seed, 9);
  EXPECT_EQ(favourites.damaged_lines, 1u);
}

}  // namespace
}  // namespace history
