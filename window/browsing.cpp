#include "window/browsing.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "toolkit/application.h"
#include "window/preview_menu.h"
#include "window/randqvr.h"
#include "window/texture_history.h"

namespace app {
namespace {

QPointer<gallery::GalleryWindow> the_gallery;

// The star in the preview's top right corner while the texture on show is a favourite. It
// is drawn whenever the preview is, so a new texture on show brings its own mark.
class FavouriteStar : public QWidget {
 public:
  static constexpr int kSize = 24;
  static constexpr const char* kName = "favouriteStar";
  explicit FavouriteStar(Tform1& window) : QWidget(window.tex), window_(window) {
    setObjectName(kName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window.tex->width() - kSize - 4, 4, kSize, kSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& on_show = window_.TextureOnShow();
    if (!on_show || !IsFavourite(on_show->seed)) return;
    QPainter painter(this);
    gallery::PaintStar(painter, QRectF(rect()).adjusted(1, 1, -1, -1), true);
  }

 private:
  Tform1& window_;
};

// After the favourites changed: the preview's star and the gallery show them again.
void FavouritesChanged(Tform1& window) {
  // By name: the class has no meta-object of its own for a typed search.
  if (auto* star = window.findChild<QWidget*>(FavouriteStar::kName)) star->update();
  if (the_gallery) the_gallery->ShowView(the_gallery->CurrentView());
}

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
  // Back and Forward are greyed where the walk ends; the mark shows whether the texture on
  // show is a favourite, and with none on show there is nothing to mark. Their keys are
  // always taken, and refused with a beep then.
  QObject::connect(menu, &QMenu::aboutToShow, favourite, [&window, back, forward, favourite] {
    const auto& on_show = window.TextureOnShow();
    back->setEnabled(CanStepBack(window, on_show.has_value()));
    forward->setEnabled(CanStepForward(window));
    favourite->setEnabled(on_show.has_value());
    favourite->setChecked(on_show && IsFavourite(on_show->seed));
  });
  QObject::connect(menu, &QMenu::aboutToHide, favourite, [back, forward, favourite] {
    for (QAction* action : {back, forward, favourite}) action->setEnabled(true);
  });

  new FavouriteStar(window);
}

void GoBack(Tform1& window) { Walk(window, StepBack(window, window.TextureOnShow().has_value())); }

void GoForward(Tform1& window) { Walk(window, StepForward(window)); }

void ToggleFavouriteOnShow(Tform1& window) {
  const auto& on_show = window.TextureOnShow();
  if (!on_show) {
    QApplication::beep();
    return;
  }
  const std::uint16_t seed = on_show->seed;
  const bool favourite = !IsFavourite(seed);
  if (!SetFavourite(seed, favourite)) return;
  if (!window.Generating()) {
    window.status->setText(
        QString(favourite ? "Seed %1 marked as a favourite" : "Seed %1 is no longer a favourite")
            .arg(seed));
  }
  FavouritesChanged(window);
}

gallery::GalleryWindow& OpenGallery(Tform1& window) {
  if (!the_gallery) {
    gallery::GalleryHooks hooks;
    hooks.make_texture = [&window](std::uint16_t seed) { MakeTexture(window, seed); };
    hooks.history = [] {
      std::vector<gallery::HistorySeed> seeds;
      for (const history::Entry& made : HistoryNewestFirst()) {
        seeds.push_back({made.seed, made.time, made.wallpaper});
      }
      return seeds;
    };
    hooks.favourites = FavouriteSeeds;
    hooks.set_favourite = [&window](std::uint16_t seed, bool favourite) {
      SetFavourite(seed, favourite);
      if (auto* star = window.findChild<QWidget*>(FavouriteStar::kName)) star->update();
    };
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
