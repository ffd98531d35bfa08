/*
 * Resolves a command word to a seed from the stored history or favourites. A word with no seed to
 * offer keeps is_word true and fills in the problem; any other argument returns the default
 * result.
 */
#include "app/command_words.h"

#include <random>
#include <vector>

#include "app/texture_history.h"

namespace app {

CommandWord ReadCommandWord(const std::string& argument) {
  CommandWord word;
  if (argument == kRestoreWord) {
    word.is_word = true;
    const std::vector<history::Entry> entries = TextureHistory().History();
    // The newest entry is last, so walking backwards finds the latest wallpaper first.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if (entry->wallpaper) {
        word.seed = entry->seed;
        return word;
      }
    }
    word.problem =
        "no wallpaper in the history to restore (" + TextureHistory().HistoryPath() + ")";
  } else if (argument == kFavouriteWord) {
    word.is_word = true;
    const std::vector<std::uint16_t> favourites = FavouriteSeeds();
    if (!favourites.empty()) {
      std::mt19937 random{std::random_device{}()};
      // Both bounds are inclusive, and on an empty list size() - 1 would wrap round.
      word.seed =
          favourites[std::uniform_int_distribution<std::size_t>(0, favourites.size() - 1)(random)];
      return word;
    }
    word.problem = "no favourites to choose from (" + TextureHistory().FavouritesPath() + ")";
  }
  return word;
}

}  // namespace app
