#include "command_line/command_words.h"

#include <random>
#include <vector>

#include "history/history_store.h"
#include "system/folders.h"

namespace app {

CommandWord ReadCommandWord(const std::string& argument) {
  const history::Store store(platform::StateFolder());
  CommandWord word;
  if (argument == kRestoreWord) {
    word.is_word = true;
    const std::vector<history::Entry> entries = store.History();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if (entry->wallpaper) {
        word.seed = entry->seed;
        return word;
      }
    }
    word.problem = "no wallpaper in the history to restore (" + store.HistoryPath() + ")";
  } else if (argument == kFavouriteWord) {
    word.is_word = true;
    const std::vector<history::Favourite> favourites = store.Favourites();
    if (!favourites.empty()) {
      std::mt19937 random{std::random_device{}()};
      word.seed =
          favourites[std::uniform_int_distribution<std::size_t>(0, favourites.size() - 1)(random)]
              .seed;
      return word;
    }
    word.problem = "no favourites to choose from (" + store.FavouritesPath() + ")";
  }
  return word;
}

}  // namespace app
