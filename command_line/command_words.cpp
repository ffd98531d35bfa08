/*
 * Matches the whole argument, case included; anything else, even empty text, gives kNone.
 */
#include "command_line/command_words.h"

namespace app {

SeedWord ReadSeedWord(const std::string& argument) {
  if (argument == kRestoreWord) return SeedWord::kRestore;
  if (argument == kFavouriteWord) return SeedWord::kFavourite;
  return SeedWord::kNone;
}

}  // namespace app
