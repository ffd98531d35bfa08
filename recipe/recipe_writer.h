#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace recipe {

// The name of the recipe file, appended to the renderer folder as it stands.
inline constexpr const char* kRecipeFileName = "random.tex";

// Composes the recipe for the seed from the current GeneratorState, handing each line
// (without its line end) to the sink as soon as it is complete. Every number is one
// draw of RandomBelow, in the file's fixed order.
void ComposeRecipe(std::uint16_t seed, const std::function<void(const std::string&)>& sink);

// Writes the recipe as folder + "random.tex", every line ending with CR LF, in place of
// the file there (a symbolic link there is replaced, not written through). Raises
// platform::EInOutError naming the file when it cannot; the file is then as it was.
void WriteRecipe(const std::string& folder, std::uint16_t seed);

}  // namespace recipe
