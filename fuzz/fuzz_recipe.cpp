// The renderer's recipe reader over any bytes, and the whole render of what it accepts at
// a small size (1 to 24 pixels a side, from the recipe's seed, so that odd sizes and
// sizes below the operations' own scales are met). One recipe in eight is also rendered
// taller, in several bands of rows and blur chunks, on one thread and on three.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "qvr/recipe_reader.h"
#include "qvr/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvr::Recipe recipe;
  try {
    recipe = qvr::ReadRecipe(reinterpret_cast<const char*>(data), size, "fuzz.tex");
  } catch (const qvr::RecipeError& error) {
    FUZZ_CHECK(std::string(error.what()).rfind("fuzz.tex", 0) == 0);
    FUZZ_CHECK(!error.Reason().empty());
    return 0;
  }
  FUZZ_CHECK(recipe.steps.size() <= qvr::kMaxRecipeLines);
  for (const int channel : recipe.color) FUZZ_CHECK(channel >= 0 && channel <= 255);

  // The work estimate holds for any recipe, at the largest size too.
  const double work = qvr::EstimatedWork(recipe, qvr::kMaxSize, qvr::kMaxSize);
  FUZZ_CHECK(work >= 0 && work < 1e30);

  const int width = 1 + static_cast<int>(recipe.seed % 24);
  const int height = 1 + static_cast<int>((recipe.seed >> 8) % 24);
  const qvr::Image image = qvr::Render(recipe, width, height, 1);
  FUZZ_CHECK(image.width == width && image.height == height);
  FUZZ_CHECK(image.rgb.size() == static_cast<std::size_t>(width) * height * 3);
  // The picture does not depend on the number of threads.
  if (recipe.seed % 8 == 0) {
    const int tall = 1 + static_cast<int>((recipe.seed >> 16) % 200);
    FUZZ_CHECK(qvr::Render(recipe, width, tall, 3).rgb == qvr::Render(recipe, width, tall, 1).rgb);
  }
  return 0;
}
