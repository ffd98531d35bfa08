#include "window/texture_history.h"

#include <QTimer>

#include <map>
#include <set>

#include "history/trail.h"
#include "run/trace.h"
#include "system/ascii.h"
#include "system/folders.h"
#include "toolkit/application.h"
#include "window/randqvr.h"

namespace app {
namespace {

// What a main window has shown, kept for as long as the window lives.
struct WindowState {
  history::Trail trail;
  bool walking_run = false;
};
std::map<const QObject*, WindowState> window_states;

WindowState& StateOf(const QObject& window) {
  const auto [state, added] = window_states.try_emplace(&window);
  if (added) {
    QObject::connect(&window, &QObject::destroyed, [key = &window] { window_states.erase(key); });
  }
  return state->second;
}
std::function<void(const std::string&)> write_failure_reporter;
std::set<std::string> reported_files;

void ShowWriteFailure(const std::string& message) {
  if (write_failure_reporter) {
    write_failure_reporter(message);
    return;
  }
  platform::TApplication* application = platform::TApplication::Instance();
  if (application == nullptr || form1 == nullptr || !form1->isVisible()) {
    PrintTrace(message);
    return;
  }
  // After the run that wrote has ended, so that the box holds up nothing of it.
  std::string text = message;
  if (!text.empty()) text[0] = platform::AsciiUpper(text[0]);
  QTimer::singleShot(0, application, [application, text] {
    application->Reporter().ShowError(application->Title(), platform::WithFullStop(text), "");
  });
}

bool Reported(const std::optional<history::WriteFailure>& failure) {
  if (!failure) return true;
  if (reported_files.insert(failure->path).second) ShowWriteFailure(failure->message);
  return false;
}

}  // namespace

history::Store TextureHistory() { return history::Store(platform::StateFolder()); }

void RecordTexture(const QObject& window, std::uint16_t seed, bool became_wallpaper) {
  WindowState& state = StateOf(window);
  if (!state.walking_run) state.trail.End();
  Reported(TextureHistory().Record({seed, history::Now(), became_wallpaper}));
}

void RecordWallpaper(std::uint16_t seed) {
  Reported(TextureHistory().Record({seed, history::Now(), true}));
}

std::vector<std::uint16_t> HistorySeedsNewestFirst() {
  const std::vector<history::Entry> entries = TextureHistory().History();
  std::vector<std::uint16_t> seeds;
  std::set<std::uint16_t> seen;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (seen.insert(entry->seed).second) seeds.push_back(entry->seed);
  }
  return seeds;
}

std::vector<std::uint16_t> FavouriteSeeds() {
  const std::vector<history::Favourite> favourites = TextureHistory().Favourites();
  std::vector<std::uint16_t> seeds;
  for (auto favourite = favourites.rbegin(); favourite != favourites.rend(); ++favourite) {
    seeds.push_back(favourite->seed);
  }
  return seeds;
}

bool IsFavourite(std::uint16_t seed) { return TextureHistory().IsFavourite(seed); }

bool SetFavourite(std::uint16_t seed, bool favourite) {
  return Reported(TextureHistory().SetFavourite(seed, favourite, history::Now()));
}

std::optional<std::uint16_t> StepBack(const QObject& window, bool texture_on_show) {
  return StateOf(window).trail.Back(TextureHistory().History(), texture_on_show);
}

std::optional<std::uint16_t> StepForward(const QObject& window) {
  return StateOf(window).trail.Forward();
}

WalkingRun::WalkingRun(const QObject& window) : window_(window) {
  StateOf(window_).walking_run = true;
}
WalkingRun::~WalkingRun() { StateOf(window_).walking_run = false; }

void SetWriteFailureReporter(std::function<void(const std::string&)> reporter) {
  write_failure_reporter = std::move(reporter);
  reported_files.clear();
}

}  // namespace app
