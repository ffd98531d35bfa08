// Which texture each monitor gets, and at which size.
#include "run/monitor_plan.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using monitors::Monitor;

// Covers the setting's accepted spellings and the fallback: an empty value is silent, while an
// unknown one gives the same choice with a warning.
TEST(MonitorTexturesSetting, EachSameAndWhatElseComes) {
  EXPECT_EQ(ChooseMonitorTextures("each").textures, MonitorTextures::kEach);
  EXPECT_EQ(ChooseMonitorTextures("EACH").textures, MonitorTextures::kEach);
  for (const char* same : {"same", "Same", ""}) {
    const MonitorTexturesChoice choice = ChooseMonitorTextures(same);
    EXPECT_EQ(choice.textures, MonitorTextures::kSame) << same;
    EXPECT_EQ(choice.warning, "") << same;
  }
  // The control byte must come out as the four visible characters \x01 in the warning, never raw.
  const MonitorTexturesChoice bad = ChooseMonitorTextures("every\x01");
  EXPECT_EQ(bad.textures, MonitorTextures::kSame);
  EXPECT_EQ(bad.warning, "[Wallpaper] Monitors=every\\x01 is neither same nor each; using same");
}

// The two monitors differ only where the plan looks, in their pixel ratio: 2.0 leads to a side of
// 512 and 1.0 to 256. Their resolutions play no part in the result.
TEST(MonitorTiles, EachMonitorItsSeedAndItsOwnScale) {
  const std::vector<Monitor> two = {{"A", 0, 0, 1280, 800, 2.0, true},
                                    {"B", 1280, 0, 1920, 1080, 1.0, false}};
  const std::vector<MonitorTile> each =
      PlanMonitorTiles(two, SeedsForMonitors(65535, MonitorTextures::kEach, 2), "auto", {});
  ASSERT_EQ(each.size(), 2U);
  EXPECT_EQ(each[0].monitor.name, "A");
  EXPECT_EQ(each[0].seed, 65535);
  EXPECT_EQ(each[0].side, 512);
  // The seed after 65535 is 1; 0 is passed over, which in a RunRequest asks for a seed from the
  // clock.
  EXPECT_EQ(each[1].seed, 1);
  EXPECT_EQ(each[1].side, 256);

  // One texture, but a side of its own for each scale.
  const std::vector<MonitorTile> same =
      PlanMonitorTiles(two, SeedsForMonitors(9, MonitorTextures::kSame, 2), "", {});
  ASSERT_EQ(same.size(), 2U);
  EXPECT_EQ(same[0].seed, 9);
  EXPECT_EQ(same[1].seed, 9);
  // An empty size setting gives the same sides as "auto". The differing sides alone are enough to
  // keep the plan from being empty, though the seed is one.
  EXPECT_EQ(same[0].side, 512);
  EXPECT_EQ(same[1].side, 256);

  // A side that is set counts for every monitor.
  const std::vector<MonitorTile> fixed = PlanMonitorTiles(two, {3, 4}, "1024", {});
  ASSERT_EQ(fixed.size(), 2U);
  EXPECT_EQ(fixed[0].side, 1024);
  EXPECT_EQ(fixed[1].side, 1024);
  // The fixed side wins over the setting and is used as given, without rounding to 256 or 512.
  EXPECT_EQ(PlanMonitorTiles(two, {3, 4}, "auto", 300)[1].side, 300);
}

// The counterpart of the test above: the plan is empty only if seed and side both agree, so the
// last check changes one seed and gets two tiles again.
TEST(MonitorTiles, NoneWhereOnePictureDoes) {
  const std::vector<Monitor> alike = {{"A", 0, 0, 800, 600, 1.5}, {"B", 800, 0, 800, 600, 1.5}};
  EXPECT_TRUE(PlanMonitorTiles(alike, {7, 7}, "auto", {}).empty()) << "one seed, one side";
  EXPECT_TRUE(PlanMonitorTiles({alike[0]}, {7}, "auto", {}).empty()) << "one monitor";
  EXPECT_TRUE(PlanMonitorTiles({}, {}, "auto", {}).empty());
  EXPECT_EQ(PlanMonitorTiles(alike, {7, 8}, "auto", {}).size(), 2U);
}

TEST(MonitorTiles, TheHistoryNamesTheMonitorsWhoseSeedsFollowOneAnother) {
  // The side is the same throughout because the history entries depend on names and seeds alone.
  const auto tile = [](const char* name, std::uint16_t seed) {
    return MonitorTile{Monitor{name}, seed, 256};
  };
  struct Case {
    const char* what;
    std::vector<MonitorTile> tiles;
    // Pairs stand in for MonitorSetEntry, which has no operator== to compare with.
    std::vector<std::pair<std::uint16_t, std::vector<std::string>>> entries;
  };
  // The cases cover a run across the wrap from 65535 to 1, one shared seed with no names, a lone
  // monitor that keeps its name, and a break in the run that opens a second entry.
  const std::vector<Case> cases = {
      {"a run for each",
       {tile("A", 65534), tile("B", 65535), tile("C", 1)},
       {{65534, {"A", "B", "C"}}}},
      {"one texture on every one", {tile("A", 5), tile("B", 5)}, {{5, {}}}},
      {"one monitor alone", {tile("B", 5)}, {{5, {"B"}}}},
      {"restored seeds apart",
       {tile("A", 40), tile("B", 41), tile("C", 7)},
       {{40, {"A", "B"}}, {7, {"C"}}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::uint16_t, std::vector<std::string>>> entries;
    for (const MonitorSetEntry& entry : HistoryEntriesFor(c.tiles)) {
      entries.emplace_back(entry.seed, entry.monitors);
    }
    EXPECT_EQ(entries, c.entries) << c.what;
  }
}

}  // namespace
}  // namespace app
