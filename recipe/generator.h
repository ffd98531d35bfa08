#pragma once

#include <cstdint>

namespace recipe {

// The seeded generator's state, one for the whole process. Every random choice of a
// recipe comes from it, so a seed fixes the recipe byte for byte.
extern std::uint32_t GeneratorState;

// Advances the state one step and returns floor(state * n / 2^32), a value in 0..n-1
// (0 when n is 0 or 1).
std::uint16_t RandomBelow(std::uint16_t n);

// Sets the state from the local time of day; draws nothing.
void SeedFromClock();

// The seed rule of a generation run: seed 0 draws a seed in 1..32767 from a
// clock-seeded state; then the state is set to the seed. Returns the run's seed.
std::uint16_t ApplySeedRule(std::uint16_t seed);

}  // namespace recipe
