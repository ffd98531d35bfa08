// Choosing by looking, on the real main window and generation run (offscreen platform,
// stand-in renderer): the gallery, Back and Forward, favourites, and what happens when the
// history cannot be written.
#include "window/browsing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <map>

#include "recipe/recipe_text.h"
#include "settings/config.h"
#include "settings/ini_file.h"
#include "testing/gui_test_support.h"
#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"
#include "window/preview_menu.h"
#include "window/randqvr.h"
#include "window/texture_history.h"
#include "window/window_fixture.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;

class Browsing : public window_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    app::SetWriteFailureReporter([this](const std::string& text) { failures_.push_back(text); });
    ShowActive();
  }

  void TearDown() override {
    app::SetWriteFailureReporter({});
    WindowTest::TearDown();
  }

  // The seed of the texture on show, as the status line says.
  static int ShownSeed() {
    const QString status = form1->status->text();
    return status.startsWith("Seed value for last texture: ") ? status.mid(29).toInt() : -1;
  }
  std::string Recipe() const { return ReadFile(renderer_folder_ + "random.tex"); }
  static void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
  }

  std::vector<std::string> failures_;
};

TEST_F(Browsing, TheGalleryOpensPagesAndMakesATextureThroughTheRun) {
  form1->gentex(3);
  Key(form1, Qt::Key_B, Qt::ControlModifier);
  gallery::GalleryWindow& gallery = app::OpenGallery(*form1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
  EXPECT_EQ(gallery.Pages().Current(), 3);  // at the seed on show

  Key(gallery.grid, Qt::Key_PageDown);
  EXPECT_EQ(gallery.Pages().Current(), 3 + gallery.Pages().PageSize());
  const std::uint16_t seed = *gallery.Pages().Current();
  Key(gallery.grid, Qt::Key_Return);
  EXPECT_EQ(ShownSeed(), seed);
  EXPECT_EQ(Recipe(), recipe::RecipeText(seed));
  EXPECT_FALSE(form1->tex->pixmap().isNull());

  gallery.ShowView(gallery::GalleryWindow::View::kHistory);
  EXPECT_EQ(gallery.Pages().SeedAt(0), seed);
  EXPECT_EQ(gallery.Pages().SeedAt(1), 3);
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(failures_.empty());
}

TEST_F(Browsing, BackAndForwardShowTheHistoryAgainThroughTheRun) {
  Key(form1, Qt::Key_Left, Qt::AltModifier);  // nothing made yet
  EXPECT_EQ(ShownSeed(), -1);
  for (const std::uint16_t seed : {5, 6, 7}) form1->gentex(seed);

  std::vector<int> shown;
  for (const Qt::Key key :
       {Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}) {
    Key(form1, key, Qt::AltModifier);
    shown.push_back(ShownSeed());
  }
  EXPECT_EQ(shown, (std::vector<int>{6, 5, 5, 6, 7, 7}));
  EXPECT_EQ(Recipe(), recipe::RecipeText(7));

  // Each texture shown again is in the history; a new one ends the walk.
  form1->gentex(9);
  Key(form1, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(ShownSeed(), 7);
  std::vector<int> history;
  for (const history::Entry& entry : app::TextureHistory().History()) history.push_back(entry.seed);
  EXPECT_EQ(history, (std::vector<int>{5, 6, 7, 6, 5, 6, 7, 9, 7}));

  // A window with nothing on show yet: its first step back shows the newest texture.
  delete form1;
  platform::CreateForm(form1);
  app::GoBack(*form1);
  EXPECT_EQ(ShownSeed(), 7);
  app::GoBack(*form1);
  EXPECT_EQ(ShownSeed(), 9);
}

TEST_F(Browsing, AStepWhoseTextureIsNotShownLeavesTheWalkWhereItWas) {
  for (const std::uint16_t seed : {5, 6, 7}) form1->gentex(seed);
  Key(form1, Qt::Key_Left, Qt::AltModifier);
  ASSERT_EQ(ShownSeed(), 6);

  // The renderer fails: neither step shows its texture, and the walk does not move.
  setenv("FAKE_QVR_MODE", "fail", 1);
  app::GoBack(*form1);
  app::GoForward(*form1);
  app::GoBack(*form1);
  unsetenv("FAKE_QVR_MODE");
  errors_.clear();

  app::GoBack(*form1);
  EXPECT_EQ(ShownSeed(), 5);
  app::GoForward(*form1);
  EXPECT_EQ(ShownSeed(), 6);
}

TEST_F(Browsing, TheTextureOnShowIsMarkedAsAFavouriteByAKey) {
  Key(form1, Qt::Key_D, Qt::ControlModifier);  // nothing on show: a beep
  EXPECT_TRUE(app::FavouriteSeeds().empty());
  form1->gentex(12);
  Key(form1, Qt::Key_D, Qt::ControlModifier);
  form1->gentex(40000);
  Key(form1, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(app::FavouriteSeeds(), (std::vector<std::uint16_t>{40000, 12}));
  Key(form1, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(app::FavouriteSeeds(), (std::vector<std::uint16_t>{12}));
}

TEST_F(Browsing, AFavouriteOnShowHasAStarOnThePreview) {
  // What the screen shows of the preview: the window as it was last painted.
  const auto preview = [] {
    return form1->screen()
        ->grabWindow(form1->winId(), 0, 0, 256, 256)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const auto shows = [&preview](const QImage& expected) {
    return QTest::qWaitFor([&] { return preview() == expected; }, 30000);
  };
  const auto shows_other_than = [&preview](const QImage& before) {
    return QTest::qWaitFor([&] { return preview() != before; }, 30000);
  };
  const QImage empty = preview();
  form1->gentex(12);
  ASSERT_TRUE(shows_other_than(empty));
  const QImage plain = preview();
  Key(form1, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(shows_other_than(plain)) << "no star on the screen";
  const QImage starred = preview();
  // The star goes with the texture on show.
  form1->gentex(13);
  ASSERT_TRUE(shows_other_than(starred));
  const QImage other = preview();
  form1->gentex(12);
  EXPECT_TRUE(shows(starred));
  Key(form1, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(shows(plain));
  // Marked in the gallery, it is starred in the preview at once.
  app::OpenGallery(*form1).ToggleFavourite(12);
  EXPECT_TRUE(shows(starred));
  form1->gentex(13);
  EXPECT_TRUE(shows(other));
}

TEST_F(Browsing, BackAndForwardAreGreyedWhereTheWalkEnds) {
  app::PreviewMenu* preview_menu = form1->findChild<app::PreviewMenu*>();
  ASSERT_NE(preview_menu, nullptr);
  std::map<QString, QAction*> items;
  for (QAction* action : preview_menu->Menu()->actions()) items[action->text()] = action;
  // Which of Back and Forward the open menu offers.
  const auto offered = [&] {
    preview_menu->Menu()->popup(form1->mapToGlobal(QPoint(10, 10)));
    const std::pair<bool, bool> enabled(items["Back"]->isEnabled(), items["Forward"]->isEnabled());
    preview_menu->Menu()->hide();
    return enabled;
  };
  using Offered = std::pair<bool, bool>;
  EXPECT_EQ(offered(), Offered(false, false));  // no history
  form1->gentex(5);
  EXPECT_EQ(offered(), Offered(false, false));  // the one texture is on show
  form1->gentex(6);
  EXPECT_EQ(offered(), Offered(true, false));  // at the newest
  items["Back"]->trigger();
  EXPECT_EQ(ShownSeed(), 5);
  EXPECT_EQ(offered(), Offered(false, true));  // at the oldest
  items["Forward"]->trigger();
  EXPECT_EQ(ShownSeed(), 6);
  EXPECT_EQ(offered(), Offered(true, false));
  // Their keys are taken again once the menu has closed, and refused with a beep there.
  EXPECT_TRUE(items["Back"]->isEnabled());
  EXPECT_TRUE(items["Forward"]->isEnabled());
}

// A desktop that takes the wallpaper, or refuses it.
std::unique_ptr<platform::WallpaperSetter> FixedWallpaper(bool ok) {
  return std::make_unique<test_support::RecordingWallpaper>(
      nullptr, platform::WallpaperResult{ok, "fake", ok ? "" : "refused"});
}

TEST_F(Browsing, TheHistorySaysWhichTexturesBecameTheWallpaper) {
  form1->gentex(1);
  form1->CheckBox1->setChecked(true);
  platform::SetWallpaperSetter(FixedWallpaper(true));
  form1->gentex(2);
  platform::SetWallpaperSetter(FixedWallpaper(false));
  platform::RunHandler([] { form1->gentex(3); });  // the box that says so
  EXPECT_EQ(test_support::Texts(errors_),
            std::vector<std::string>{"Cannot set the wallpaper (fake): refused."});
  unlink((renderer_folder_ + "qvr").c_str());
  form1->gentex(4);  // the renderer cannot start: no texture is made
  std::vector<std::pair<int, bool>> history;
  for (const history::Entry& entry : app::TextureHistory().History()) {
    history.emplace_back(entry.seed, entry.wallpaper);
  }
  EXPECT_EQ(history, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, false}}));

  // The gallery's history shows each seed once, newest first, marked when it ever became
  // the wallpaper.
  app::RecordTexture(2, false);
  gallery::GalleryWindow& gallery = app::OpenGallery(*form1);
  gallery.ShowView(gallery::GalleryWindow::View::kHistory);
  std::vector<std::pair<int, bool>> shown;
  for (int cell = 0; cell < 4; ++cell) {
    if (const auto made = gallery.HistoryAt(cell)) shown.emplace_back(made->seed, made->wallpaper);
  }
  EXPECT_EQ(shown, (std::vector<std::pair<int, bool>>{{2, true}, {3, false}, {1, false}}));
  EXPECT_EQ(gallery.HistoryAt(0)->time, app::TextureHistory().History().back().time);
}

TEST_F(Browsing, ThePreviewsMenuWalksOpensTheGalleryMarksAndRecordsAWallpaperSetFromIt) {
  app::PreviewMenu* preview_menu = form1->findChild<app::PreviewMenu*>();
  ASSERT_NE(preview_menu, nullptr);
  std::map<QString, QAction*> items;
  for (QAction* action : preview_menu->Menu()->actions()) items[action->text()] = action;
  for (const char* text : {"Back", "Forward", "Gallery\u2026", "Mark as favourite"}) {
    ASSERT_EQ(items.count(text), 1u) << text;
  }
  EXPECT_EQ(items["Back"]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
  EXPECT_EQ(items["Mark as favourite"]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

  form1->gentex(5);
  form1->gentex(6);
  items["Back"]->trigger();
  EXPECT_EQ(ShownSeed(), 5);
  items["Forward"]->trigger();
  EXPECT_EQ(ShownSeed(), 6);

  preview_menu->Menu()->popup(form1->mapToGlobal(QPoint(10, 10)));
  EXPECT_FALSE(items["Mark as favourite"]->isChecked());
  preview_menu->Menu()->hide();
  items["Mark as favourite"]->trigger();
  EXPECT_EQ(app::FavouriteSeeds(), std::vector<std::uint16_t>{6});
  preview_menu->Menu()->popup(form1->mapToGlobal(QPoint(10, 10)));
  EXPECT_TRUE(items["Mark as favourite"]->isChecked());
  preview_menu->Menu()->hide();

  items["Gallery\u2026"]->trigger();
  const QWidgetList windows = QApplication::topLevelWidgets();
  const auto gallery = std::find_if(windows.begin(), windows.end(), [](QWidget* window) {
    return window->isVisible() && window->windowTitle() == "Dapplex gallery";
  });
  ASSERT_NE(gallery, windows.end());
  EXPECT_EQ(*gallery, &app::OpenGallery(*form1));
  EXPECT_EQ(app::OpenGallery(*form1).Pages().Current(), 6);

  // One that the desktop refuses is not recorded, or --restore would set a texture that
  // never was the wallpaper.
  platform::SetWallpaperSetter(FixedWallpaper(false));
  const std::size_t recorded = app::TextureHistory().History().size();
  preview_menu->SetAsWallpaperAction()->trigger();
  EXPECT_EQ(test_support::Texts(errors_),
            std::vector<std::string>{"Cannot set the wallpaper (fake): refused."});
  EXPECT_EQ(app::TextureHistory().History().size(), recorded);

  // The picture on show made the wallpaper from the menu is the one to restore.
  platform::SetWallpaperSetter(FixedWallpaper(true));
  preview_menu->SetAsWallpaperAction()->trigger();
  ASSERT_FALSE(app::TextureHistory().History().empty());
  EXPECT_EQ(app::TextureHistory().History().back().seed, 6);
  EXPECT_TRUE(app::TextureHistory().History().back().wallpaper);
}

TEST_F(Browsing, AHistoryThatCannotBeWrittenIsReportedOnceAndTheRunsGoOn) {
  test_support::WriteFile(home_.Path() + "state", "a file where the folder would be");
  for (const std::uint16_t seed : {21, 22, 23}) {
    form1->gentex(seed);
    EXPECT_EQ(ShownSeed(), seed);
  }
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "cannot write " + home_.Path() + "state/rndqvr/history: Not a directory");
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(app::SetFavourite(21, true));
  EXPECT_EQ(failures_.size(), 2u);  // the favourites are a file of their own
  EXPECT_EQ(ReadFile(home_.Path() + "state"), "a file where the folder would be");
}

}  // namespace
