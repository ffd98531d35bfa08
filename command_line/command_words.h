#pragma once

// The words that the command line takes in place of a seed.
#include <cstdint>
#include <optional>
#include <string>

namespace app {

inline constexpr const char* kRestoreWord = "--restore";
inline constexpr const char* kFavouriteWord = "--favourite";

struct CommandWord {
  bool is_word = false;
  // The seed to make: "--restore" the last one of the history that became the wallpaper,
  // "--favourite" a favourite drawn at random. None when there is none such, with the
  // problem to report.
  std::optional<std::uint16_t> seed;
  std::string problem;
};

// What an argument says as a word; any argument that is no word is a seed.
CommandWord ReadCommandWord(const std::string& argument);

}  // namespace app
