/*
 * Steps one shared 32-bit state and scales it down to a bound. For seed 0 the state passes through
 * a clock value and one draw, yet it ends as the returned seed, so the clock affects a run only
 * through that seed.
 */
#include "recipe/generator.h"

#include "system/clock.h"

namespace recipe {

std::uint32_t GeneratorState = 0;

namespace {
constexpr std::uint32_t kMultiplier = 134775813;  // 0x08088405
constexpr std::uint32_t kIncrement = 1;
constexpr std::uint16_t kDrawnSeedBound = 32767;
}  // namespace

std::uint16_t RandomBelow(std::uint16_t n) {
  // Unsigned 32-bit arithmetic wraps modulo 2^32, which is the step's reduction.
  GeneratorState = GeneratorState * kMultiplier + kIncrement;
  // Widening before the product keeps its high half: bound 32 from state 134775814 steps to
  // 3698175007, and 3698175007 * 32 / 2^32 gives 27.
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(GeneratorState) * n) >> 32);
}

void SeedFromClock() {
  const platform::TimeOfDay time = platform::LocalTimeOfDay();
  GeneratorState = (std::uint32_t{time.second} << 24) | (std::uint32_t{time.hundredths} << 16) |
                   (std::uint32_t{time.hour} << 8) | std::uint32_t{time.minute};
}

std::uint16_t ApplySeedRule(std::uint16_t seed) {
  if (seed == 0) {
    SeedFromClock();
    seed = static_cast<std::uint16_t>(RandomBelow(kDrawnSeedBound) + 1);
  }
  GeneratorState = seed;
  return seed;
}

}  // namespace recipe
