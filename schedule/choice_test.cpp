/*
 * Checks how schedule words are read, that choices survive the settings file, and what unreadable
 * values turn into. Only the round trip touches a file, in a temporary folder; the other tests
 * work on strings alone. Whole choices are compared with their own ==, which looks at the interval
 * only for kEvery.
 */
#include "schedule/choice.h"

#include <gtest/gtest.h>

#include "settings/profile.h"
#include "testing/test_support.h"

namespace schedule {
namespace {

using std::chrono::minutes;

TEST(ScheduleChoice, ChangeWords) {
  struct Case {
    const char* word;
    bool valid;
    When when;
    long long minutes;
  };
  // Refused words expect kNever and 0, the defaults, so `valid` alone separates them from never.
  // "90s" is no whole number of minutes, and "30" has no unit.
  const Case cases[] = {
      {"never", true, When::kNever, 0},   {"OFF", true, When::kNever, 0},
      {"login", true, When::kAtLogin, 0}, {"Login", true, When::kAtLogin, 0},
      {"15m", true, When::kEvery, 15},    {"1h", true, When::kEvery, 60},
      {"1d", true, When::kEvery, 1440},   {"120s", true, When::kEvery, 2},
      {"7m", true, When::kEvery, 7},      {"90s", false, When::kNever, 0},
      {"30", false, When::kNever, 0},     {"sometimes", false, When::kNever, 0},
      {"", false, When::kNever, 0},
  };
  for (const Case& c : cases) {
    const ChangeWord word = ReadChangeWord(c.word);
    EXPECT_EQ(word.valid, c.valid) << c.word;
    EXPECT_EQ(word.when, c.when) << c.word;
    EXPECT_EQ(word.interval, minutes(c.minutes)) << c.word;
  }
}

TEST(ScheduleChoice, ChoicesRoundTripThroughTheSettingsFileAndKeepItsOtherBytes) {
  test_support::TempDir folder;
  const std::string file = folder.Path() + "qvr_wall.ini";
  // Has no [Schedule] section, so the first read must give the default choice.
  const std::string before =
      "; my settings\r\n[Paths]\r\nQVR=/opt/qvr/\r\n\r\n[Wallpaper]\r\nTileSize=512\r\n";
  test_support::WriteFile(file, before);
  EXPECT_EQ(ReadChoice(file).choice, Choice{});

  // The last choice decides the text expected at the end, so reordering the list means changing
  // that text too.
  const Choice choices[] = {
      {When::kEvery, minutes(15), Source::kFavourite},
      {When::kAtLogin, {}, Source::kNewTexture},
      {When::kEvery, minutes(7), Source::kNewTexture},
      {When::kEvery, minutes(1440), Source::kFavourite},
      {When::kNever, {}, Source::kFavourite},
  };
  for (const Choice& choice : choices) {
    StoreChoice(choice, file);
    const StoredChoice read = ReadChoice(file);
    EXPECT_EQ(read.choice, choice) << ChangeWordOf(choice);
    EXPECT_TRUE(read.warnings.empty());
  }
  // The section of its own follows the file's line ends; nothing before it changed.
  const std::string after = test_support::ReadFile(file);
  // Five stores must leave a single section: each one replaces the values before it.
  EXPECT_EQ(after, before + "[Schedule]\r\nChange=never\r\nWith=favourite\r\n");
}

TEST(ScheduleChoice, ValuesThatDoNotReadStandAsNeverAndANewTexture) {
  // The escape stops at the "s", which is no hexadecimal digit, so the byte is 0x01.
  StoredChoice read = ChoiceFromValues("every\x01so often", "both");
  EXPECT_EQ(read.choice, Choice{});
  ASSERT_EQ(read.warnings.size(), 2u);
  EXPECT_EQ(read.warnings[0],
            "[Schedule] Change=every\\x01so often is neither never, login nor an interval of "
            "whole minutes (15m, 1h, 1d); the wallpaper is not changed on its own");
  EXPECT_EQ(read.warnings[1], "[Schedule] With=both is neither new nor favourite; using new");
  read = ChoiceFromValues("", "");
  EXPECT_EQ(read.choice, Choice{});
  EXPECT_TRUE(read.warnings.empty());
}

}  // namespace
}  // namespace schedule
