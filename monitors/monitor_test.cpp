/*
 * Checks the desktop order, the run of seeds, the ratio fallback and the words for monitor names,
 * mostly through tables of cases. The tables for names work in both directions: names must give
 * exactly the listed word and come back from it, and words outside that spelling must be refused.
 */
#include "monitors/monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace monitors {
namespace {

std::vector<std::string> Names(const std::vector<Monitor>& monitors) {
  std::vector<std::string> names;
  for (const Monitor& monitor : monitors) names.push_back(monitor.name);
  return names;
}

TEST(MonitorOrder, PrimaryFirstThenLeftToRightThenTopToBottom) {
  struct Case {
    const char* what;
    std::vector<Monitor> listed;
    std::vector<std::string> expected;
  };
  // Fields left out keep their defaults, so a monitor is primary only where the row says true.
  // Rows list the monitors out of order, so returning the input unchanged would fail.
  const std::vector<Case> cases = {
      {"side by side, listed right to left",
       {{"R", 1920, 0, 1280, 1024}, {"L", 0, 0, 1920, 1080}},
       {"L", "R"}},
      {"the primary on the right",
       {{"L", 0, 0, 1920, 1080}, {"R", 1920, 0, 1280, 1024, 1.0, true}},
       {"R", "L"}},
      {"stacked in one column",
       {{"LOW", 0, 1080, 1920, 1080}, {"HIGH", 0, 0, 1920, 1080}},
       {"HIGH", "LOW"}},
      {"left of the origin", {{"A", 0, 0, 800, 600}, {"B", -1024, 200, 1024, 768}}, {"B", "A"}},
      {"two at the same place: by name",
       {{"b", 0, 0, 800, 600}, {"a", 0, 0, 800, 600}},
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(InDesktopOrder(c.listed)), c.expected) << c.what;
  }
}

TEST(MonitorSeeds, FollowTheFirstAndSkipZero) {
  EXPECT_EQ(MonitorSeeds(7, 3), (std::vector<std::uint16_t>{7, 8, 9}));
  // Crosses the wrap: 65535 is still handed out, and the next seed is 1, not 0.
  EXPECT_EQ(MonitorSeeds(65534, 3), (std::vector<std::uint16_t>{65534, 65535, 1}));
  EXPECT_EQ(MonitorSeeds(5, 1), (std::vector<std::uint16_t>{5}));
  EXPECT_TRUE(MonitorSeeds(5, 0).empty());
}

TEST(UsableRatio, OnlyFinitePositiveRatiosCount) {
  EXPECT_EQ(UsableRatio(1.5), 1.5);
  for (const double bad : {0.0, -2.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(UsableRatio(bad), 1.0) << bad;
  }
}

TEST(MonitorWord, EveryNameHasOnePlainWordThatGivesItBack) {
  struct Case {
    std::string name;
    std::string word;
  };
  // In ".." only the leading dot is escaped, which is enough to keep the word from being a
  // folder's name. The last name is given with its length, 5, because a plain C string would end
  // at the zero byte.
  const std::vector<Case> cases = {
      {"HDMI-A-1", "HDMI-A-1"},
      {"eDP-1.2_x", "eDP-1.2_x"},
      {"", "%"},
      {".", "%2E"},
      {"..", "%2E."},
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"50%", "50%25"},
      {"x;$(id)`", "x%3B%24%28id%29%60"},
      {std::string("n\0l\n\xff", 5), "n%00l%0A%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonitorWord(c.name), c.word);
    EXPECT_EQ(NameOfMonitorWord(c.word), c.name) << c.word;
  }
}

TEST(MonitorWord, WordsThatNoNameHasAreRefused) {
  // "%2" and "a%2" are cut short, and "%zz" has no hex digits. "%41" stands for "A", which needs
  // no escape, and "%2e" is in lower case. The blank and the leading dot should have been escaped.
  for (const char* word : {"", "%2", "%zz", "%41", "a b", ".hidden", "%2e", "a%2"}) {
    // Compared with nullopt because an empty name is a valid answer, the one for "%".
    EXPECT_EQ(NameOfMonitorWord(word), std::nullopt) << word;
  }
}

}  // namespace
}  // namespace monitors
