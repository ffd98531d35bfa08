/*
 * Shows seeds as pages of thumbnails in three views: every seed, the history and the favourites.
 * The window owns the pages, the thumbnail store and the renderer; the grid below paints what the
 * window holds and turns mouse, wheel and keys into calls on it. Whatever moves in the pages,
 * switches the view or resizes the grid has to end in PageChanged(), which fits the page size to
 * the grid, asks the renderer for missing thumbnails and refreshes the controls. Finished pictures
 * come from the renderer's threads through a queued call to ThumbnailDone(), so the thumbnail
 * store is touched on the GUI thread alone.
 */
#include "gallery/gallery_window.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <random>
#include <utility>

namespace gallery {
namespace {

// Counted into the cell size, so half of it lies on either side of a thumbnail; Origin() adds the
// first half.
constexpr int kGap = 8;
// Between the gallery's frame and its owner's.
constexpr int kWindowGap = 8;
constexpr int kPreferredColumns = 5;
constexpr int kPreferredRows = 4;
constexpr int kStarSize = 22;
// Thumbnails kept beyond the page shown, so that paging back is instant.
constexpr int kKeptThumbnails = 400;

// QImage only wraps the buffer it is given, so copy() is needed for the picture to outlive
// `image`. The line length is passed because the rows are packed: 129 pixels take 387 bytes, where
// QImage would otherwise expect lines padded to 388.
QImage ToQImage(const qvr::Image& image) {
  return QImage(image.rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888)
      .copy();
}

// Ten corners, 36 degrees apart from the top, alternate between the outer and the inner radius. A
// box 22 wide gives radii of 11 and 4.95. The height of the box affects the centre but not the
// size.
QPainterPath StarPath(const QRectF& box) {
  QPainterPath path;
  const QPointF centre = box.center();
  const double outer = box.width() / 2;
  const double inner = outer * 0.45;
  for (int point = 0; point < 10; ++point) {
    const double radius = point % 2 == 0 ? outer : inner;
    const double angle = -M_PI / 2 + point * M_PI / 5;
    const QPointF corner(centre.x() + radius * std::cos(angle),
                         centre.y() + radius * std::sin(angle));
    if (point == 0) {
      path.moveTo(corner);
    } else {
      path.lineTo(corner);
    }
  }
  path.closeSubpath();
  return path;
}

// A small screen on its stand: the mark of a texture that became the wallpaper.
constexpr int kMarkWidth = 22;
constexpr int kMarkHeight = 18;
// Unlike PaintStar(), this does not save the painter, so the caller's pen is changed afterwards.
// The five pixels taken off the height leave room for the stand.
void DrawScreenMark(QPainter& painter, const QRect& box) {
  const QRectF screen(box.left() + 0.5, box.top() + 0.5, box.width() - 1, box.height() - 5);
  painter.setPen(QPen(QColor(40, 30, 0), 1.5));
  painter.setBrush(QColor(255, 255, 255, 230));
  painter.drawRoundedRect(screen, 2, 2);
  painter.setBrush(QColor(60, 120, 200));
  painter.drawRect(screen.adjusted(3, 3, -3, -3));
  const double middle = box.left() + box.width() / 2.0;
  painter.drawLine(QPointF(middle, screen.bottom()), QPointF(middle, box.bottom() - 0.5));
  painter.drawLine(QPointF(middle - 5, box.bottom() - 0.5),
                   QPointF(middle + 5, box.bottom() - 0.5));
  // The grid goes on with the same painter: a brush left set here would fill the frame drawn
  // around a current cell further on and hide its thumbnail.
  painter.setBrush(Qt::NoBrush);
}

}  // namespace

// The pen and brush are put back at the end, so the grid can call this between its own drawing
// steps. A star that is not set is a faint white, to show the texture through it.
void PaintStar(QPainter& painter, const QRectF& box, bool favourite) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 30, 0), 1.5));
  painter.setBrush(favourite ? QColor(255, 200, 0) : QColor(255, 255, 255, 110));
  painter.drawPath(StarPath(box));
  painter.restore();
}

// The order matters: the grid and the renderer must exist before anything can lead to
// PageChanged(), which uses both.
GalleryWindow::GalleryWindow(GalleryHooks hooks, QWidget* parent, int threads)
    : QWidget(parent, Qt::Window), hooks_(std::move(hooks)) {
  setWindowTitle("Dapplex gallery");
  // Closing the gallery does not count as closing the application's last window.
  setAttribute(Qt::WA_QuitOnClose, false);

  // The tabs must stand in the order of the values of View, since a tab's index is cast to a View
  // and back. They are added before currentChanged is connected, because adding the first tab
  // already emits that signal.
  views = new QTabBar(this);
  views->addTab("&All seeds");
  views->addTab("&History");
  views->addTab("&Favourites");
  views->setFocusPolicy(Qt::TabFocus);
  previous_page = new QPushButton("&Previous page", this);
  previous_page->setToolTip("Page Up");
  next_page = new QPushButton("&Next page", this);
  next_page->setToolTip("Page Down");
  random_page = new QPushButton("&Random page", this);
  seed_box = new QLineEdit(this);
  seed_box->setPlaceholderText("Seed");
  // Six digits allow numbers beyond 16 bits, such as 70000, so the number is handed on as a long
  // long and not cut down to a seed's type.
  seed_box->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), this));
  // Room for the longest seed and the frame at any font size, so that a narrow gallery
  // squeezes the row's buttons, not the seed being typed.
  const int seed_width = seed_box->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                         2 * seed_box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
  seed_box->setMinimumWidth(seed_width);
  // With a large font the needed width can exceed 80; the maximum then grows with it and never
  // falls below the minimum.
  seed_box->setMaximumWidth(std::max(80, seed_width));
  seed_box->setToolTip("Type a seed and press Enter");
  go = new QPushButton("&Go", this);
  page_label = new QLabel(this);
  grid = new ThumbnailGrid(this);

  auto* bar = new QHBoxLayout;
  bar->addWidget(previous_page);
  bar->addWidget(next_page);
  bar->addWidget(random_page);
  bar->addStretch(1);
  bar->addWidget(seed_box);
  bar->addWidget(go);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(views);
  layout->addLayout(bar);
  layout->addWidget(grid, 1);
  layout->addWidget(page_label);

  connect(views, &QTabBar::currentChanged, this,
          [this](int index) { ShowView(static_cast<View>(index)); });
  connect(previous_page, &QPushButton::clicked, this, [this] { PreviousPage(); });
  connect(next_page, &QPushButton::clicked, this, [this] { NextPage(); });
  connect(random_page, &QPushButton::clicked, this, [this] { RandomPage(); });
  // Shared by Enter and the Go button. The focus returns to the grid so that the arrow keys work
  // on the seed just found.
  const auto jump = [this] {
    if (seed_box->text().isEmpty()) return;
    JumpTo(seed_box->text().toLongLong());
    grid->setFocus();
  };
  connect(seed_box, &QLineEdit::returnPressed, this, jump);
  connect(go, &QPushButton::clicked, this, jump);

  // The callback runs on a worker thread, so it touches no widget or member: it converts the
  // picture there and queues the rest for the GUI thread. With the window as the context object,
  // calls still queued when it is destroyed are dropped.
  renderer_ = std::make_unique<ThumbnailRenderer>(threads, [this](std::uint16_t seed, int size,
                                                                  qvr::Image image) {
    QMetaObject::invokeMethod(
        this, [this, seed, size, picture = ToQImage(image)] { ThumbnailDone(seed, size, picture); },
        Qt::QueuedConnection);
  });
  grid->setFocus();
  // 5 x 4 thumbnails where the screen has room for them.
  QSize size = sizeHint();
  if (const QScreen* screen = this->screen()) {
    size = size.boundedTo(screen->availableSize() * 9 / 10);
  }
  resize(size);
}

GalleryWindow::~GalleryWindow() {
  // The workers hand their thumbnails to this window: they end before it does.
  renderer_.reset();
}

// Each view has its own SeedPages, so its page and current cell are kept while another view is
// shown.
const SeedPages& GalleryWindow::Pages() const {
  switch (view_) {
    case View::kHistory:
      return history_;
    case View::kFavourites:
      return favourites_;
    case View::kAllSeeds:
      break;
  }
  return all_seeds_;
}

SeedPages& GalleryWindow::CurrentPages() {
  // The pages of the view shown, to be changed: the same object that Pages() gives.
  return const_cast<SeedPages&>(std::as_const(*this).Pages());
}

// Measuring has a side effect: the grid keeps the cells asked for as its preferred size. The
// layout caches its hints and must be invalidated to take the new one into account. The size
// returned is without the window's frame.
QSize GalleryWindow::SizeFor(int columns, int rows) {
  grid->SetPreferredCells(columns, rows);
  layout()->invalidate();
  // As narrow as the controls above the grid allow, when the grid needs no more.
  const QMargins margins = layout()->contentsMargins();
  return {std::max(minimumSizeHint().width(),
                   grid->sizeHint().width() + margins.left() + margins.right()),
          sizeHint().height()};
}

// Works in outer rectangles, frame included, and returns one. QRect::right() is the last pixel
// inside, hence the added ones. With a screen of 0 to 1919 and an owner ending at 499, the room on
// the right is 1919 - 499 - 8 = 1412, and a window starting at 508 with that width ends exactly at
// 1919.
QRect GalleryWindow::PlaceBeside(const QRect& owner, const QRect& available,
                                 const QMargins& frame) {
  const QSize framing(frame.left() + frame.right(), frame.top() + frame.bottom());
  // The most rows, up to 4, whose window fits in `height`.
  const auto rows_fitting = [&](int columns, int height) {
    // One row is the last resort and is returned without a test, so the result is at least 1 even
    // when the height is too small for it.
    for (int rows = kPreferredRows; rows > 1; --rows) {
      if (SizeFor(columns, rows).height() + framing.height() <= height) return rows;
    }
    return 1;
  };
  // The most columns, up to 5, whose window fits in `width`; 0 when not even one does.
  const auto columns_fitting = [&](int width) {
    for (int columns = kPreferredColumns; columns >= 1; --columns) {
      if (SizeFor(columns, 1).width() + framing.width() <= width) return columns;
    }
    return 0;
  };
  // A start that keeps `length` within first..end where it can.
  const auto clamp = [](int start, int length, int first, int end) {
    // With a range of 0 to 1000, a length of 300 wanted at 900 starts at 700. A length of 1200
    // would start at -200, so `first` wins and the beginning stays in sight.
    return std::max(first, std::min(start, end - length));
  };

  const int room_right = available.right() - owner.right() - kWindowGap;
  const int room_left = owner.left() - available.left() - kWindowGap;
  const int columns_right = columns_fitting(room_right);
  const int columns_left = columns_fitting(room_left);
  QRect placed;
  if (columns_right > 0 || columns_left > 0) {
    // The side with more columns is taken, and the right one when they are equal.
    const bool right = columns_right >= columns_left;
    const int columns = right ? columns_right : columns_left;
    // Here the height may use the whole screen, as the window stands beside the owner and can
    // slide up or down along it.
    const QSize size = SizeFor(columns, rows_fitting(columns, available.height())) + framing;
    const int left =
        right ? owner.right() + 1 + kWindowGap : owner.left() - kWindowGap - size.width();
    placed = QRect(
        QPoint(left, clamp(owner.top(), size.height(), available.top(), available.bottom() + 1)),
        size);
  } else {
    // No room beside it: below or above it, where more rows fit, or else at the screen's
    // right edge.
    const int room_below = available.bottom() - owner.bottom() - kWindowGap;
    const int room_above = owner.top() - available.top() - kWindowGap;
    // A screen too narrow for even one column gives 0, which is raised to 1 to keep a usable grid.
    const int columns = std::max(1, columns_fitting(available.width()));
    const int one_row = SizeFor(columns, 1).height() + framing.height();
    // One row has to fit for this branch, so the untested single row of rows_fitting() is known to
    // fit as well.
    if (std::max(room_below, room_above) >= one_row) {
      const bool below = room_below >= room_above;
      const QSize size =
          SizeFor(columns, rows_fitting(columns, below ? room_below : room_above)) + framing;
      const int top =
          below ? owner.bottom() + 1 + kWindowGap : owner.top() - kWindowGap - size.height();
      placed = QRect(
          QPoint(clamp(owner.left(), size.width(), available.left(), available.right() + 1), top),
          size);
    } else {
      // This place may overlap the owner; a single column keeps the overlap narrow.
      const QSize size = SizeFor(1, rows_fitting(1, available.height())) + framing;
      placed = QRect(QPoint(available.right() + 1 - size.width(), available.top()), size);
    }
  }
  // setGeometry() takes the area inside the frame, whereas `placed` includes it.
  setGeometry(placed.marginsRemoved(frame));
  return placed;
}

// Places the window on its first showing only, so a place the user gave it later survives hiding
// and showing. Without a parent there is nothing to stand beside, and the constructor's size
// stays.
void GalleryWindow::setVisible(bool visible) {
  if (visible && !placed_ && parentWidget() != nullptr) {
    placed_ = true;
    const QWidget* owner = parentWidget()->window();
    const QRect outer = owner->frameGeometry();
    const QRect inner = owner->geometry();
    // The window manager frames this window as it framed the owner.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (const QScreen* screen = owner->screen()) {
      PlaceBeside(outer, screen->availableGeometry(), frame);
    }
  }
  QWidget::setVisible(visible);
}

void GalleryWindow::showEvent(QShowEvent* event) {
  ReloadLists();
  PageChanged();
  grid->setFocus();
  QWidget::showEvent(event);
}

// The lists may have changed while another window was active, so they are read again on return.
// The event still goes on to QWidget, which needs it too.
bool GalleryWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    ReloadLists();
    PageChanged();
  }
  return QWidget::event(event);
}

// Rebuilds both lists from the hooks; a hook that is not set gives an empty list. The caller
// follows with PageChanged() to bring the screen up to date.
void GalleryWindow::ReloadLists() {
  // Keeps the current seed current if the new list still has it, else keeps its place. With 10,
  // 20, 30 and 20 current, removing 20 leaves place 1, which now holds 30. The place and page size
  // are read first because the assignment replaces them.
  const auto reload = [](SeedPages& pages, std::vector<std::uint16_t> seeds) {
    const std::optional<std::uint16_t> current = pages.Current();
    const int place = pages.FirstOfPage() + pages.CurrentCell();
    const int page_size = pages.PageSize();
    pages = SeedPages(std::move(seeds));
    pages.SetPageSize(page_size);
    if (!current || !pages.JumpTo(*current)) pages.MoveTo(place);
  };
  const std::vector<HistorySeed> history =
      hooks_.history ? hooks_.history() : std::vector<HistorySeed>{};
  std::vector<std::uint16_t> history_seeds;
  history_seeds_.clear();
  for (const HistorySeed& made : history) {
    history_seeds.push_back(made.seed);
    history_seeds_.insert(made.seed, made);
  }
  reload(history_, std::move(history_seeds));
  std::vector<std::uint16_t> favourites =
      hooks_.favourites ? hooks_.favourites() : std::vector<std::uint16_t>{};
  // The set is filled before the vector is moved away in the next statement.
  favourite_seeds_ = QSet<std::uint16_t>(favourites.begin(), favourites.end());
  reload(favourites_, std::move(favourites));
}

// Serves both the tabs and the code. If the tab differs, setting it emits currentChanged, and that
// second call does the reloading; returning here avoids doing it twice. A click on a tab arrives
// with the index already equal.
void GalleryWindow::ShowView(View view) {
  view_ = view;
  if (views->currentIndex() != static_cast<int>(view)) {
    views->setCurrentIndex(static_cast<int>(view));  // comes back here once more
    return;
  }
  ReloadLists();
  PageChanged();
}

// Looks in the view shown first and falls back to all seeds. From favourites 10 and 20, a jump to
// 20 stays there, while 500 switches the view.
void GalleryWindow::JumpTo(long long seed) {
  if (!CurrentPages().JumpTo(seed)) {
    ShowView(View::kAllSeeds);
    all_seeds_.JumpTo(seed);
  }
  seed_box->clear();
  PageChanged();
}

// Draws a seed, not a page, so a short last page comes up less often: with 45 seeds at 20 a page,
// 5 times in 45. An empty list returns early, as the distribution needs an upper bound of at least
// 0.
void GalleryWindow::RandomPage() {
  static std::mt19937 random{std::random_device{}()};
  SeedPages& pages = CurrentPages();
  if (pages.Count() == 0) return;
  pages.MoveTo(std::uniform_int_distribution<int>(0, pages.Count() - 1)(random));
  PageChanged();
}

void GalleryWindow::NextPage() {
  CurrentPages().NextPage();
  PageChanged();
}

void GalleryWindow::PreviousPage() {
  CurrentPages().PreviousPage();
  PageChanged();
}

void GalleryWindow::MakeCurrentTexture() {
  const std::optional<std::uint16_t> seed = CurrentPages().Current();
  if (seed && hooks_.make_texture) hooks_.make_texture(*seed);
}

void GalleryWindow::ToggleCurrentFavourite() {
  if (const std::optional<std::uint16_t> seed = CurrentPages().Current()) ToggleFavourite(*seed);
}

// The star is not changed here directly: the hook stores it and the reload reads the result, so
// the window shows what was really kept. In the favourites view a seed whose star is removed drops
// out, and the current cell keeps its place.
void GalleryWindow::ToggleFavourite(std::uint16_t seed) {
  if (hooks_.set_favourite) hooks_.set_favourite(seed, !IsFavourite(seed));
  ReloadLists();
  PageChanged();
}

// Gives a null image for an empty cell and for a thumbnail not yet rendered; the grid paints a
// plain box for the latter.
QImage GalleryWindow::ThumbnailAt(int cell) const {
  const std::optional<std::uint16_t> seed = Pages().SeedAt(cell);
  return seed ? thumbnails_.value(*seed) : QImage();
}

// Empty outside the history view, which is what keeps the time band and the wallpaper mark out of
// the other views.
std::optional<HistorySeed> GalleryWindow::HistoryAt(int cell) const {
  if (view_ != View::kHistory) return std::nullopt;
  const std::optional<std::uint16_t> seed = Pages().SeedAt(cell);
  if (!seed || !history_seeds_.contains(*seed)) return std::nullopt;
  return history_seeds_.value(*seed);
}

// The stored time is in seconds since 1970 and is shown in local time.
QString GalleryWindow::MadeAtText(int cell) const {
  const std::optional<HistorySeed> made = HistoryAt(cell);
  if (!made) return {};
  return QDateTime::fromSecsSinceEpoch(made->time).toString("yyyy-MM-dd hh:mm");
}

// Device pixels, rounded up so that the picture is never smaller than its place: a side of 101 at
// a ratio of 1.25 needs 126.25 and gets 127.
int GalleryWindow::PixelSize() const { return qCeil(kThumbnailSize * grid->devicePixelRatioF()); }

// Safe to repeat: thumbnails already held are not asked for again.
void GalleryWindow::PageChanged() {
  SeedPages& pages = CurrentPages();
  pages.SetPageSize(grid->Columns() * grid->Rows());
  const int size = PixelSize();
  // The size follows the screen's pixel ratio, so it can change when the window moves to another
  // screen. Pictures of the old size are then useless.
  if (size != thumbnails_size_) {
    thumbnails_.clear();
    thumbnails_size_ = size;
  }

  // The page's thumbnails first, then the next page's, so that paging on finds them done.
  std::vector<std::uint16_t> wanted;
  QSet<std::uint16_t> in_sight;
  // With 20 cells and the page starting at place 40, this covers places 40 to 79. The first place
  // without a seed is the end of the list.
  for (int cell = 0; cell < 2 * pages.PageSize(); ++cell) {
    const std::optional<std::uint16_t> seed = pages.SeedAtPlace(pages.FirstOfPage() + cell);
    if (!seed) break;
    in_sight.insert(*seed);
    if (!thumbnails_.contains(*seed)) wanted.push_back(*seed);
  }
  renderer_->Render(wanted, size);
  if (thumbnails_.size() > kKeptThumbnails) {
    // Past the limit, everything outside these two pages goes at once: with 20 cells a page, 401
    // thumbnails shrink to 40 at most. erase() gives the next iterator, so the loop must not
    // advance it again.
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
      it = in_sight.contains(it.key()) ? std::next(it) : thumbnails_.erase(it);
    }
  }

  // Places count from 0, the text from 1: a page of 20 starting at place 40 in a list of 45 reads
  // "41 to 45 of 45".
  const int first = pages.FirstOfPage();
  const int last = std::min(pages.Count(), first + pages.PageSize());
  QString text;
  if (pages.Count() == 0) {
    text = view_ == View::kHistory
               ? "No texture made yet."
               : "No favourites yet: mark a texture with its star, or with Ctrl+D.";
  } else if (view_ == View::kAllSeeds) {
    text = QString("Seeds %1 to %2 of %3").arg(first + 1).arg(last).arg(pages.Count());
  } else {
    text = QString("%1 %2 to %3 of %4")
               .arg(view_ == View::kHistory ? "History, newest first:" : "Favourites:")
               .arg(first + 1)
               .arg(last)
               .arg(pages.Count());
  }
  page_label->setText(text);
  previous_page->setEnabled(pages.Page() > 0);
  next_page->setEnabled(pages.Page() + 1 < pages.PageCount());
  random_page->setEnabled(pages.Count() > 1);
  grid->update();
}

// A picture of another size was asked for before the pixel ratio changed and is dropped. One for a
// page since left is still stored, so that paging back finds it.
void GalleryWindow::ThumbnailDone(std::uint16_t seed, int size, const QImage& image) {
  if (size != thumbnails_size_) return;
  QImage picture = image;
  picture.setDevicePixelRatio(grid->devicePixelRatioF());
  thumbnails_.insert(seed, picture);
  const SeedPages& pages = Pages();
  for (int cell = 0; cell < pages.PageSize(); ++cell) {
    // An empty cell gives no seed and so never compares equal. Just the thumbnail's own area is
    // repainted.
    if (pages.SeedAt(cell) == seed) grid->update(grid->ThumbnailRect(cell));
  }
}

ThumbnailGrid::ThumbnailGrid(GalleryWindow* gallery) : QWidget(gallery), gallery_(gallery) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves arrive only while a button is held, and the star under the pointer
  // would not appear.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(CellWidth(), CellHeight());
}

int ThumbnailGrid::CellWidth() const { return kThumbnailSize + kGap; }
// Below the thumbnail there is room for the seed's number, which is why the height depends on the
// font.
int ThumbnailGrid::CellHeight() const { return kThumbnailSize + fontMetrics().height() + 4 + kGap; }

QSize ThumbnailGrid::sizeHint() const {
  return {preferred_columns_ * CellWidth(), preferred_rows_ * CellHeight()};
}

// updateGeometry() tells the layout that sizeHint() has changed.
void ThumbnailGrid::SetPreferredCells(int columns, int rows) {
  preferred_columns_ = columns;
  preferred_rows_ = rows;
  updateGeometry();
}

// At least 1, since the cell arithmetic divides by it and the page size is the product of columns
// and rows.
int ThumbnailGrid::Columns() const { return std::max(1, width() / CellWidth()); }
int ThumbnailGrid::Rows() const { return std::max(1, height() / CellHeight()); }

// Centres the columns: 30 pixels left over put the first thumbnail at 15 + 4 = 19.
QPoint ThumbnailGrid::Origin() const {
  return {(width() - Columns() * CellWidth()) / 2 + kGap / 2, kGap / 2};
}

// Cells run row by row: with 5 columns, cell 7 is in column 2 of row 1, both counted from 0.
QRect ThumbnailGrid::ThumbnailRect(int cell) const {
  const QPoint origin = Origin();
  return {origin.x() + (cell % Columns()) * CellWidth(),
          origin.y() + (cell / Columns()) * CellHeight(), kThumbnailSize, kThumbnailSize};
}

// As right() is the last pixel inside, three pixels stay free beside the star, as many as above
// it. Painting and clicking share this rectangle.
QRect ThumbnailGrid::StarRect(int cell) const {
  const QRect thumbnail = ThumbnailRect(cell);
  return {thumbnail.right() - kStarSize - 2, thumbnail.top() + 3, kStarSize, kStarSize};
}

QRect ThumbnailGrid::MadeAtRect(int cell) const {
  const QRect thumbnail = ThumbnailRect(cell);
  const int height = fontMetrics().height() + 4;
  return {thumbnail.left(), thumbnail.bottom() + 1 - height, thumbnail.width(), height};
}

QRect ThumbnailGrid::WallpaperMarkRect(int cell) const {
  const QRect thumbnail = ThumbnailRect(cell);
  return {thumbnail.left() + 4, thumbnail.top() + 5, kMarkWidth, kMarkHeight};
}

// Points before the origin are refused first, because division rounds toward zero and would put
// them in column or row 0. The number below a thumbnail and the gap after it belong to its cell. A
// result of 0 or more means that the cell holds a seed.
int ThumbnailGrid::CellAt(const QPoint& point) const {
  const QPoint origin = Origin();
  if (point.x() < origin.x() || point.y() < origin.y()) return -1;
  const int column = (point.x() - origin.x()) / CellWidth();
  const int row = (point.y() - origin.y()) / CellHeight();
  if (column >= Columns() || row >= Rows()) return -1;
  const int cell = row * Columns() + column;
  return gallery_->Pages().SeedAt(cell) ? cell : -1;
}

// Later steps cover earlier ones: the picture, the frame, the time band and last the star. Seeds
// fill the cells from the front, so the first empty one ends the loop.
void ThumbnailGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const SeedPages& pages = gallery_->Pages();
  for (int cell = 0; cell < pages.PageSize(); ++cell) {
    const std::optional<std::uint16_t> seed = pages.SeedAt(cell);
    if (!seed) break;
    const QRect box = ThumbnailRect(cell);
    const QImage thumbnail = gallery_->ThumbnailAt(cell);
    if (thumbnail.isNull()) {
      painter.fillRect(box, palette().color(QPalette::Mid));
    } else {
      painter.drawImage(box, thumbnail);
    }
    const bool current = cell == pages.CurrentCell();
    if (current) {
      painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
      painter.drawRect(box.adjusted(-2, -2, 1, 1));
    }
    const QRect label(box.left(), box.bottom() + 3, box.width(), fontMetrics().height());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, QString::number(*seed));

    if (const std::optional<HistorySeed> made = gallery_->HistoryAt(cell)) {
      // When it was made, on a dark band that any texture leaves readable.
      const QRect band = MadeAtRect(cell);
      painter.fillRect(band, QColor(0, 0, 0, 150));
      painter.setPen(Qt::white);
      painter.drawText(band, Qt::AlignCenter, gallery_->MadeAtText(cell));
      if (made->wallpaper) DrawScreenMark(painter, WallpaperMarkRect(cell));
    }

    // An unset star appears just on the current cell and the one under the pointer, where it can
    // be used.
    const bool favourite = gallery_->IsFavourite(*seed);
    if (favourite || current || cell == hovered_cell_)
      PaintStar(painter, StarRect(cell), favourite);
  }
}

// A new size can change the number of cells, and with it the page size and the thumbnails needed.
void ThumbnailGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  gallery_->PageChanged();
}

// Only remembers the cell; the release acts. Another button stores -1, which no valid cell
// matches.
void ThumbnailGrid::mousePressEvent(QMouseEvent* event) {
  pressed_cell_ = event->button() == Qt::LeftButton ? CellAt(event->position().toPoint()) : -1;
  setFocus();
}

// A click counts when pressed and released in the same cell, so dragging off a thumbnail cancels
// it.
void ThumbnailGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int cell = CellAt(point);
  if (event->button() != Qt::LeftButton || cell < 0 || cell != pressed_cell_) return;
  pressed_cell_ = -1;
  // Can be read without a test, because CellAt() returns cells that hold a seed.
  const std::uint16_t seed = *gallery_->Pages().SeedAt(cell);
  if (StarRect(cell).contains(point)) {
    gallery_->ToggleFavourite(seed);
    return;
  }
  // The cell must be selected first, since MakeCurrentTexture() takes the current seed. A click on
  // the star returns above and leaves the selection alone.
  gallery_->CurrentPages().SelectCell(cell);
  update();
  gallery_->MakeCurrentTexture();
}

void ThumbnailGrid::mouseMoveEvent(QMouseEvent* event) {
  const int cell = CellAt(event->position().toPoint());
  // Repaints when the pointer enters another cell, not on each move within one.
  if (cell != hovered_cell_) {
    hovered_cell_ = cell;
    update();
  }
}

void ThumbnailGrid::leaveEvent(QEvent*) {
  hovered_cell_ = -1;
  update();
}

void ThumbnailGrid::wheelEvent(QWheelEvent* event) {
  // A notch of the wheel is a page; a touchpad's small steps add up to one.
  wheel_turned_ += event->angleDelta().y();
  // Three steps of 50 make 150: one page back, with 30 kept for the next step. A fast turn of 360
  // goes three pages.
  while (wheel_turned_ >= 120) {
    wheel_turned_ -= 120;
    gallery_->PreviousPage();
  }
  while (wheel_turned_ <= -120) {
    wheel_turned_ += 120;
    gallery_->NextPage();
  }
  event->accept();
}

void ThumbnailGrid::keyPressEvent(QKeyEvent* event) {
  SeedPages& pages = gallery_->CurrentPages();
  // The keypad flag is ignored so that the keypad's digits, arrows and Enter work like the others.
  // Keys with Shift, Ctrl or Alt go to QWidget, apart from Ctrl+D.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier) {
    gallery_->ToggleCurrentFavourite();
    return;
  }
  if (plain) {
    switch (event->key()) {
      case Qt::Key_Left:
        pages.Move(-1);
        break;
      case Qt::Key_Right:
        pages.Move(1);
        break;
      case Qt::Key_Up:
        // One row up is as many places back as there are columns: with 5 columns, from place 12 to
        // 7.
        pages.Move(-Columns());
        break;
      case Qt::Key_Down:
        pages.Move(Columns());
        break;
      case Qt::Key_PageUp:
        pages.PreviousPage();
        break;
      case Qt::Key_PageDown:
        pages.NextPage();
        break;
      case Qt::Key_Home:
        pages.MoveTo(0);
        break;
      case Qt::Key_End:
        pages.MoveTo(pages.Count() - 1);
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        gallery_->MakeCurrentTexture();
        return;
      case Qt::Key_Escape:
        gallery_->close();
        return;
      default:
        if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) {
          // Typing a number jumps to that seed.
          gallery_->seed_box->setFocus();
          // Replaces whatever the box held with this first digit; as the box now has the focus,
          // the following digits and Enter go there.
          gallery_->seed_box->setText(event->text());
          return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    // Reached by the moving keys alone; the other cases have returned. They change `pages`
    // directly, so the window has to catch up here.
    gallery_->PageChanged();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace gallery
