// Drives the rndqvr-recipe program as a script would.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::RunProgram;
using test_support::RunProgramOnAFullDisk;

// The program joins the lines of ComposeRecipe with CR LF just as WriteRecipe does, so the same
// reference files serve for its printed output.
TEST(RndqvrRecipe, PrintsTheRecipeForASeed) {
  for (int seed : {1, 4, 11, 19626, 65535}) {
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", std::to_string(seed)});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, ReadFile(RECIPE_TESTDATA "seed_" + std::to_string(seed) + ".tex"));
    EXPECT_EQ(result.err, "");
  }
}

TEST(RndqvrRecipe, WritesIntoAFolderWithOrWithoutItsFinalSeparator) {
  test_support::TempDir folder;
  // The temporary folder's path ends with its separator, which is cut off here.
  const std::string without = folder.Path().substr(0, folder.Path().size() - 1);
  for (const std::string& given : {folder.Path(), without}) {
    // Removes the file of the round before, so that the second form cannot pass on what the first
    // one wrote.
    unlink((folder.Path() + "random.tex").c_str());
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", "19626", given});
    EXPECT_EQ(result.exit_code, 0) << given;
    EXPECT_EQ(ReadFile(folder.Path() + "random.tex"), ReadFile(RECIPE_TESTDATA "seed_19626.tex"));
  }
  // This name beside the folder is what a missing separator would have produced.
  EXPECT_FALSE(test_support::Exists(without + "random.tex"));
}

TEST(RndqvrRecipe, TakesSeedsAsRndqvrDoes) {
  // The low 16 bits count: 65547 is 65536 + 11 and gives 11, $10004 is 65540 and gives 4, and -1
  // has all 16 bits set, 65535.
  const std::pair<const char*, int> cases[] = {
      {"-1", 65535}, {"65547", 11}, {"$4CAA", 19626}, {"+1", 1}, {"$10004", 4},
  };
  for (const auto& [argument, seed] : cases) {
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", argument});
    EXPECT_EQ(result.exit_code, 0) << argument;
    EXPECT_EQ(result.out, ReadFile(RECIPE_TESTDATA "seed_" + std::to_string(seed) + ".tex"))
        << argument;
  }
}

TEST(RndqvrRecipe, SeedZeroDrawsASeedFromTheClock) {
  // The low 16 bits of 65536 are 0, so it draws a seed just as "0" does.
  for (const char* zero : {"0", "65536"}) {
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", zero});
    ASSERT_EQ(result.exit_code, 0);
    // The number starts after the 9 characters of the marker and ends before the CR. It depends on
    // the clock, so only its range can be checked.
    const auto start = result.out.find("// Seed #") + 9;
    const int seed = std::stoi(result.out.substr(start, result.out.find('\r', start) - start));
    EXPECT_GE(seed, 1) << zero;
    EXPECT_LE(seed, 32767) << zero;
  }
}

// Help and the version, and what comes of them when standard output cannot take them.
TEST(RndqvrRecipe, HelpAndVersionArePrintedAndAFailedWriteIsNoSuccess) {
  const std::pair<const char*, std::string> cases[] = {
      {"--help", "usage: rndqvr-recipe SEED [FOLDER]\n"},
      {"-h", "usage: rndqvr-recipe SEED [FOLDER]\n"},
      {"--version", "rndqvr-recipe " RNDQVR_VERSION "\n"},
  };
  for (const auto& [word, first_line] : cases) {
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", word});
    EXPECT_EQ(result.exit_code, 0) << word;
    // Only the first line is compared, its line feed included, since the help text goes on after
    // it.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), first_line) << word;

    // Short text may sit in the output buffer, so the failure may show only at the flush, which
    // the program checks as well.
    const auto full = RunProgramOnAFullDisk(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", word});
    EXPECT_EQ(full.exit_code, 1) << word;
    EXPECT_EQ(full.err, "rndqvr-recipe: cannot write to standard output\n") << word;
  }
}

// An empty folder is refused before the seed is parsed, because AsFolder looks at the folder's
// last character and needs one.
TEST(RndqvrRecipe, BadArgumentsPrintUsageAndExit2) {
  const std::vector<std::vector<std::string>> cases = {
      {"rndqvr-recipe"},
      {"rndqvr-recipe", "1", ""},
      {"rndqvr-recipe", "1", "/tmp/", "extra"},
  };
  for (const auto& arguments : cases) {
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments.size();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("usage: rndqvr-recipe", 0), 0u);
  }
  // A seed that is no integer is named, as rndqvr names it.
  for (const std::string seed : {"12a", "", "2147483648"}) {
    // The last seed, 2147483648, is one above the largest signed 32-bit integer.
    const auto result = RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", seed});
    EXPECT_EQ(result.exit_code, 2) << seed;
    // The message comes first and the usage second; rfind from position 0 tests for a prefix, so
    // the rest of the usage is left open.
    EXPECT_EQ(result.err.rfind("rndqvr-recipe: '" + seed +
                                   "' is not a valid integer value\n"
                                   "usage: rndqvr-recipe",
                               0),
              0u)
        << result.err;
  }
}

// Exit code 1 tells a failed write from bad arguments, which give 2. The folder already ends with
// its separator, so the path in the message has no doubled one.
TEST(RndqvrRecipe, AnInputOutputErrorExits1WithItsMessage) {
  test_support::TempDir folder;
  const auto result =
      RunProgram(RNDQVR_RECIPE_PROGRAM, {"rndqvr-recipe", "5", folder.Path() + "missing/"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "rndqvr-recipe: Invalid filename: " + folder.Path() + "missing/random.tex\n");
}

}  // namespace
