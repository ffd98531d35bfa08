/*
 * Translates a schedule choice between its typed form, the words of the settings file and a phrase
 * for people. Reading passes both values through one parser, and storing writes words which that
 * parser accepts, so a stored choice reads back equal. A value that does not read is no failure:
 * its field keeps the default and a warning goes back with the choice.
 */
#include "schedule/choice.h"

#include "schedule/interval.h"
#include "settings/profile.h"
#include "system/ascii.h"

namespace schedule {
namespace {

using std::chrono::minutes;

// The backslash is escaped too, so that one typed in the file cannot pass for an escape made here;
// byte 0x01 comes out as \x01.
std::string Printable(std::string_view text) {
  return platform::WithBytesEscaped(
      text, [](unsigned char byte) { return byte >= 0x20 && byte < 0x7f && byte != '\\'; });
}

}  // namespace

const std::vector<std::chrono::seconds>& OfferedIntervals() {
  static const std::vector<std::chrono::seconds> kOffered = {
      minutes(5), minutes(15), minutes(30), minutes(60), minutes(180), minutes(1440)};
  return kOffered;
}

ChangeWord ReadChangeWord(std::string_view word) {
  ChangeWord read;
  if (platform::EqualIgnoringAsciiCase(word, kNeverWord) ||
      platform::EqualIgnoringAsciiCase(word, kOffWord)) {
    read.valid = true;
    return read;
  }
  if (platform::EqualIgnoringAsciiCase(word, kLoginWord)) {
    read.valid = true;
    read.when = When::kAtLogin;
    return read;
  }
  const std::optional<std::chrono::seconds> interval = ParseInterval(word);
  // 90 seconds leave 30 over and are refused; 120 leave none and pass. A refused word returns the
  // defaults, so only `valid` tells it from never.
  if (interval && interval->count() % 60 == 0) {
    read.valid = true;
    read.when = When::kEvery;
    read.interval = *interval;
  }
  return read;
}

std::string ChangeWordOf(const Choice& choice) {
  switch (choice.when) {
    case When::kNever:
      return kNeverWord;
    case When::kAtLogin:
      return kLoginWord;
    case When::kEvery:
      break;
  }
  // Only kEvery gets here, so an interval left in another kind of choice is ignored.
  return IntervalWord(choice.interval);
}

std::string SourceWordOf(Source source) {
  return source == Source::kFavourite ? kFavouriteWord : kNewTextureWord;
}

std::string WhenPhrase(const Choice& choice) {
  switch (choice.when) {
    case When::kNever:
      return "never";
    case When::kAtLogin:
      return "at every login";
    case When::kEvery:
      break;
  }
  return EveryPhrase(choice.interval);
}

StoredChoice ChoiceFromValues(std::string_view change, std::string_view with) {
  StoredChoice stored;
  // An empty value means the key is missing and gives never without a warning, whereas
  // ReadChangeWord itself calls an empty word invalid.
  if (!change.empty()) {
    const ChangeWord word = ReadChangeWord(change);
    if (word.valid) {
      stored.choice.when = word.when;
      stored.choice.interval = word.interval;
    } else {
      stored.warnings.push_back("[" + std::string(kScheduleSection) + "] " + kChangeKey + "=" +
                                Printable(change) +
                                " is neither never, login nor an interval of whole minutes "
                                "(15m, 1h, 1d); the wallpaper is not changed on its own");
    }
  }
  // Judged apart from Change: 15m with an unknown source still gives every 15 minutes, with a new
  // texture and one warning.
  if (platform::EqualIgnoringAsciiCase(with, kFavouriteWord)) {
    stored.choice.source = Source::kFavourite;
  } else if (!with.empty() && !platform::EqualIgnoringAsciiCase(with, kNewTextureWord)) {
    stored.warnings.push_back("[" + std::string(kScheduleSection) + "] " + kWithKey + "=" +
                              Printable(with) + " is neither " + kNewTextureWord + " nor " +
                              kFavouriteWord + "; using " + kNewTextureWord);
  }
  return stored;
}

StoredChoice ReadChoice(const std::string& file_name) {
  return ChoiceFromValues(platform::ReadProfileString(kScheduleSection, kChangeKey, "", file_name),
                          platform::ReadProfileString(kScheduleSection, kWithKey, "", file_name));
}

void StoreChoice(const Choice& choice, const std::string& file_name) {
  platform::WriteProfileString(kScheduleSection, kChangeKey, ChangeWordOf(choice), file_name);
  // Written for never as well, so the source outlasts switching the schedule off.
  platform::WriteProfileString(kScheduleSection, kWithKey, SourceWordOf(choice.source), file_name);
}

}  // namespace schedule
