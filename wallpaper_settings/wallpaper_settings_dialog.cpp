/*
 * Shows the automatic-change schedule, the tile size and the monitors' textures as the settings
 * file has them, and on OK writes back what the user changed. The constructor builds the controls
 * and ends in LoadRows, which remembers the values it put on show; StoreRows compares the controls
 * with those, writes the differences and then hands a changed schedule to the install hook.
 * Positions in the boxes link the code: ShowChoice turns a schedule into positions and ShownChoice
 * turns them back, so the two must agree. UpdateControls follows each change of the first two
 * boxes.
 */
#include "wallpaper_settings/wallpaper_settings_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "history/history_store.h"
#include "run/monitor_plan.h"
#include "run/tile_size.h"
#include "schedule/interval.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "system/ascii.h"
#include "system/folders.h"
#include "toolkit/application.h"

namespace wallpaper_settings {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The Change box's items: never, at login, each offered interval, then minutes of one's own.
constexpr int kNeverItem = 0;
constexpr int kLoginItem = 1;
// From here on an item's position is that of its interval in schedule::OfferedIntervals() plus 2,
// and the item after the last of them is the custom one. Five offered intervals, say, would take
// items 2 to 6 and leave 7 for the custom minutes.
constexpr int kFirstIntervalItem = 2;

// Positions in the With box: they must follow the order of the addItem calls in the constructor.
constexpr int kNewTextureItem = 0;
constexpr int kFavouriteItem = 1;

// The items of the monitors' box.
constexpr int kSameTextureItem = 0;
constexpr int kEachMonitorItem = 1;

// A note under a control starts right below it: the form may give its row more height than
// its lines need, which would otherwise stand as a gap above it.
constexpr Qt::Alignment kNoteAlignment = Qt::AlignLeft | Qt::AlignTop;

// The tile box's value below the smallest side, shown as "Automatic".
constexpr int kAutomaticSide = app::kSmallestTileSide - 1;

// The phrase must not be empty and must begin with an "e" of either case, as its first letter is
// overwritten rather than converted.
QString EveryText(seconds interval) {
  std::string text = schedule::EveryPhrase(interval);
  text.front() = 'E';
  return QString::fromStdString(text);
}

// One ratio for each screen, repeats kept; stands in when the caller gives no pixel_ratios hook.
std::vector<double> ScreenRatios() {
  std::vector<double> ratios;
  for (const QScreen* screen : QGuiApplication::screens())
    ratios.push_back(screen->devicePixelRatio());
  return ratios;
}

}  // namespace

std::string LastChangeLine(const std::string& history_folder) {
  const std::optional<history::Entry> last = history::Store(history_folder).LastAutomaticChange();
  if (!last) return "none yet";
  // An entry's time counts seconds from 1970 in UTC, so the same entry can show another hour, or
  // another day, on a machine in another time zone.
  const std::string when = QDateTime::fromSecsSinceEpoch(last->time)
                               .toLocalTime()
                               .toString("yyyy-MM-dd HH:mm")
                               .toStdString();
  // Failure is asked first: whether the wallpaper was set matters only once a picture was made.
  const char* result = last->failed      ? "no picture was made"
                       : last->wallpaper ? "the wallpaper was set"
                                         : "the picture was made, but the wallpaper was not set";
  return when + ", seed " + std::to_string(last->seed) + ": " + result;
}

// Each hook is tested by itself, so a caller may give one and leave the other to its default.
WallpaperSettingsDialog::WallpaperSettingsDialog(QWidget* parent, DialogHooks hooks)
    : QDialog(parent), hooks_(std::move(hooks)) {
  if (!hooks_.install) {
    // The program's file is worked out once, here, and the hook keeps its own copy of it. With no
    // arguments at all, an empty name is passed on.
    const QStringList arguments = QCoreApplication::arguments();
    const std::string program =
        platform::ProgramFile(arguments.isEmpty() ? "" : arguments.front().toStdString());
    hooks_.install = [program](const schedule::Choice& choice) {
      return schedule::Install(choice, program);
    };
  }
  // Must be set before LoadRows runs at the end of the constructor: calling an empty std::function
  // throws.
  if (!hooks_.pixel_ratios) hooks_.pixel_ratios = ScreenRatios;
  setWindowTitle(QString::fromUtf8("Wallpaper settings"));

  change_ = new QComboBox(this);
  change_->addItem("Never");
  change_->addItem("At every login");
  for (const seconds interval : schedule::OfferedIntervals()) change_->addItem(EveryText(interval));
  // Stays last, right after the offered intervals: ShownChoice, ShowChoice and UpdateControls all
  // find the custom item by the length of that list.
  change_->addItem(QString::fromUtf8("Every \u2026 minutes"));
  minutes_ = new QSpinBox(this);
  // Whole minutes, at least one. The division rounds down, so the box cannot go past the longest
  // interval.
  minutes_->setRange(1, static_cast<int>(schedule::kLongestInterval.count() / 60));
  minutes_->setSuffix(" minutes");
  minutes_->setValue(10);
  auto* change_row = new QHBoxLayout;
  change_row->addWidget(change_, 1);
  change_row->addWidget(minutes_);

  with_ = new QComboBox(this);
  with_->addItem("A new texture");
  with_->addItem("A random favourite");
  no_favourites_ = new QLabel("No favourites yet: each change makes a new texture.", this);
  no_favourites_->setWordWrap(true);
  no_favourites_->setAlignment(kNoteAlignment);

  tile_side_ = new QSpinBox(this);
  // The range starts one below the smallest real side because a spin box shows its special text
  // only at its minimum. With a smallest side of 256, the value 255 stands for automatic.
  tile_side_->setRange(kAutomaticSide, app::kLargestTileSide);
  tile_side_->setSuffix(" pixels");
  tile_warning_ = new QLabel(this);
  tile_warning_->setWordWrap(true);
  tile_warning_->setAlignment(kNoteAlignment);
  // The warning can quote a value from the settings file. Left to itself, a label guesses whether
  // its text is rich text and would take tags in that value as formatting.
  tile_warning_->setTextFormat(Qt::PlainText);

  monitors_ = new QComboBox(this);
  monitors_->addItem("The same texture on every monitor");
  monitors_->addItem("A texture for each monitor");
  monitors_warning_ = new QLabel(this);
  monitors_warning_->setWordWrap(true);
  monitors_warning_->setAlignment(kNoteAlignment);
  monitors_warning_->setTextFormat(Qt::PlainText);

  last_change_ = new QLabel(this);
  last_change_->setWordWrap(true);
  last_change_->setTextFormat(Qt::PlainText);

  rows_ = new QFormLayout;
  // A row of two controls has no buddy of its own: the label's key goes to the first.
  auto* change_label = new QLabel("&Change the wallpaper:", this);
  change_label->setBuddy(change_);
  rows_->addRow(change_label, change_row);
  rows_->addRow("&With:", with_);
  rows_->addRow("", no_favourites_);
  rows_->addRow("&Tile size:", tile_side_);
  rows_->addRow("", tile_warning_);
  rows_->addRow("&Monitors:", monitors_);
  rows_->addRow("", monitors_warning_);
  rows_->addRow("Last automatic change:", last_change_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // QDialog::accept is virtual, so OK reaches this class's accept, and through it StoreRows,
  // before anything closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rows_);
  layout->addWidget(buttons);

  // Connected only now that all controls exist: adding the first item moves an empty box from
  // index -1 to 0, and that signal would run UpdateControls on controls not yet made.
  connect(change_, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  connect(with_, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  LoadRows();
}

schedule::Choice WallpaperSettingsDialog::ShownChoice() const {
  schedule::Choice choice;
  choice.source = with_->currentIndex() == kFavouriteItem ? schedule::Source::kFavourite
                                                          : schedule::Source::kNewTexture;
  const int item = change_->currentIndex();
  const auto& offered = schedule::OfferedIntervals();
  // Relies on a new Choice having `when` at never. Here and at login the interval keeps its
  // default, so a number left in the minutes box does not get into the choice.
  if (item == kNeverItem) return choice;
  if (item == kLoginItem) {
    choice.when = schedule::When::kAtLogin;
    return choice;
  }
  choice.when = schedule::When::kEvery;
  const auto index = static_cast<std::size_t>(item - kFirstIntervalItem);
  // An index past the offered list means the custom item: with 7 in the minutes box the interval
  // is 420 seconds.
  choice.interval = index < offered.size() ? offered[index] : seconds(minutes(minutes_->value()));
  return choice;
}

void WallpaperSettingsDialog::ShowChoice(const schedule::Choice& choice) {
  with_->setCurrentIndex(choice.source == schedule::Source::kFavourite ? kFavouriteItem
                                                                       : kNewTextureItem);
  const auto& offered = schedule::OfferedIntervals();
  int item = kNeverItem;
  if (choice.when == schedule::When::kAtLogin) item = kLoginItem;
  if (choice.when == schedule::When::kEvery) {
    const auto found = std::find(offered.begin(), offered.end(), choice.interval);
    // For an interval that is not offered, `found` is the end of the list and its distance the
    // list's length, which gives exactly the custom item.
    item = kFirstIntervalItem + static_cast<int>(found - offered.begin());
    if (found == offered.end()) minutes_->setValue(static_cast<int>(choice.interval.count() / 60));
  }
  change_->setCurrentIndex(item);
  // Setting a box to the index it already has sends no signal, so the controls are brought up to
  // date here in any case.
  UpdateControls();
}

void WallpaperSettingsDialog::LoadRows() {
  const schedule::StoredChoice stored = schedule::ReadChoice(settings::kDialogSettingsFile);
  stored_choice_ = stored.choice;
  // Read before ShowChoice, because UpdateControls, which that calls, decides by it whether the
  // note about favourites shows.
  has_favourites_ = !history::Store(platform::StateFolder()).Favourites().empty();
  ShowChoice(stored_choice_);

  stored_tile_size_ = platform::ReadProfileString(
      settings::kWallpaperSection, settings::kTileSizeKey, "", settings::kDialogSettingsFile);
  const std::vector<double> ratios = hooks_.pixel_ratios();
  // Worked out even when a fixed side is stored, since the text for "Automatic" names this size
  // whenever the user steps down to it.
  const app::TileSide automatic = app::ChooseTileSide(settings::kAutomaticTileSize, ratios);
  const app::TileSide chosen = app::ChooseTileSide(stored_tile_size_, ratios);
  // A number of the sides a tile may have; anything else (a bad value too) is automatic.
  const bool fixed =
      !stored_tile_size_.empty() && chosen.warning.empty() &&
      !platform::EqualIgnoringAsciiCase(stored_tile_size_, settings::kAutomaticTileSize);
  tile_side_->setSpecialValueText(QString("Automatic (%1 pixels here)").arg(automatic.side));
  // What is compared later is the side on show, not the stored text. TileSize=huge shows as
  // automatic, so OK without touching the box finds no difference and leaves "huge" in the file.
  shown_tile_side_ = fixed ? chosen.side : kAutomaticSide;
  tile_side_->setValue(shown_tile_side_);
  // The same line a run writes on standard error, where a window's user never looks.
  tile_warning_->setText(QString::fromStdString(chosen.warning));
  tile_warning_->setVisible(!chosen.warning.empty());

  const app::MonitorTexturesChoice monitors =
      app::ChooseMonitorTextures(platform::ReadProfileString(
          settings::kWallpaperSection, settings::kMonitorsKey, "", settings::kDialogSettingsFile));
  shown_monitors_ =
      monitors.textures == app::MonitorTextures::kEach ? kEachMonitorItem : kSameTextureItem;
  monitors_->setCurrentIndex(shown_monitors_);
  monitors_warning_->setText(QString::fromStdString(monitors.warning));
  monitors_warning_->setVisible(!monitors.warning.empty());

  last_change_->setText(QString::fromStdString(LastChangeLine(platform::StateFolder())));
}

// All writing comes before the install, so a settings file that cannot be written leaves the
// schedule in place untouched. Each row updates its remembered value right after its own write;
// after an error, the next OK writes just the rows that still differ.
bool WallpaperSettingsDialog::StoreRows() {
  const schedule::Choice choice = ShownChoice();
  try {
    if (tile_side_->value() != shown_tile_side_) {
      // The box's lowest value is only a mark for automatic, so the file gets the word in its
      // place.
      const std::string value = tile_side_->value() == kAutomaticSide
                                    ? std::string(settings::kAutomaticTileSize)
                                    : std::to_string(tile_side_->value());
      platform::WriteProfileString(settings::kWallpaperSection, settings::kTileSizeKey, value,
                                   settings::kDialogSettingsFile);
      shown_tile_side_ = tile_side_->value();
      // The warning was about the value that has just been replaced.
      tile_warning_->hide();
    }
    if (monitors_->currentIndex() != shown_monitors_) {
      platform::WriteProfileString(settings::kWallpaperSection, settings::kMonitorsKey,
                                   monitors_->currentIndex() == kEachMonitorItem
                                       ? settings::kTextureForEachMonitor
                                       : settings::kSameTextureOnEveryMonitor,
                                   settings::kDialogSettingsFile);
      shown_monitors_ = monitors_->currentIndex();
      monitors_warning_->hide();
    }
    // Tile size and monitors may have been written by now, but they need no new installation.
    if (choice == stored_choice_) return true;
    schedule::StoreChoice(choice, settings::kDialogSettingsFile);
  } catch (const std::exception& error) {
    // stored_choice_ is still the old one here, so another OK tries to store the schedule again.
    ShowError(error.what());
    return false;
  }
  stored_choice_ = choice;
  const schedule::Installation installed = hooks_.install(choice);
  if (installed.ok) return true;
  // What could not be put in place whole is off, and the file and the dialog say so.
  stored_choice_.when = schedule::When::kNever;
  // The file already holds the schedule that failed, so it has to be written a second time. Only
  // `when` was reset: the user's choice of a new texture or a favourite stays.
  try {
    schedule::StoreChoice(stored_choice_, settings::kDialogSettingsFile);
  } catch (const std::exception&) {
    // The box below says what matters: the schedule is off.
  }
  ShowChoice(stored_choice_);
  ShowError("The wallpaper cannot change on its own: " + installed.error);
  return false;
}

void WallpaperSettingsDialog::accept() {
  if (StoreRows()) QDialog::accept();
}

void WallpaperSettingsDialog::UpdateControls() {
  const int custom = kFirstIntervalItem + static_cast<int>(schedule::OfferedIntervals().size());
  // The minutes count only for the custom item; for the others the box is greyed but keeps its
  // number.
  minutes_->setEnabled(change_->currentIndex() == custom);
  no_favourites_->setVisible(with_->currentIndex() == kFavouriteItem && !has_favourites_);
  // A note that comes or goes changes the height that the rows need at the window's width,
  // and the window does not follow by itself: the note would be cut off.
  if (isVisible()) {
    // Brings the layout up to date now instead of when its posted request is handled, so the
    // height asked for next counts the note just shown or hidden.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    // Keeps the width and sets the height both ways: the window grows for a note, and one pulled
    // taller by hand comes back to what the rows need. Without a positive height from the layout,
    // the size is left alone.
    if (needed > 0) resize(width(), std::max(needed, minimumHeight()));
  }
}

void WallpaperSettingsDialog::ShowError(const std::string& text) {
  platform::TApplication* application = platform::TApplication::Instance();
  // With no application object there is no reporter to show the box; the caller's false result is
  // then the only sign of the error.
  if (application == nullptr) return;
  application->Reporter().ShowError(application->Title(), platform::WithFullStop(text), "");
}

}  // namespace wallpaper_settings
