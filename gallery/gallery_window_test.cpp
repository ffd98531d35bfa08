// The gallery window on the offscreen platform, with hooks that record what it asks of the
// program around it.
#include "gallery/gallery_window.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDateTime>
#include <QScreen>
#include <QTest>

#include "recipe/recipe_text.h"
#include "testing/gui_test_support.h"

namespace gallery {
namespace {

// A laptop's screen, 1280 x 800.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// The hooks of the window under test work on this fixture's own vectors: a test changes history_
// or favourites_ as the program around the window would, and reads in made_ and favourites_ what
// the window asked for.
class Gallery : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since Qt needs its application object before
  // SetUp can make a widget.
  static void SetUpTestSuite() {
    test_support::TestApplicationOnScreen(kScreenWidth, kScreenHeight);
  }

  void SetUp() override {
    GalleryHooks hooks;
    hooks.make_texture = [this](std::uint16_t seed) { made_.push_back(seed); };
    // Hands out a copy, so a later change of history_ reaches the window only when it calls the
    // hook again.
    hooks.history = [this] { return history_; };
    hooks.favourites = [this] { return favourites_; };
    hooks.set_favourite = [this](std::uint16_t seed, bool favourite) {
      if (favourite) {
        // A new mark goes to the front: marking 26 turns {44} into {26, 44}, the order the
        // favourites view must then show.
        favourites_.insert(favourites_.begin(), seed);
      } else {
        // Counts on the window to take away only marks that are set, since erase needs an element
        // and not end().
        favourites_.erase(std::find(favourites_.begin(), favourites_.end(), seed));
      }
    };
    window_ = std::make_unique<GalleryWindow>(std::move(hooks));
    window_->show();
    // A fatal failure here keeps the test's body from running, so each test starts with a window
    // that is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // The page's seeds in cell order. Cells past the last seed hold none and are left out, so a
  // part-filled last page gives a shorter list.
  std::vector<int> SeedsShown() const {
    std::vector<int> seeds;
    for (int cell = 0; cell < window_->Pages().PageSize(); ++cell) {
      if (const auto seed = window_->Pages().SeedAt(cell)) seeds.push_back(*seed);
    }
    return seeds;
  }
  // A cell without a seed does not count as missing its thumbnail; a page with no seeds is
  // complete at once.
  bool AllThumbnailsShown() const {
    for (int cell = 0; cell < window_->Pages().PageSize(); ++cell) {
      if (window_->Pages().SeedAt(cell) && window_->ThumbnailAt(cell).isNull()) return false;
    }
    return true;
  }
  static std::vector<int> Range(int first, int last) {
    std::vector<int> seeds;
    for (int seed = first; seed <= last; ++seed) seeds.push_back(seed);
    return seeds;
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window_->grid, key, modifiers);
  }
  // Clicks the centre of the cell's thumbnail or of its star, whose boxes are in the grid's own
  // coordinates.
  void Click(int cell, bool on_star = false) {
    const QRect box = on_star ? window_->grid->StarRect(cell) : window_->grid->ThumbnailRect(cell);
    QTest::mouseClick(window_->grid, Qt::LeftButton, Qt::NoModifier, box.center());
  }

  std::vector<std::uint16_t> made_;
  // 300 became the wallpaper on 2026-12-25 at 07:46:11 UTC.
  static constexpr std::int64_t kChristmasMorning = 1798184771;
  std::vector<HistorySeed> history_ = {
      {300, kChristmasMorning, true}, {12, kChristmasMorning - 3600, false}, {65535, 0, false}};
  std::vector<std::uint16_t> favourites_ = {44};
  // Declared last and so destroyed first: the hooks inside the window refer to the vectors above,
  // which must outlive it.
  std::unique_ptr<GalleryWindow> window_;
};

TEST_F(Gallery, OpensOnAPageOfTwentyWhoseThumbnailsAreTheSeedsTextures) {
  EXPECT_EQ(window_->grid->Columns(), 5);
  EXPECT_EQ(window_->grid->Rows(), 4);
  EXPECT_EQ(SeedsShown(), Range(1, 20));
  EXPECT_EQ(window_->page_label->text(), "Seeds 1 to 20 of 65535");
  ASSERT_TRUE(QTest::qWaitFor([this] { return AllThumbnailsShown(); }, 30000));
  // The first and last cells of the page, seeds 1 and 20.
  for (const int cell : {0, 19}) {
    const QImage shown = window_->ThumbnailAt(cell).convertToFormat(QImage::Format_RGB888);
    const qvr::Image expected =
        RenderThumbnail(recipe::RecipeText(static_cast<std::uint16_t>(cell + 1)), kThumbnailSize);
    // Checked before the pixels, because the loop below reads as many rows and bytes from the
    // expected image as the shown one has. It also holds the test to a screen with a pixel ratio
    // of 1.
    ASSERT_EQ(shown.size(), QSize(expected.width, expected.height));
    for (int y = 0; y < shown.height(); ++y) {
      // Compared row by row because QImage pads its rows to a multiple of 4 bytes, while the
      // expected rows follow each other directly, width * 3 bytes apart.
      ASSERT_EQ(std::memcmp(shown.constScanLine(y), expected.rgb.data() + y * expected.width * 3,
                            static_cast<std::size_t>(expected.width) * 3),
                0)
          << "cell " << cell << " row " << y;
    }
  }
}

TEST_F(Gallery, PagesByKeysWheelAndButtonsAndJumpsToATypedSeed) {
  Key(Qt::Key_PageDown);
  EXPECT_EQ(SeedsShown(), Range(21, 40));
  ASSERT_TRUE(QTest::qWaitFor([this] { return AllThumbnailsShown(); }, 30000));
  // An angle of 120 is one notch of an ordinary wheel, positive when turned away from the user:
  // one notch goes back one page.
  QWheelEvent up(QPointF(10, 10), window_->grid->mapToGlobal(QPointF(10, 10)), QPoint(),
                 QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window_->grid, &up);
  EXPECT_EQ(SeedsShown(), Range(1, 20));
  EXPECT_FALSE(window_->previous_page->isEnabled());
  window_->next_page->click();
  window_->next_page->click();
  EXPECT_EQ(SeedsShown(), Range(41, 60));

  // Digits typed on the grid go to the seed box; a seed past the end shows the last page.
  QTest::keyClick(window_->grid, Qt::Key_7);
  // The 7 has moved the focus, so the zeros go to whichever widget holds it now. That the box then
  // reads 70000 shows that the first digit was not lost on the way.
  QTest::keyClicks(QApplication::focusWidget(), "0000");
  EXPECT_EQ(window_->seed_box->text(), "70000");
  QTest::keyClick(window_->seed_box, Qt::Key_Return);
  // 65535 is 3276 full pages of 20 and 15 seeds more, so the last page starts at 3276 * 20 + 1 =
  // 65521.
  EXPECT_EQ(SeedsShown(), Range(65521, 65535));
  EXPECT_EQ(window_->Pages().Current(), 65535);
  EXPECT_FALSE(window_->next_page->isEnabled());
  Key(Qt::Key_PageDown);
  EXPECT_EQ(SeedsShown(), Range(65521, 65535));
  Key(Qt::Key_Home);
  EXPECT_EQ(SeedsShown(), Range(1, 20));

  window_->random_page->click();
  const std::optional<std::uint16_t> current = window_->Pages().Current();
  ASSERT_TRUE(current);
  // The seed is random, so only its page can be checked: pages start at 1, 21, 41 and so on. For
  // seed 47, 46 / 20 is 2 in whole numbers, and 2 * 20 + 1 = 41.
  EXPECT_EQ(SeedsShown().front(), (*current - 1) / 20 * 20 + 1);
}

TEST_F(Gallery, AClickOrEnterMakesTheTextureAndTheStarMarksIt) {
  Key(Qt::Key_PageDown);
  // The page holds 21 to 40, so cell 3 is seed 24. Right goes to 25 and Down, a row of 5 further,
  // to 30. Only the click and Return make a texture; the moves between them make none.
  Click(3);
  Key(Qt::Key_Right);
  Key(Qt::Key_Down);
  Key(Qt::Key_Return);
  EXPECT_EQ(made_, (std::vector<std::uint16_t>{24, 30}));

  Click(5, true);
  EXPECT_EQ(favourites_, (std::vector<std::uint16_t>{26, 44}));
  EXPECT_TRUE(window_->IsFavourite(26));
  Key(Qt::Key_D, Qt::ControlModifier);  // 30, the current one
  EXPECT_EQ(favourites_, (std::vector<std::uint16_t>{30, 26, 44}));
  // Still the two from before: neither the click on the star nor Ctrl+D made a texture.
  EXPECT_EQ(made_.size(), 2u);

  window_->views->setCurrentIndex(2);
  EXPECT_EQ(window_->CurrentView(), GalleryWindow::View::kFavourites);
  EXPECT_EQ(SeedsShown(), (std::vector<int>{30, 26, 44}));
  Click(1, true);  // 26 loses its mark and leaves the view
  EXPECT_EQ(SeedsShown(), (std::vector<int>{30, 44}));
  EXPECT_EQ(window_->page_label->text(), "Favourites: 1 to 2 of 2");
}

TEST_F(Gallery, AtItsNarrowestTheSeedBoxStillHoldsTheLongestSeed) {
  window_->resize(window_->minimumSizeHint());
  // Lets the layout settle at the new size before the box is measured.
  QApplication::processEvents();
  const QLineEdit& box = *window_->seed_box;
  EXPECT_GE(box.contentsRect().width(), box.fontMetrics().horizontalAdvance("65535"))
      << "the box is " << box.width() << " pixels wide";
}

TEST_F(Gallery, HistoryNewestFirstAndAGridThatGrowsWithTheWindow) {
  QTest::keyClick(window_.get(), Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(window_->CurrentView(), GalleryWindow::View::kHistory);
  EXPECT_EQ(SeedsShown(), (std::vector<int>{300, 12, 65535}));
  // The end of the history is its oldest entry, here seed 65535 with time 0.
  Key(Qt::Key_End);
  Key(Qt::Key_Return);
  EXPECT_EQ(made_, (std::vector<std::uint16_t>{65535}));
  // A typed seed the history lacks is shown among all seeds.
  window_->seed_box->setText("77");
  window_->go->click();
  EXPECT_EQ(window_->CurrentView(), GalleryWindow::View::kAllSeeds);
  EXPECT_EQ(window_->Pages().Current(), 77);

  // A texture made elsewhere meanwhile is there when the window comes to the front again.
  window_->views->setCurrentIndex(1);
  history_.insert(history_.begin(), {9, kChristmasMorning + 60, false});
  QEvent activate(QEvent::WindowActivate);
  // sendEvent delivers the event before it returns, so the list can be checked without waiting.
  QApplication::sendEvent(window_.get(), &activate);
  EXPECT_EQ(SeedsShown(), (std::vector<int>{9, 300, 12, 65535}));

  history_.clear();
  // No activation this time: leaving the view and coming back must be enough to show the emptied
  // history.
  window_->views->setCurrentIndex(0);
  window_->views->setCurrentIndex(1);
  EXPECT_TRUE(SeedsShown().empty());
  EXPECT_EQ(window_->page_label->text(), "No texture made yet.");

  window_->views->setCurrentIndex(0);
  // The 272 pixels more must give two more columns, 136 for each: more than the 128 of a thumbnail
  // alone.
  window_->resize(window_->width() + 2 * 136, window_->height() + 200);
  QApplication::processEvents();
  EXPECT_EQ(window_->grid->Columns(), 7);
  EXPECT_GT(window_->grid->Rows(), 4);
  // The current seed outlasts both the visits to the history and the change of page size, though
  // its cell may be another one now.
  EXPECT_EQ(window_->Pages().SeedAt(window_->Pages().CurrentCell()), 77);
}

// The main window's frame and its preview, 256 x 256 at the top left of its client area.
struct Owner {
  QRect frame;
  QRect preview;
};
// Takes the top left corner of the frame, not of the client area. OwnerAt(0, 0) has its client
// area at (4, 24) and a frame of 265 x 339.
Owner OwnerAt(int left, int top) {
  const QMargins margins(4, 24, 4, 4);
  const QRect client(left + margins.left(), top + margins.top(), 257, 311);
  return {client.marginsAdded(margins), QRect(client.topLeft(), QSize(256, 256))};
}
// Centres the whole frame: on 1280 x 800 its left is (1280 - 265) / 2 = 507 and its top (800 -
// 339) / 2 = 230.
Owner CentredOwner(const QSize& screen) {
  const QSize frame = OwnerAt(0, 0).frame.size();
  return OwnerAt((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2);
}
// The test for an empty box matters because an invalid QRect can have a negative width and height,
// whose product would be positive.
int Area(const QRect& box) { return box.isEmpty() ? 0 : box.width() * box.height(); }

TEST_F(Gallery, OpensBesideItsOwnerWithAsManyColumnsAsTheScreenHasRoomFor) {
  struct Case {
    const char* name;
    QRect screen;
    Owner owner;
    bool right;
    // 0: fewer than 5, as many as the room takes (how many depends on the font).
    int columns;
  };
  const QRect laptop(0, 0, 1280, 800);
  const QRect wide(0, 0, 1920, 1080);
  const QRect laptop_with_panel(0, 32, 1280, 768);
  // The room beside the owner decides each case. Centred on the laptop it leaves 508 pixels on its
  // right, too few for five 128-pixel thumbnails; centred on the wide screen, 828. At the right
  // edge there are 1015 on the left and none on the right; with its left at 200, 815 on the right.
  const Case cases[] = {
      {"laptop, owner centred", laptop, CentredOwner(laptop.size()), true, 0},
      {"wide screen, owner centred", wide, CentredOwner(wide.size()), true, 5},
      {"laptop, owner at the right edge", laptop, OwnerAt(1280 - 265, 100), false, 5},
      {"laptop, owner left of the middle", laptop, OwnerAt(200, 300), true, 5},
      {"laptop with a top panel, owner at the top", laptop_with_panel, OwnerAt(100, 32), true, 5},
  };
  const QMargins frame(4, 24, 4, 4);
  for (const Case& c : cases) {
    GalleryWindow gallery({});
    const QRect placed = gallery.PlaceBeside(c.owner.frame, c.screen, frame);
    EXPECT_TRUE(c.screen.contains(placed)) << c.name;
    EXPECT_FALSE(placed.intersects(c.owner.frame)) << c.name;
    // QRect's right() is the last column inside the box, so a greater left means that the gallery
    // starts past the owner.
    EXPECT_EQ(placed.left() > c.owner.frame.right(), c.right) << c.name;
    // PlaceBeside returns the outer frame, while geometry() leaves the frame out.
    EXPECT_EQ(gallery.geometry(), placed.marginsRemoved(frame)) << c.name;
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    if (c.columns == 0) {
      EXPECT_GE(gallery.grid->Columns(), 1) << c.name;
      EXPECT_LT(gallery.grid->Columns(), 5) << c.name;
    } else {
      EXPECT_EQ(gallery.grid->Columns(), c.columns) << c.name;
    }
    // Lack of width costs columns only; the four rows stay, even under the panel.
    EXPECT_EQ(gallery.grid->Rows(), 4) << c.name;
  }

  // On a screen too small for it anywhere beside the owner, it still stays on the screen.
  const QRect small(0, 0, 640, 480);
  GalleryWindow gallery({});
  EXPECT_TRUE(small.contains(gallery.PlaceBeside(CentredOwner(small.size()).frame, small, frame)));
}

TEST_F(Gallery, OfItsOwnerOpensBesideItThenKeepsWhereItWasLeft) {
  QWidget owner;
  owner.setFixedSize(257, 311);
  owner.move((kScreenWidth - owner.frameGeometry().width()) / 2,
             (kScreenHeight - owner.frameGeometry().height()) / 2);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  // The owner, as its parent, deletes the gallery when it goes out of scope at the end of the
  // test.
  auto* gallery = new GalleryWindow({}, &owner);
  gallery->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery));
  // It hides at most a tenth of the preview (none of it, beside the window).
  const QRect preview(owner.geometry().topLeft(), QSize(256, 256));
  // Multiplied by 10 rather than divided, to stay exact in whole numbers.
  EXPECT_LE(Area(gallery->frameGeometry().intersected(preview)) * 10, Area(preview));
  EXPECT_FALSE(gallery->frameGeometry().intersects(owner.frameGeometry()));
  EXPECT_TRUE(owner.screen()->availableGeometry().contains(gallery->frameGeometry()));

  const QRect left_at(40, 50, 600, 500);
  gallery->setGeometry(left_at);
  // Closing must only hide the window, as the same object is shown again.
  gallery->close();
  gallery->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery));
  EXPECT_EQ(gallery->geometry(), left_at);
}

TEST_F(Gallery, HistoryTellsWhenEachTextureWasMadeAndMarksTheWallpapers) {
  // Draws just that part of the grid into an image, so two states of it can be compared pixel by
  // pixel.
  const auto band_of = [this](int cell) {
    return window_->grid->grab(window_->grid->MadeAtRect(cell)).toImage();
  };
  const auto mark_of = [this](int cell) {
    return window_->grid->grab(window_->grid->WallpaperMarkRect(cell)).toImage();
  };
  // Seed 12 among all seeds, for the same cell without the band and the mark.
  history_.insert(history_.begin(), {1, kChristmasMorning + 60, true});
  ASSERT_TRUE(QTest::qWaitFor([this] { return AllThumbnailsShown(); }, 30000));
  const QImage plain_band = band_of(0);
  const QImage plain_corner = mark_of(0);
  EXPECT_FALSE(window_->HistoryAt(0));
  EXPECT_EQ(window_->MadeAtText(0), "");

  window_->views->setCurrentIndex(1);
  // Waits again before any picture is taken, or a thumbnail not yet rendered could pass for a
  // difference.
  ASSERT_TRUE(QTest::qWaitFor([this] { return AllThumbnailsShown(); }, 30000));
  ASSERT_EQ(SeedsShown(), (std::vector<int>{1, 300, 12, 65535}));
  // Uses the machine's own time zone, as the window is to do, so the test holds in any zone.
  const auto local = [](std::int64_t time) {
    return QDateTime::fromSecsSinceEpoch(time).toString("yyyy-MM-dd hh:mm");
  };
  EXPECT_EQ(window_->MadeAtText(1), local(kChristmasMorning));
  EXPECT_EQ(window_->MadeAtText(2), local(kChristmasMorning - 3600));
  EXPECT_TRUE(window_->HistoryAt(1)->wallpaper);
  EXPECT_FALSE(window_->HistoryAt(2)->wallpaper);
  EXPECT_NE(band_of(0), plain_band);
  EXPECT_NE(mark_of(0), plain_corner);

  // Seed 1 made again as a preview: its band stays, its mark goes.
  history_[0].wallpaper = false;
  QEvent activate(QEvent::WindowActivate);
  // Makes the window read the history again without leaving its view, so cell 0 is still seed 1.
  QApplication::sendEvent(window_.get(), &activate);
  EXPECT_EQ(mark_of(0), plain_corner);
  EXPECT_NE(band_of(0), plain_band);
}

}  // namespace
}  // namespace gallery
