// Fuzz entry for the recipe reader: any bytes must either read as a recipe or raise
// RecipeError, never crash; a recipe that reads is rendered small, so that clamped numbers
// of every operation are exercised too. Built as a libFuzzer program with clang
// (qvr_fuzz), and run over a fixed set of damaged recipes by the tests.
#include <cstddef>
#include <cstdint>

#include "qvr/recipe_reader.h"
#include "qvr/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const qvr::Recipe recipe =
        qvr::ReadRecipe(reinterpret_cast<const char*>(data), size, "fuzz.tex");
    if (recipe.steps.size() <= 64) qvr::Render(recipe, 19, 11, 1);
  } catch (const qvr::RecipeError&) {
  }
  return 0;
}
