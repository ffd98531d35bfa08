/*
 * Checks the recipe reader through its public interface, with recipes held in strings. Most tests
 * walk a table of inputs and expected results, and the trace on each entry tells which one failed.
 * Accepted recipes are compared field by field, rejected ones by their full message, so changing
 * the wording of an error means changing the tables here. The clamping test also renders its
 * recipes, which ties the reader's ranges to what the renderer can handle.
 */
#include "qvr/recipe_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvr/texture.h"

namespace qvr {
namespace {

// The name is only a label for messages, and no such file is opened; the expected error texts
// start with it.
Recipe Read(const std::string& text) { return ReadRecipe(text.data(), text.size(), "random.tex"); }

// Only RecipeError is caught, so any other exception fails the test. The fallback text makes a
// wrongly accepted recipe show up as a mismatch.
std::string ErrorOf(const std::string& text) {
  try {
    Read(text);
  } catch (const RecipeError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(RecipeReader, ReadsEveryLineKind) {
  const Recipe recipe = Read(
      "// Random QVR Texture\r\n// Seed #4\r\nbasetex1 19 1\r\nweird2 1 4 1 1 1 3 2 3\r\n"
      "smooth 1\r\nsmooth\r\nnoise 38\r\nintpol 14 13\r\nrasterize 14 11 74 236\r\n"
      "whirl 13 167 251 70\r\nripple 58 150 42 3\r\ninvert\r\nturbulence 2 1 0 3 23 3\r\n"
      "supertur 9 14\r\nemboss -1 -1 223\r\nscratch\r\nscratch2\r\n#color 62 41 158\r\n");
  const struct {
    Operation operation;
    std::vector<int> numbers;
  } expected[] = {
      {Operation::kBaseTex, {19, 1}},
      {Operation::kWeird, {2, 1, 4, 1, 1, 1, 3, 2, 3}},
      {Operation::kSmooth, {1}},
      {Operation::kSmooth, {1}},  // no number: the default radius
      {Operation::kNoise, {38}},
      {Operation::kIntpol, {14, 13}},
      {Operation::kRasterize, {14, 11, 74, 236}},
      {Operation::kWhirl, {13, 167, 251, 70}},
      {Operation::kRipple, {58, 150, 42, 3}},
      {Operation::kInvert, {}},
      {Operation::kTurbulence, {2, 1, 0, 3, 23, 3}},
      {Operation::kSuperTur, {9, 14}},
      {Operation::kEmboss, {-1, -1, 223}},
      {Operation::kScratch, {}},
      {Operation::kScratch2, {}},
  };
  // Stops the test on a mismatch, since the loop below indexes `expected` by step.
  ASSERT_EQ(recipe.steps.size(), std::size(expected));
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = recipe.steps[i];
    EXPECT_EQ(step.operation, expected[i].operation);
    EXPECT_EQ(step.line, static_cast<int>(i) + 3);
    // Taking step.count numbers checks the count as well: "invert" must give an empty list, and a
    // bare "smooth" a list of one.
    EXPECT_EQ(std::vector<int>(step.numbers.begin(), step.numbers.begin() + step.count),
              expected[i].numbers);
  }
  EXPECT_EQ(recipe.color, (std::array<int, 3>{62, 41, 158}));
}

TEST(RecipeReader, ToleratesLineEndsBlanksAndComments) {
  // In order: CR LF, LF with no end on the last line, CR alone, and a mix with tabs, blank lines
  // and an indented comment.
  const std::string forms[] = {
      "whirl 1 2 33 44\r\n#color 1 2 3\r\n",
      "whirl 1 2 33 44\n#color 1 2 3",
      "whirl 1 2 33 44\r#color 1 2 3\r",
      "  // a comment\n\n\t whirl   1 2\t33 44  \r\n\r\n#color 1 2 3 \n\n",
  };
  for (const std::string& text : forms) {
    SCOPED_TRACE(text);
    const Recipe recipe = Read(text);
    ASSERT_EQ(recipe.steps.size(), 1u);
    EXPECT_EQ(recipe.steps[0].operation, Operation::kWhirl);
    // The last number is right only if all the words before it were split correctly.
    EXPECT_EQ(recipe.steps[0].numbers[3], 44);
    EXPECT_EQ(recipe.color, (std::array<int, 3>{1, 2, 3}));
  }
  // "weird" with a space before its first number reads the same.
  EXPECT_EQ(Read("weird 3 1 2 3 4 1 2 3 4\n#color 0 0 0\n").steps[0].numbers[0], 3);
}

TEST(RecipeReader, ReportsErrorsWithFileAndLine) {
  // Each entry has to get past the earlier checks to reach its own: "weirdo" is followed by eight
  // numbers so that the count of nine holds and the "o" itself is refused. The first entry shows
  // that comment and blank lines are counted in the line number.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"// x\n\nwhirl 1 2 3\n#color 1 2 3\n", "random.tex:3: whirl needs 4 numbers, got 3"},
      {"noise\n#color 1 2 3\n", "random.tex:1: noise needs 1 number, got 0"},
      {"invert 1\n#color 1 2 3\n", "random.tex:1: invert needs no numbers, got 1"},
      {"smooth 1 2\n#color 1 2 3\n", "random.tex:1: smooth needs at most 1 number, got 2"},
      {"weird1 2 3\n#color 1 2 3\n", "random.tex:1: weird needs 9 numbers, got 3"},
      {"#color 1 2\n", "random.tex:1: #color needs 3 numbers, got 2"},
      {"blur 3\n#color 1 2 3\n", "random.tex:1: unknown keyword \"blur\""},
      {"Smooth\n#color 1 2 3\n", "random.tex:1: unknown keyword \"Smooth\""},
      {"weirdo 1 2 3 4 5 6 7 8\n#color 1 2 3\n", "random.tex:1: \"o\" is not a whole number"},
      {"\x01\xff\n", "random.tex:1: unknown keyword \"\\x01\\xff\""},
      {"noise 3.5\n#color 1 2 3\n", "random.tex:1: \"3.5\" is not a whole number"},
      {"noise -\n#color 1 2 3\n", "random.tex:1: \"-\" is not a whole number"},
      {"noise 12a\n#color 1 2 3\n", "random.tex:1: \"12a\" is not a whole number"},
      {"whirl 1 2 3 4\n", "random.tex:1: missing \"#color\" line"},
      {"", "random.tex:1: missing \"#color\" line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorOf(c.text), c.message);
  }
}

// Every number of every operation beyond both ends of its range: each is clamped into it,
// and the clamped step renders (a ripple of wavelength 0, or a grid of no cells, would not).
TEST(RecipeReader, ClampsNumbersIntoSafeRanges) {
  const struct {
    const char* line;
    std::vector<int> numbers;
  } cases[] = {
      {"basetex1 0 9", {2, 3}},
      {"basetex1 999 -5", {128, 1}},
      {"weird0 -1 -1 -1 -1 -1 -1 -1 -1", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"weird9 9 9 9 9 9 9 9 99", {8, 8, 8, 8, 8, 8, 8, 8, 8}},
      {"smooth 99999999999999", {32}},
      {"smooth -3", {0}},
      {"noise -5", {0}},
      {"noise 300", {255}},
      {"intpol 0 999", {2, 128}},
      {"intpol 999 1", {128, 2}},
      {"rasterize 0 0 -1 256", {2, 1, 0, 255}},
      {"rasterize 999 99 300 -9", {128, 64, 255, 0}},
      {"whirl -1 300 0 5000", {0, 255, 1, 1080}},
      {"whirl 256 -3 999 -5000", {255, 0, 512, -1080}},
      {"ripple 128 128 200 0", {128, 128, 200, 1}},
      {"ripple -1 999 0 65", {0, 255, 1, 64}},
      {"ripple 1 1 513 -4", {1, 1, 512, 1}},
      {"turbulence 9 9 9 9 200 -3", {8, 8, 8, 8, 128, 0}},
      {"turbulence -1 -1 -1 -1 -1 999", {0, 0, 0, 0, 0, 128}},
      {"supertur 65 -1", {64, 0}},
      {"supertur -1 65", {0, 64}},
      {"emboss -7 +3 999", {-1, 1, 255}},
      {"emboss 2 -2 -1", {1, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The color line goes below, above and inside the byte range, so each case also checks that
    // -1, 256 and 128 become 0, 255 and 128.
    const Recipe recipe = Read(std::string(c.line) + "\n#color -1 256 128\n");
    ASSERT_EQ(recipe.steps.size(), 1u);
    const Step& step = recipe.steps[0];
    EXPECT_EQ(std::vector<int>(step.numbers.begin(), step.numbers.begin() + c.numbers.size()),
              c.numbers);
    EXPECT_EQ(recipe.color, (std::array<int, 3>{0, 255, 128}));
    // A single pixel is the extreme case for operations that wrap around the edges: in emboss each
    // neighbour is then the pixel itself. The second size is odd and not square.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{67, 45}}) {
      const Image image = Render(recipe, w, h, 2);
      // Three values per pixel, so 67 by 45 gives 9045.
      EXPECT_EQ(image.rgb.size(), std::size_t(w) * h * 3);
    }
  }
}

TEST(RecipeReader, EnforcesLimits) {
  std::string lines;
  for (std::size_t i = 0; i < kMaxRecipeLines; ++i) lines += "invert\n";
  // Dropping 7 characters removes one "invert" line, and the color line takes its place: exactly
  // 10000 lines, of which 9999 are steps.
  EXPECT_EQ(Read(lines.substr(0, lines.size() - 7) + "#color 1 2 3\n").steps.size(),
            kMaxRecipeLines - 1);
  // Here the color line is number 10001, so the limit is reported before its content is looked at.
  EXPECT_EQ(ErrorOf(lines + "#color 1 2 3\n"),
            "random.tex:10001: recipe has more than 10000 lines");
  // The spaces form a single blank line, so the line limit plays no part; the size is refused
  // before any line is read, and the message has no line number.
  EXPECT_EQ(ErrorOf(std::string(kMaxRecipeBytes + 1, ' ')),
            "random.tex: recipe is larger than 1048576 bytes");
}

TEST(RecipeReader, SeedFollowsTheBytes) {
  const std::string text = "invert\n#color 1 2 3\n";
  EXPECT_EQ(Read(text).seed, Read(text).seed);
  // The texts differ in one digit of the color, with the same steps. The hash is fixed, so this
  // result cannot vary between runs.
  EXPECT_NE(Read(text).seed, Read("invert\n#color 1 2 4\n").seed);
}

}  // namespace
}  // namespace qvr
