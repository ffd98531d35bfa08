/*
 * Binds keys of the main window to walking the history, marking favourites and opening the
 * gallery. A history step and a gallery pick both end in gentex through MakeTexture, inside the
 * handler wrapper. The gallery gets its actions as callbacks, and the_gallery is shared so that a
 * toggled favourite can refresh it.
 */
#include "app/browsing.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>
#include <QToolTip>

#include "app/randqvr.h"
#include "app/texture_history.h"
#include "toolkit/application.h"

namespace app {
namespace {

// Becomes null by itself when the window deletes the gallery, so OpenGallery then makes a new one.
QPointer<gallery::GalleryWindow> the_gallery;

// The run for a seed, as a handler runs it: an error ends it in the error box.
void MakeTexture(Tform1& window, std::uint16_t seed) {
  platform::RunHandler([&window, seed] { window.gentex(seed); });
}

void Walk(Tform1& window, std::optional<std::uint16_t> seed) {
  if (!seed) {
    QApplication::beep();
    return;
  }
  // Named so that it lives until the run has returned; an unnamed temporary would end before
  // MakeTexture starts.
  const WalkingRun walking(window);
  MakeTexture(window, *seed);
}

void AddKey(Tform1& window, QKeySequence keys, void (*action)(Tform1&)) {
  // The window owns the shortcut and deletes it.
  auto* shortcut = new QShortcut(keys, &window);
  QObject::connect(shortcut, &QShortcut::activated, &window, [&window, action] {
    platform::RunHandler([&window, action] { action(window); });
  });
}

}  // namespace

void AddBrowsingKeys(Tform1& window) {
  AddKey(window, QKeySequence(Qt::ALT | Qt::Key_Left), GoBack);
  AddKey(window, QKeySequence(Qt::ALT | Qt::Key_Right), GoForward);
  // The lambda drops OpenGallery's result to fit the void action type.
  AddKey(window, QKeySequence(Qt::CTRL | Qt::Key_B), [](Tform1& w) { OpenGallery(w); });
  AddKey(window, QKeySequence(Qt::CTRL | Qt::Key_D), ToggleFavouriteOnShow);
}

void GoBack(Tform1& window) { Walk(window, StepBack(window)); }

void GoForward(Tform1& window) { Walk(window, StepForward(window)); }

void ToggleFavouriteOnShow(Tform1& window) {
  const std::optional<std::uint16_t> seed = SeedOnShow(window);
  if (!seed) {
    QApplication::beep();
    return;
  }
  const bool favourite = !IsFavourite(*seed);
  // An unsaved change shows no tip and leaves the gallery alone.
  if (!SetFavourite(*seed, favourite)) return;
  QToolTip::showText(
      window.tex->mapToGlobal(QPoint(8, 8)),
      QString(favourite ? "Seed %1 is a favourite" : "Seed %1 is no longer a favourite").arg(*seed),
      window.tex);
  if (the_gallery) the_gallery->ShowView(the_gallery->CurrentView());
}

gallery::GalleryWindow& OpenGallery(Tform1& window) {
  if (!the_gallery) {
    gallery::GalleryHooks hooks;
    hooks.make_texture = [&window](std::uint16_t seed) { MakeTexture(window, seed); };
    hooks.history = HistorySeedsNewestFirst;
    hooks.favourites = FavouriteSeeds;
    hooks.set_favourite = [](std::uint16_t seed, bool favourite) { SetFavourite(seed, favourite); };
    // A window of its own that belongs to the main window and goes with it.
    the_gallery = new gallery::GalleryWindow(std::move(hooks), &window);
    // Only a new gallery jumps to the seed; for an existing one just the calls below run.
    if (const std::optional<std::uint16_t> seed = SeedOnShow(window)) the_gallery->JumpTo(*seed);
  }
  the_gallery->show();
  the_gallery->raise();
  the_gallery->activateWindow();
  return *the_gallery;
}

}  // namespace app
