// Damaged recipes: each seed recipe cut short at many lengths, and with bytes replaced by
// characters that matter to the reader. Each one reads or is refused with a RecipeError,
// and whatever reads renders.
#include <gtest/gtest.h>

#include <string>

#include "qvr/recipe_reader.h"
#include "qvr/texture.h"
#include "testing/test_support.h"

namespace qvr {
namespace {

void ReadAndRender(const std::string& text) {
  try {
    const Recipe recipe = ReadRecipe(text.data(), text.size(), "damaged.tex");
    const Image image = Render(recipe, 19, 11, 1);
    EXPECT_EQ(image.rgb.size(), 19u * 11 * 3);
  } catch (const RecipeError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("damaged.tex:", 0), 0u) << error.what();
  }
}

TEST(DamagedRecipe, ReadsOrIsRefusedAndRenders) {
  for (int seed : {1, 4, 11, 19626, 65535}) {
    const std::string text =
        test_support::ReadFile(std::string(QVR_TESTDATA) + "seed_" + std::to_string(seed) + ".tex");
    for (std::size_t length = 0; length <= text.size(); length += 7) {
      ReadAndRender(text.substr(0, length));
    }
    for (std::size_t i = 0; i < text.size(); i += 3) {
      for (char c : {'\0', '-', '9', ' ', '\r', '\xff', 'x'}) {
        std::string damaged = text;
        damaged[i] = c;
        ReadAndRender(damaged);
      }
    }
  }
  ReadAndRender(
      "whirl 0 0 999999999999 -99999999999\nripple 1 1 1 1\nsupertur 99 99\n"
      "rasterize 1 1 255 0\nsmooth 999\n#color 1 1 1\n");
}

}  // namespace
}  // namespace qvr
