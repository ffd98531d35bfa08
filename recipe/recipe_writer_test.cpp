/*
 * Checks that a seed fixes a recipe down to its bytes and its number of draws, and that a write
 * which fails or is killed leaves the earlier recipe whole. WriteRecipe and ComposeRecipe draw
 * from whatever GeneratorState holds and use their seed argument only for the "// Seed #" line, so
 * ApplySeedRule must come before each call. Written files are read back and compared with
 * reference files under RECIPE_TESTDATA. The later tests put a directory, a FIFO, a link, a full
 * disk or a kill signal in the writer's way.
 */
#include "recipe/recipe_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "recipe/generator.h"
#include "system/atomic_file.h"
#include "system/text_file.h"
#include "testing/test_support.h"

namespace recipe {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Counts the draws of a recipe by stepping a copy of the state until it meets the
// state that the recipe left behind.
int DrawsMade(std::uint32_t start, std::uint32_t end) {
  int draws = 0;
  // The bound ends the search when the end state is never met; the result is then 1000, which
  // matches no expected count.
  for (std::uint32_t state = start; state != end && draws < 1000; ++draws) {
    // Must be the generator's own step, wrapping at 32 bits, or the walk misses the end state.
    state = state * 134775813u + 1;
  }
  return draws;
}

// Draws are counted besides the bytes, since a surplus draw after the last number would leave the
// text unchanged.
struct ExpectedRecipe {
  std::uint16_t seed;
  int lines;
  std::size_t bytes;
  int draws;
};

class ExpectedFiles : public ::testing::TestWithParam<ExpectedRecipe> {};

TEST_P(ExpectedFiles, MatchByteForByte) {
  const ExpectedRecipe& expected = GetParam();
  TempDir folder;
  // A nonzero seed comes back unchanged and becomes the state, which is why the draws can be
  // counted from the seed below.
  ASSERT_EQ(ApplySeedRule(expected.seed), expected.seed);
  WriteRecipe(folder.Path(), expected.seed);
  const std::string written = ReadFile(folder.Path() + "random.tex");

  EXPECT_EQ(written, ReadFile(RECIPE_TESTDATA "seed_" + std::to_string(expected.seed) + ".tex"));
  EXPECT_EQ(written.size(), expected.bytes);
  std::size_t line_ends = 0;
  for (std::size_t at = written.find("\r\n"); at != std::string::npos;
       at = written.find("\r\n", at + 2)) {
    ++line_ends;
  }
  EXPECT_EQ(static_cast<int>(line_ends), expected.lines);
  // With the count above, this shows that no unfinished line follows the last line end.
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  EXPECT_EQ(DrawsMade(expected.seed, GeneratorState), expected.draws);
}

// Seed 11 shows how the numbers arise: 5 lines are the two headers, "weird", its "smooth" and
// "#color", so its single pass wrote nothing. Its 26 draws are 1 for the opening choice, 10 for
// "weird" and "smooth", 1 for the pass count, 11 for the tests of that pass and 3 for the colour.
// The seed makes the test's name, so a seed may be listed once.
INSTANTIATE_TEST_SUITE_P(Seeds, ExpectedFiles,
                         ::testing::Values(ExpectedRecipe{1, 19, 271, 114},
                                           ExpectedRecipe{11, 5, 90, 26},
                                           ExpectedRecipe{19626, 24, 357, 137},
                                           ExpectedRecipe{4, 32, 509, 170},
                                           ExpectedRecipe{65535, 14, 230, 102}),
                         [](const auto& info) { return "Seed" + std::to_string(info.param.seed); });

TEST(WriteRecipe, SameSeedGivesTheSameBytesWhateverRanBefore) {
  TempDir folder;
  ApplySeedRule(4);
  WriteRecipe(folder.Path(), 4);
  const std::string first = ReadFile(folder.Path() + "random.tex");
  ApplySeedRule(19626);
  WriteRecipe(folder.Path(), 19626);
  // Without this the third write would go on from the state that seed 19626 left, and its numbers
  // would differ.
  ApplySeedRule(4);
  WriteRecipe(folder.Path(), 4);
  EXPECT_EQ(ReadFile(folder.Path() + "random.tex"), first);
}

TEST(WriteRecipe, TruncatesALongerExistingFile) {
  TempDir folder;
  // The recipe of seed 11 has 90 bytes, so a write over the old text without shortening it would
  // leave 4910 of the x's behind.
  WriteFile(folder.Path() + "random.tex", std::string(5000, 'x'));
  ApplySeedRule(11);
  WriteRecipe(folder.Path(), 11);
  EXPECT_EQ(ReadFile(folder.Path() + "random.tex"), ReadFile(RECIPE_TESTDATA "seed_11.tex"));
}

TEST(WriteRecipe, EveryRecipeKeepsTheFileRules) {
  // Printable ASCII, CR LF after every line, no empty line, no blank at either end.
  for (unsigned seed = 1; seed <= 65535; seed += 97) {
    // The loop counter is wider than a seed: a 16-bit one would wrap past 65535 and never end the
    // loop.
    ApplySeedRule(static_cast<std::uint16_t>(seed));
    int lines = 0;
    ComposeRecipe(static_cast<std::uint16_t>(seed), [&](const std::string& line) {
      ++lines;
      // Leaves only this call of the sink, before front() and back() would touch an empty string.
      ASSERT_FALSE(line.empty());
      EXPECT_NE(line.front(), ' ');
      EXPECT_NE(line.back(), ' ');
      for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << "seed " << seed;
      // Only the first two numbers of "emboss" can be negative, being R(3) - 1, so a minus sign
      // anywhere else is an error.
      if (line.find('-') != std::string::npos) {
        EXPECT_EQ(line.rfind("emboss ", 0), 0u) << line;
      }
    });
    // Five lines remain when no pass writes any: two headers, two opening lines and the colour. A
    // pass adds at most 18, so nine passes give 5 + 9 * 18 = 167.
    EXPECT_GE(lines, 5);
    EXPECT_LE(lines, 167);
  }
}

TEST(WriteRecipe, UsesTheFolderAsItStandsAndLongNamesWhole) {
  TempDir folder;
  // No separator is added: the folder text is a prefix of the file name.
  ApplySeedRule(1);
  WriteRecipe(folder.Path() + "prefix-", 1);
  EXPECT_TRUE(test_support::Exists(folder.Path() + "prefix-random.tex"));

  // A folder far past 79 or 255 characters is used whole, never cut to another name.
  std::string deep = folder.Path();
  // Each level adds 62 characters, 372 in all, while each single name stays at 61, within the
  // usual limit of 255. A parent must exist before its child is made.
  for (int i = 0; i < 6; ++i) {
    deep += std::string(60, 'd') + std::to_string(i) + "/";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ApplySeedRule(1);
  WriteRecipe(deep, 1);
  EXPECT_EQ(ReadFile(deep + "random.tex"), ReadFile(RECIPE_TESTDATA "seed_1.tex"));
}

TEST(WriteRecipe, FailuresRaiseTheInputOutputErrorOfTheirCauseAndLeaveTheFileAsItWas) {
  TempDir folder;
  WriteFile(folder.Path() + "plain-file", "x");
  ASSERT_EQ(mkdir((folder.Path() + "holder/").c_str(), 0755), 0);
  // A directory holds the recipe's own name here, so no file can be put in its place.
  ASSERT_EQ(mkdir((folder.Path() + "holder/random.tex").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder.Path() + "fifo/").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((folder.Path() + "fifo/random.tex").c_str(), 0644), 0);
  // A folder read from a settings file may hold a NUL; the name must not end there.
  WriteFile(folder.Path() + "kept", "precious");
  struct Case {
    std::string folder;
    int code;
    const char* message;
  };
  // The NUL case gives its length, 2, because a string built from the bare literal would end at
  // the NUL and be empty.
  const Case cases[] = {
      {folder.Path() + "missing/", 3, "Invalid filename"},
      {folder.Path() + "plain-file/", 3, "Invalid filename"},
      {folder.Path() + "holder/", 5, "File access denied"},
      // Refused at once, not waited for, and left in place.
      {folder.Path() + "fifo/", 5, "File access denied"},
      {folder.Path() + "kept" + std::string("\0/", 2), 3, "Invalid filename"},
  };
  for (const Case& c : cases) {
    ApplySeedRule(1);
    try {
      WriteRecipe(c.folder, 1);
      // Records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.folder;
    } catch (const platform::EInOutError& error) {
      EXPECT_EQ(error.Code(), c.code) << c.folder;
      EXPECT_STREQ(error.what(), c.message) << c.folder;
      // Compares whole strings, so for the NUL case the part after the NUL must be in the subject
      // too.
      EXPECT_EQ(error.Subject(), c.folder + "random.tex");
    }
  }
  struct stat fifo {};
  ASSERT_EQ(lstat((folder.Path() + "fifo/random.tex").c_str(), &fifo), 0);
  // A replacement would have left a regular file under this name.
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  EXPECT_EQ(ReadFile(folder.Path() + "kept"), "precious");
}

TEST(WriteRecipe, AFullDiskSaysSoAndKeepsTheRecipeBefore) {
  test_support::ScratchFileSystem disk;
  // Where the small file system cannot be mounted, the test is skipped with the reason instead of
  // failing.
  if (!disk.Mounted()) GTEST_SKIP() << disk.Failure();
  ApplySeedRule(11);
  WriteRecipe(disk.Path(), 11);
  disk.Fill();
  try {
    ApplySeedRule(4);
    WriteRecipe(disk.Path(), 4);
    ADD_FAILURE() << "writing on a full disk succeeded";
  } catch (const platform::EInOutError& error) {
    EXPECT_EQ(error.Code(), 101);
    EXPECT_STREQ(error.what(), "Disk full");
    EXPECT_EQ(error.Subject(), disk.Path() + "random.tex");
  }
  EXPECT_EQ(ReadFile(disk.Path() + "random.tex"), ReadFile(RECIPE_TESTDATA "seed_11.tex"));
}

TEST(WriteRecipe, ALinkInTheRecipesPlaceIsReplacedAndWhatItLeadsToStays) {
  TempDir folder;
  ASSERT_EQ(mkdir((folder.Path() + "renderer/").c_str(), 0755), 0);
  const std::string document = folder.Path() + "document.txt";
  WriteFile(document, "the user's own text");
  ASSERT_EQ(chmod(document.c_str(), 0600), 0);
  const std::string recipe = folder.Path() + "renderer/random.tex";
  // The link leads in turn to a file, to nothing and to a directory.
  const std::string links_to[] = {document, folder.Path() + "nowhere", folder.Path()};
  for (const std::string& target : links_to) {
    SCOPED_TRACE(target);
    // Clears the recipe of the round before, since symlink refuses a name in use; in the first
    // round there is nothing to remove.
    std::remove(recipe.c_str());
    ASSERT_EQ(symlink(target.c_str(), recipe.c_str()), 0);
    ApplySeedRule(11);
    WriteRecipe(folder.Path() + "renderer/", 11);
    struct stat written {};
    // lstat looks at the name itself; stat would follow a surviving link and could report the
    // document as a regular file.
    ASSERT_EQ(lstat(recipe.c_str(), &written), 0);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(ReadFile(recipe), ReadFile(RECIPE_TESTDATA "seed_11.tex"));
  }
  EXPECT_EQ(ReadFile(document), "the user's own text");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(test_support::Exists(folder.Path() + "nowhere"));
}

TEST(WriteRecipe, AWriterKilledAtAnyMomentLeavesTheRecipeBeforeWhole) {
  for (const platform::ReplaceStage stage :
       {platform::ReplaceStage::kTemporaryMade, platform::ReplaceStage::kContentsWritten,
        platform::ReplaceStage::kBeforeRename}) {
    SCOPED_TRACE(static_cast<int>(stage));
    TempDir folder;
    ApplySeedRule(11);
    WriteRecipe(folder.Path(), 11);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // Static, so that the lambda can read it without a capture. The hook is set in the child
      // alone, and the parent's later write runs without it.
      static platform::ReplaceStage stop_at;
      stop_at = stage;
      platform::SetReplaceStageHook([](platform::ReplaceStage reached, const std::string&) {
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up.
        if (reached == stop_at) raise(SIGKILL);
      });
      ApplySeedRule(4);
      WriteRecipe(folder.Path(), 4);
      // Reached only if the stage never came; the normal exit then fails the WIFSIGNALED check. It
      // also keeps the child from running on as a second copy of the test.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(folder.Path() + "random.tex"), ReadFile(RECIPE_TESTDATA "seed_11.tex"));
    // The next write takes its place, whole.
    ApplySeedRule(4);
    WriteRecipe(folder.Path(), 4);
    EXPECT_EQ(ReadFile(folder.Path() + "random.tex"), ReadFile(RECIPE_TESTDATA "seed_4.tex"));
  }
}

}  // namespace
}  // namespace recipe
