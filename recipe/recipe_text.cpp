/*
 * Composes a recipe in memory by lending the global state to ComposeRecipe: saved, set to the
 * seed, then put back.
 */
#include "recipe/recipe_text.h"

#include "recipe/generator.h"
#include "recipe/recipe_writer.h"

namespace recipe {

std::string RecipeText(std::uint16_t seed) {
  const std::uint32_t state_before = GeneratorState;
  GeneratorState = seed;
  std::string text;
  ComposeRecipe(seed, [&text](const std::string& line) { text += line + "\r\n"; });
  GeneratorState = state_before;
  return text;
}

}  // namespace recipe
