#pragma once

// The words that the command line takes in place of a seed.
#include <string>

namespace app {

inline constexpr const char* kRestoreWord = "--restore";
inline constexpr const char* kFavouriteWord = "--favourite";

// "--restore" asks for the last wallpaper of the history again, "--favourite" for a
// favourite drawn at random; any other argument is a seed.
enum class SeedWord { kNone, kRestore, kFavourite };
SeedWord ReadSeedWord(const std::string& argument);

}  // namespace app
