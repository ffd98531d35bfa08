#pragma once

#include <cstdint>
#include <string>

namespace recipe {

// The bytes of the recipe file that a run writes for the seed (1..65535), CR LF line ends
// and all, so that the renderer gives the same picture from them. The generator's state is
// left as it was found: this may be asked for at any time, also during a run's wait.
// Like the generator it belongs to the thread that runs the generation.
std::string RecipeText(std::uint16_t seed);

}  // namespace recipe
