// The bound on a recipe's work: estimated from the steps and the size before anything is
// rendered, it refuses what no generated recipe comes near and keeps every generated one
// well inside.
#include <gtest/gtest.h>

#include <string>

#include "qvr/recipe_reader.h"
#include "qvr/texture.h"
#include "recipe/recipe_text.h"

namespace qvr {
namespace {

Recipe Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\n";
  text += "#color 1 2 3\n";
  return ReadRecipe(text.data(), text.size(), "long.tex");
}

TEST(WorkBound, EveryGeneratedRecipeAtTheLargestSizeIsWellInsideTheBound) {
  double most = 0;
  int costliest = 0;
  for (int seed = 1; seed <= 65535; ++seed) {
    const std::string text = recipe::RecipeText(static_cast<std::uint16_t>(seed));
    const double work =
        EstimatedWork(ReadRecipe(text.data(), text.size(), "random.tex"), kMaxSize, kMaxSize);
    if (work > most) most = work, costliest = seed;
  }
  EXPECT_LE(most, kMaxWork / 4) << "seed " << costliest;
  // The bound's scale is this recipe's work: a change of the estimate moves both.
  EXPECT_NEAR(most, kMaxGeneratedWork, 0.1 * kMaxGeneratedWork) << "seed " << costliest;
}

TEST(WorkBound, RecipesFarBeyondAnyGeneratedOneAreRefused) {
  const struct {
    const char* line;
    int times, size;
    bool refused;
  } cases[] = {
      {"smooth 4", 9999, 8192, true},
      {"smooth 4", 9999, 256, false},
      // Moving steps by their grid and discs: fine ripples of the widest radius.
      {"ripple 128 128 512 1", 9999, 1024, true},
      {"ripple 128 128 512 1", 30, 1024, false},
      {"basetex1 2 2", 9999, 2048, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.times) + " x " + c.line + " at " + std::to_string(c.size));
    EXPECT_EQ(EstimatedWork(Repeated(c.line, c.times), c.size, c.size) > kMaxWork, c.refused);
  }
}

}  // namespace
}  // namespace qvr
