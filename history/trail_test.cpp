/*
 * Walks a Trail over short histories made in memory and checks each seed it gives, at both ends as
 * well as between them. The second test holds CanGoBack and CanGoForward against what Back and
 * Forward really return.
 */
#include "history/trail.h"

#include <gtest/gtest.h>

namespace history {
namespace {

// Time and wallpaper are fillers, as the trail looks at seeds only.
std::vector<Entry> Made(std::initializer_list<std::uint16_t> seeds) {
  std::vector<Entry> entries;
  for (const std::uint16_t seed : seeds) entries.push_back({seed, 0, false});
  return entries;
}

TEST(Trail, WalksTheHistoryItTookAndStartsAgainAfterANewTexture) {
  Trail trail;
  EXPECT_FALSE(trail.Back({}));
  EXPECT_FALSE(trail.Forward());

  // 5 is on show; 3 made twice in a row is one step.
  std::vector<Entry> history = Made({1, 3, 3, 4, 5});
  EXPECT_EQ(trail.Back(history), 4);
  history.push_back({4, 0, false});  // walking records, and the walk goes on over what it took
  EXPECT_EQ(trail.Back(history), 3);
  EXPECT_EQ(trail.Back(history), 1);
  EXPECT_FALSE(trail.Back(history));
  EXPECT_EQ(trail.Forward(), 3);
  EXPECT_EQ(trail.Forward(), 4);
  EXPECT_EQ(trail.Forward(), 5);
  EXPECT_FALSE(trail.Forward());

  trail.End();
  EXPECT_FALSE(trail.Forward());
  // The new walk takes the longer history: its newest seed is 9, so one step back is the 4 before
  // it.
  EXPECT_EQ(trail.Back(Made({1, 3, 3, 4, 5, 4, 9})), 4);

  // Nothing on show yet: the first step back is to the newest.
  Trail fresh;
  EXPECT_EQ(fresh.Back(Made({1, 2}), false), 2);
  EXPECT_FALSE(fresh.Forward());
  // The walk is under way, so the default of newest_on_show no longer matters.
  EXPECT_EQ(fresh.Back(Made({1, 2})), 1);
}

TEST(Trail, SaysWhetherAStepWouldGiveASeedWithoutTakingIt) {
  const auto check = [](const Trail& trail, const std::vector<Entry>& history, bool on_show) {
    // The steps are tried on copies, so the trail under test stays where it is.
    Trail back = trail;
    Trail forward = trail;
    EXPECT_EQ(trail.CanGoBack(history, on_show), back.Back(history, on_show).has_value());
    EXPECT_EQ(trail.CanGoForward(), forward.Forward().has_value());
  };
  for (const std::vector<Entry>& history :
       {Made({}), Made({7}), Made({7, 7}), Made({1, 2}), Made({1, 3, 3, 4, 5})}) {
    for (const bool on_show : {true, false}) {
      Trail trail;
      check(trail, history, on_show);
      while (trail.Back(history, on_show)) check(trail, history, on_show);
      // Checked once more after the step that gave none, now at the oldest seed.
      check(trail, history, on_show);
      while (trail.Forward()) check(trail, history, on_show);
      check(trail, history, on_show);
      EXPECT_FALSE(trail.CanGoForward());
    }
  }
}

}  // namespace
}  // namespace history
