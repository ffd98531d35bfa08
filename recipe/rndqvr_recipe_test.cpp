// Drives the rndqvr-recipe program as a script would.
#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::RunProgram;

TEST(RndqvrRecipe, PrintsTheRecipeForASeed) {
  for (int seed : {1, 4, 11, 19626, 65535}) {
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", std::to_string(seed)});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, ReadFile(RECIPE_TESTDATA "seed_" + std::to_string(seed) + ".tex"));
    EXPECT_EQ(result.err, "");
  }
}

TEST(RndqvrRecipe, WritesIntoAFolderAsGiven) {
  test_support::TempDir folder;
  const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", "19626", folder.Path()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(folder.Path() + "random.tex"), ReadFile(RECIPE_TESTDATA "seed_19626.tex"));
}

TEST(RndqvrRecipe, SeedZeroDrawsASeedFromTheClock) {
  const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", "0"});
  ASSERT_EQ(result.exit_code, 0);
  const auto start = result.out.find("// Seed #") + 9;
  const int seed = std::stoi(result.out.substr(start, result.out.find('\r', start) - start));
  EXPECT_GE(seed, 1);
  EXPECT_LE(seed, 32767);
}

TEST(RndqvrRecipe, BadArgumentsPrintUsageAndExit2) {
  const std::vector<std::vector<std::string>> cases = {
      {"rndqvr-recipe"},       {"rndqvr-recipe", "65536"},
      {"rndqvr-recipe", "-1"}, {"rndqvr-recipe", "12a"},
      {"rndqvr-recipe", ""},   {"rndqvr-recipe", "1", "/tmp/", "extra"},
  };
  for (const auto& arguments : cases) {
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments.size();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("usage: rndqvr-recipe", 0), 0u);
  }
}

TEST(RndqvrRecipe, AnInputOutputErrorExits1WithItsMessage) {
  test_support::TempDir folder;
  const auto result =
      RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", "5", folder.Path() + "missing/"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "rndqvr-recipe: " + folder.Path() + "missing/random.tex: Invalid filename\n");
}

}  // namespace
