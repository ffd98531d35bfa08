/*
 * Keeps one walk through the texture history per window and turns the stored history into lists of
 * seeds. The walk's state sits in a map keyed by the window's address, made on first use and
 * dropped when the window is destroyed. A step asks the window's trail for a seed; the run showing
 * it goes inside a WalkingRun, whose flags let TextureMade tell a walked texture from one that
 * ends the walk.
 */
#include "window/texture_history.h"

#include <QObject>

#include <map>
#include <set>

#include "history/trail.h"

namespace app {
namespace {

// What a main window has shown, kept for as long as the window lives.
struct WindowState {
  history::Trail trail;
  bool walking_run = false;
  bool walked_texture_made = false;
};
std::map<const QObject*, WindowState> window_states;

WindowState& StateOf(const QObject& window) {
  const auto [state, added] = window_states.try_emplace(&window);
  if (added) {
    // The key is only an address, so the entry must go with the window, or a later window at the
    // same address would inherit its walk.
    QObject::connect(&window, &QObject::destroyed, [key = &window] { window_states.erase(key); });
  }
  return state->second;
}

}  // namespace

void TextureMade(const QObject& window) {
  WindowState& state = StateOf(window);
  if (state.walking_run) {
    state.walked_texture_made = true;
  } else {
    state.trail.End();
  }
}

// Entries are read from the back, and place maps each seed to its index in the result. Seeds 7, 9,
// 7 give 7, 9: the last 7 is kept and the first only adds its wallpaper mark.
std::vector<history::Entry> HistoryNewestFirst() {
  const std::vector<history::Entry> entries = TextureHistory().History();
  std::vector<history::Entry> seeds;
  std::map<std::uint16_t, std::size_t> place;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const auto [known, added] = place.emplace(entry->seed, seeds.size());
    if (added) {
      seeds.push_back(*entry);
    } else {
      seeds[known->second].wallpaper |= entry->wallpaper;
    }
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
  return ReportedWrite(TextureHistory().SetFavourite(seed, favourite, history::Now()));
}

std::optional<std::uint16_t> StepBack(const QObject& window, bool texture_on_show) {
  return StateOf(window).trail.Back(TextureHistory().History(), texture_on_show);
}

std::optional<std::uint16_t> StepForward(const QObject& window) {
  return StateOf(window).trail.Forward();
}

bool CanStepBack(const QObject& window, bool texture_on_show) {
  return StateOf(window).trail.CanGoBack(TextureHistory().History(), texture_on_show);
}

bool CanStepForward(const QObject& window) { return StateOf(window).trail.CanGoForward(); }

WalkingRun::WalkingRun(const QObject& window) : window_(window) {
  WindowState& state = StateOf(window_);
  state.walking_run = true;
  // Cleared for each run, so that a texture from an earlier step cannot count for this one.
  state.walked_texture_made = false;
}
WalkingRun::~WalkingRun() {
  WindowState& state = StateOf(window_);
  state.walking_run = false;
  // A step whose run was refused or failed showed nothing: the walk has not moved.
  if (!state.walked_texture_made) state.trail.StepNotShown();
}

}  // namespace app
