/*
 * Checks the generator's arithmetic against fixed numbers, and the seed rule against a replaced
 * clock. The state is a global that outlives each test, so it is assigned before a result that
 * depends on it is checked. A test that installs a clock source must also take it out again, or
 * later tests in the process would read it.
 */
#include "recipe/generator.h"

#include <gtest/gtest.h>

#include "system/clock.h"

namespace recipe {
namespace {

TEST(RandomBelow, StepsTheStateBeforeFormingTheResult) {
  struct Case {
    std::uint32_t state_before;
    std::uint16_t bound;
    std::uint16_t result;
    std::uint32_t state_after;
  };
  // State 4294967295 is -1 modulo 2^32, so one step gives 1 - 134775813, which wraps to
  // 4160191484. Bounds 0 and 1 return 0 but still advance the state.
  const Case cases[] = {
      {0, 0, 0, 1},
      {1, 1, 0, 134775814},
      {4294967295u, 0, 0, 4160191484u},
      // The first draws of the recipe for seed 1.
      {1, 3, 0, 134775814},
      {134775814, 32, 27, 3698175007u},
      {3698175007u, 3, 0, 870078620},
      {870078620, 4, 1, 1172187917},
      // The largest bound takes the high part of a 48-bit product.
      {4294967295u, 65535, 63478, 4160191484u},
  };
  for (const Case& c : cases) {
    GeneratorState = c.state_before;
    EXPECT_EQ(RandomBelow(c.bound), c.result) << "from state " << c.state_before;
    EXPECT_EQ(GeneratorState, c.state_after) << "from state " << c.state_before;
  }
}

// Holds the clock at 13:45:30 and 25 hundredths, so results drawn from it can be written as
// constants.
class SeedRule : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockSource([] { return platform::TimeOfDay{13, 45, 30, 25}; });
  }
  void TearDown() override { platform::SetClockSource(nullptr); }
};

TEST_F(SeedRule, SeedFromClockPacksTheTimeOfDay) {
  GeneratorState = 7;
  SeedFromClock();
  // 30 * 2^24 + 25 * 2^16 + 13 * 2^8 + 45.
  EXPECT_EQ(GeneratorState, 504958253u);
}

TEST_F(SeedRule, SeedZeroDrawsFromTheClockThenSetsTheStateToTheSeed) {
  GeneratorState = 0;
  SeedFromClock();
  EXPECT_EQ(RandomBelow(32767) + 1, 10584);
  EXPECT_EQ(GeneratorState, 1387296226u);

  // The leftover 99 must not matter: seed 0 replaces it with the clock value before drawing.
  GeneratorState = 99;
  EXPECT_EQ(ApplySeedRule(0), 10584);
  EXPECT_EQ(GeneratorState, 10584u);
}

TEST_F(SeedRule, NonZeroSeedsAreUsedUnchanged) {
  // 32768 and 65535 lie above the range of drawn seeds but are valid when given.
  for (std::uint16_t seed : {1, 32767, 32768, 65535}) {
    GeneratorState = 12345;
    EXPECT_EQ(ApplySeedRule(seed), seed);
    EXPECT_EQ(GeneratorState, seed);
  }
}

// The draw is at most 32766, so adding 1 keeps the seed between 1 and 32767.
TEST(SeedRuleDrawnSeed, StaysWithinOneTo32767ForEveryTimeOfDay) {
  // Sweeps extreme clock readings: the drawn seed never reaches 0 or 32768.
  for (int second : {0, 59}) {
    for (int hundredths : {0, 99}) {
      for (int hour : {0, 23}) {
        for (int minute : {0, 59}) {
          platform::SetClockSource([=] {
            return platform::TimeOfDay{
                static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(hundredths)};
          });
          const std::uint16_t seed = ApplySeedRule(0);
          EXPECT_GE(seed, 1);
          EXPECT_LE(seed, 32767);
        }
      }
    }
  }
  platform::SetClockSource(nullptr);
}

}  // namespace
}  // namespace recipe
