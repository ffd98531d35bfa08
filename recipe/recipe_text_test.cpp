/*
 * Compares RecipeText with stored recipe files for five seeds.
 */
#include "recipe/recipe_text.h"

#include <gtest/gtest.h>

#include "recipe/generator.h"
#include "testing/test_support.h"

namespace recipe {
namespace {

TEST(RecipeText, IsTheRecipeFileOfTheSeedAndLeavesTheGeneratorAlone) {
  for (const std::uint16_t seed : {1, 4, 11, 19626, 65535}) {
    // Set anew each round to a value above 65535, so a state left at the seed would show.
    GeneratorState = 0xDEADBEEF;
    EXPECT_EQ(RecipeText(seed),
              test_support::ReadFile(RECIPE_TESTDATA "seed_" + std::to_string(seed) + ".tex"))
        << seed;
    EXPECT_EQ(GeneratorState, 0xDEADBEEF);
  }
}

}  // namespace
}  // namespace recipe
