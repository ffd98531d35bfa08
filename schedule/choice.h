#pragma once

// When the wallpaper changes on its own, and with what: the choice kept in the settings
// file's section [Schedule], and the words that name it. No Qt.
//
//   [Schedule]
//   Change=15m      never, login, or an interval of whole minutes (15m, 1h, 3h, 1d, 7m)
//   With=favourite  new (a texture from a seed drawn) or favourite (one drawn at random)
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "settings/keys.h"

namespace schedule {

using settings::kChangeKey;
using settings::kScheduleSection;
using settings::kWithKey;

inline constexpr char kNeverWord[] = "never";
inline constexpr char kOffWord[] = "off";  // what the command line also takes for never
inline constexpr char kLoginWord[] = "login";
inline constexpr char kNewTextureWord[] = "new";
inline constexpr char kFavouriteWord[] = "favourite";

enum class When { kNever, kAtLogin, kEvery };
enum class Source { kNewTexture, kFavourite };

struct Choice {
  When when = When::kNever;
  std::chrono::seconds interval{0};  // for kEvery: whole minutes, at least one
  Source source = Source::kNewTexture;
  bool operator==(const Choice& other) const {
    return when == other.when && source == other.source &&
           (when != When::kEvery || interval == other.interval);
  }
};

// The intervals offered first: 5, 15 and 30 minutes, 1 and 3 hours, 1 day.
const std::vector<std::chrono::seconds>& OfferedIntervals();

struct ChangeWord {
  bool valid = false;
  When when = When::kNever;
  std::chrono::seconds interval{0};
};

// What a Change= value or the command line's word says: never (also off), login, or an
// interval word of whole minutes from 1 minute on ("90s" is refused, "120s" is 2m).
ChangeWord ReadChangeWord(std::string_view word);

// The word stored for `choice`'s Change= and With= values.
std::string ChangeWordOf(const Choice& choice);
std::string SourceWordOf(Source source);

// The choice as a person reads it: "never", "at every login", "every 15 minutes".
std::string WhenPhrase(const Choice& choice);

struct StoredChoice {
  Choice choice;
  // One line for each value that does not read (and stands as never, or a new texture).
  std::vector<std::string> warnings;
};

// The choice in the settings text's values (blanks dropped; empty when missing).
StoredChoice ChoiceFromValues(std::string_view change, std::string_view with);

// Reads the choice from the settings file `file_name` (as the settings store names it).
StoredChoice ReadChoice(const std::string& file_name);

// Stores the choice in the settings file, every other byte kept. Raises the store's
// "Unable to write to %s" when it cannot.
void StoreChoice(const Choice& choice, const std::string& file_name);

}  // namespace schedule
