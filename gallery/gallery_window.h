#pragma once

// The gallery: a window of thumbnails, one for each seed, page after page, with views of
// every seed, of the history (newest first) and of the favourites. A click or Enter on a
// thumbnail makes that seed's texture through the generation run; a star marks it.
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gallery/seed_pages.h"
#include "gallery/thumbnail_renderer.h"

namespace gallery {

// A seed of the history as its thumbnail tells of it: when its texture was made last
// (seconds since 1970-01-01 00:00:00 UTC), and whether it became the wallpaper.
struct HistorySeed {
  std::uint16_t seed = 0;
  std::int64_t time = 0;
  bool wallpaper = false;
};

// What the gallery asks of the program around it.
struct GalleryHooks {
  // Makes the seed's texture through the generation run, as "Generate from seed" does.
  std::function<void(std::uint16_t)> make_texture;
  // The seeds of the history, newest first, each once.
  std::function<std::vector<HistorySeed>()> history;
  // The favourite seeds, in the order they are to be shown.
  std::function<std::vector<std::uint16_t>()> favourites;
  // Marks a seed as a favourite or takes the mark away.
  std::function<void(std::uint16_t, bool)> set_favourite;
};

// Thumbnails are this many pixels on a side (times the screen's pixel ratio), with their
// seed under them.
inline constexpr int kThumbnailSize = 128;

// The star that marks a favourite, in `box`: filled for a favourite, else a faint outline
// that shows where to click.
void PaintStar(QPainter& painter, const QRectF& box, bool favourite);

class ThumbnailGrid;

class GalleryWindow : public QWidget {
 public:
  enum class View { kAllSeeds = 0, kHistory = 1, kFavourites = 2 };

  // A window of its own; with a parent, it belongs to that window and goes with it.
  explicit GalleryWindow(GalleryHooks hooks, QWidget* parent = nullptr,
                         int threads = ThumbnailThreads());
  ~GalleryWindow() override;

  void ShowView(View view);
  View CurrentView() const { return view_; }
  const SeedPages& Pages() const;

  // Shows the page that holds the seed (in the view of every seed when the view shown
  // lacks it) and makes it the current one.
  void JumpTo(long long seed);
  void RandomPage();
  void NextPage();
  void PreviousPage();
  // The current thumbnail's seed: its texture made, or its mark set or taken away.
  void MakeCurrentTexture();
  void ToggleCurrentFavourite();
  void ToggleFavourite(std::uint16_t seed);
  bool IsFavourite(std::uint16_t seed) const { return favourite_seeds_.contains(seed); }

  // The thumbnail in a cell of the page shown; a null image until it is rendered.
  QImage ThumbnailAt(int cell) const;
  // In the history's view, what a cell's thumbnail tells of its seed: the local date and
  // time its texture was made last, and whether it became the wallpaper (marked with a
  // screen in its corner). Nothing in the other views.
  std::optional<HistorySeed> HistoryAt(int cell) const;
  QString MadeAtText(int cell) const;

  // Places the window beside `owner` (a window's frame, in screen coordinates), within
  // `available` (the screen's area free of panels), so that it hides none of the owner;
  // `frame` is what the window manager adds around a window. Where there is no room for 5
  // columns of thumbnails beside the owner, it gets as many as fit. Returns the frame the
  // window will have. A gallery that belongs to a window is placed so at its first showing
  // and then keeps its place and size, however it is moved or resized.
  QRect PlaceBeside(const QRect& owner, const QRect& available, const QMargins& frame);
  void setVisible(bool visible) override;

  // Controls.
  QTabBar* views = nullptr;
  QPushButton* previous_page = nullptr;
  QPushButton* next_page = nullptr;
  QPushButton* random_page = nullptr;
  QLineEdit* seed_box = nullptr;
  QPushButton* go = nullptr;
  QLabel* page_label = nullptr;
  ThumbnailGrid* grid = nullptr;

 protected:
  // The history and the favourites are read again whenever the window is shown or comes to
  // the front (a texture made from the main window meanwhile is then in the history).
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class ThumbnailGrid;

  SeedPages& CurrentPages();
  // Reads the history and the favourites again, keeping each view's current seed.
  void ReloadLists();
  // After any change of page or size: the label, the buttons, and the thumbnails to render.
  void PageChanged();
  int PixelSize() const;
  // The window's size for a grid of so many columns and rows.
  QSize SizeFor(int columns, int rows);
  void ThumbnailDone(std::uint16_t seed, int size, const QImage& image);

  GalleryHooks hooks_;
  View view_ = View::kAllSeeds;
  SeedPages all_seeds_;
  SeedPages history_{std::vector<std::uint16_t>{}};
  QHash<std::uint16_t, HistorySeed> history_seeds_;
  SeedPages favourites_{std::vector<std::uint16_t>{}};
  QSet<std::uint16_t> favourite_seeds_;
  QHash<std::uint16_t, QImage> thumbnails_;  // at PixelSize()
  int thumbnails_size_ = 0;
  bool placed_ = false;
  std::unique_ptr<ThumbnailRenderer> renderer_;
};

// The grid of thumbnails: as many columns and rows of them as the window has room for.
class ThumbnailGrid : public QWidget {
 public:
  explicit ThumbnailGrid(GalleryWindow* gallery);

  int Columns() const;
  int Rows() const;
  // Where a cell's thumbnail and its star are drawn; the cell under a point, or -1.
  QRect ThumbnailRect(int cell) const;
  QRect StarRect(int cell) const;
  // In the history's view: the band along a thumbnail's foot with the time it was made,
  // and the mark of a wallpaper in its top left corner.
  QRect MadeAtRect(int cell) const;
  QRect WallpaperMarkRect(int cell) const;
  int CellAt(const QPoint& point) const;

  // The size asked for: so many columns and rows of thumbnails (5 x 4 at first).
  QSize sizeHint() const override;
  void SetPreferredCells(int columns, int rows);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int CellWidth() const;
  int CellHeight() const;
  QPoint Origin() const;

  GalleryWindow* gallery_;
  int preferred_columns_ = 5;
  int preferred_rows_ = 4;
  int pressed_cell_ = -1;
  int hovered_cell_ = -1;
  int wheel_turned_ = 0;
};

}  // namespace gallery
