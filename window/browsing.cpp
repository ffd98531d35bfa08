#include "window/browsing.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QToolTip>

#include "toolkit/application.h"
#include "window/preview_menu.h"
#include "window/randqvr.h"
#include "window/texture_history.h"

namespace app {
namespace {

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
  const WalkingRun walking(window);
  MakeTexture(window, *seed);
}

QAction* AddAction(Tform1& window, const char* text, QKeySequence keys, void (*act)(Tform1&)) {
  auto* action = new QAction(text, &window);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  window.addAction(action);
  QObject::connect(action, &QAction::triggered, &window,
                   [&window, act] { platform::RunHandler([&window, act] { act(window); }); });
  return action;
}

}  // namespace

void AddBrowsingActions(Tform1& window) {
  QAction* back = AddAction(window, "Back", QKeySequence(Qt::ALT | Qt::Key_Left), GoBack);
  QAction* forward = AddAction(window, "Forward", QKeySequence(Qt::ALT | Qt::Key_Right), GoForward);
  QAction* gallery = AddAction(window, "Gallery\u2026", QKeySequence(Qt::CTRL | Qt::Key_B),
                               [](Tform1& w) { OpenGallery(w); });
  QAction* favourite = AddAction(window, "Mark as favourite", QKeySequence(Qt::CTRL | Qt::Key_D),
                                 ToggleFavouriteOnShow);
  favourite->setCheckable(true);

  auto* preview_menu = window.findChild<PreviewMenu*>();
  if (preview_menu == nullptr) return;
  QMenu* menu = preview_menu->Menu();
  menu->addSeparator();
  menu->addAction(back);
  menu->addAction(forward);
  menu->addAction(gallery);
  menu->addSeparator();
  menu->addAction(favourite);
  // The mark shows whether the texture on show is a favourite; with none on show there is
  // nothing to mark. Its key is always taken, and refused with a beep then.
  QObject::connect(menu, &QMenu::aboutToShow, favourite, [&window, favourite] {
    const auto& on_show = window.TextureOnShow();
    favourite->setEnabled(on_show.has_value());
    favourite->setChecked(on_show && IsFavourite(on_show->seed));
  });
  QObject::connect(menu, &QMenu::aboutToHide, favourite,
                   [favourite] { favourite->setEnabled(true); });
}

void GoBack(Tform1& window) { Walk(window, StepBack(window, window.TextureOnShow().has_value())); }

void GoForward(Tform1& window) { Walk(window, StepForward(window)); }

void ToggleFavouriteOnShow(Tform1& window) {
  const auto& on_show = window.TextureOnShow();
  if (!on_show) {
    QApplication::beep();
    return;
  }
  const std::optional<std::uint16_t> seed = on_show->seed;
  const bool favourite = !IsFavourite(*seed);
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
    if (const auto& on_show = window.TextureOnShow()) the_gallery->JumpTo(on_show->seed);
  }
  the_gallery->show();
  the_gallery->raise();
  the_gallery->activateWindow();
  return *the_gallery;
}

}  // namespace app
