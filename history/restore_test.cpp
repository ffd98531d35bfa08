/*
 * Checks RestoredSeeds on histories built in memory, oldest entry first, with monitors named,
 * unnamed and absent.
 */
#include "history/restore.h"

#include <gtest/gtest.h>

namespace history {
namespace {

using Seeds = std::vector<std::uint16_t>;

TEST(RestoredSeeds, EachMonitorGetsWhatItShowedLastAndANewOneTheNextSeed) {
  const std::vector<Entry> history = {
      {10, 1, true, false, false, {}},               // every monitor
      {20, 2, true, false, false, {"A", "B", "C"}},  // A 20, B 21, C 22
      {30, 3, false, false, false, {}},              // only shown
      {65535, 4, true, false, false, {"B", "D"}},    // B 65535, D 1
      {40, 5, true, false, false, {"A"}},            // A alone
  };
  struct Case {
    const char* what;
    std::vector<std::string> monitors;
    Seeds expected;
  };
  // In the first case C goes back to the second entry, as no later wallpaper names it. E is named
  // nowhere but gets 10, since the oldest entry covers all monitors, and so no new seed is handed
  // out.
  const std::vector<Case> cases = {
      {"every monitor from another entry", {"A", "B", "C", "D"}, {40, 65535, 22, 1}},
      {"in another order", {"D", "A"}, {1, 40}},
      {"known only to the entry for all", {"E"}, {10}},
      {"no monitors", {}, {40}},
  };
  for (const Case& c : cases) EXPECT_EQ(RestoredSeeds(history, c.monitors), c.expected) << c.what;

  // Monitors that no entry names follow the newest entry's last seed.
  const std::vector<Entry> without_all = {{65534, 1, true, false, false, {"A", "B"}}};
  // A and B took 65534 and 65535, so X gets 1 and Y gets 2, while B between them keeps its own.
  EXPECT_EQ(RestoredSeeds(without_all, {"X", "B", "Y"}), (Seeds{1, 65535, 2}));
}

TEST(RestoredSeeds, NothingWithoutAWallpaper) {
  EXPECT_TRUE(RestoredSeeds({}, {"A"}).empty());
  // An entry that was only shown counts for nothing, with or without monitors.
  EXPECT_TRUE(RestoredSeeds({{5, 1, false, false, false, {}}}, {"A"}).empty());
  EXPECT_TRUE(RestoredSeeds({{5, 1, false, false, false, {}}}, {}).empty());
}

}  // namespace
}  // namespace history
