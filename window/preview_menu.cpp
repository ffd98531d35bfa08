/*
 * Runs the context menu of the preview and the work behind its items: setting the texture on show
 * as the wallpaper, saving it as a picture, and copying its seed. Mouse, keyboard and shortcuts
 * lead to the same handlers, which test for themselves whether they may go on and beep if not.
 * Wallpaper and save are jobs that outlast their handler; each is held in a pointer that is
 * non-null while it runs, which bars a second one. Their finished signals lead to FinishWallpaper
 * and SaveEnded, which empty the pointer, report, and tell listeners by a signal.
 */
#include "window/preview_menu.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "launch/default_renderer.h"
#include "launch/renderer_command.h"
#include "monitors/monitor.h"
#include "run/texture_wallpaper.h"
#include "run/tile_size.h"
#include "run/trace.h"
#include "run/wallpaper_tile.h"
#include "settings/ini_file.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "system/atomic_file.h"
#include "system/exception.h"
#include "system/folders.h"
#include "toolkit/controls.h"
#include "window/randqvr.h"
#include "window/texture_history.h"

namespace app {
namespace {

// A save that takes longer than this shows its progress.
constexpr int kShowProgressAfterMs = 300;

constexpr char kPngFilter[] = "PNG picture (*.png)";
constexpr char kBmpFilter[] = "BMP picture (*.bmp)";

// Case is ignored, so "A.PNG" counts as ending in ".png".
bool EndsWith(const QString& text, const char* suffix) {
  return text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

}  // namespace

// The screen's size in device pixels: its logical size times the ratio, each side rounded and held
// between 1 and kLargestSaveSide. 640 x 400 at 2.0 gives 1280 x 800. With no screen at all the
// answer is the square of the first save side.
QSize ScreenPictureSize(const QWidget* window) {
  const QScreen* screen = window != nullptr ? window->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QSize(kSaveSides[0], kSaveSides[0]);
  const double ratio = screen->devicePixelRatio();
  const auto side = [ratio](int points) {
    return std::clamp(static_cast<int>(std::lround(points * ratio)), 1, kLargestSaveSide);
  };
  return QSize(side(screen->size().width()), side(screen->size().height()));
}

// The submenu takes menu_ as its parent, so menu_ has to stay declared before set_as_wallpaper_on_
// in the class: members are initialised in that order, whatever this list says.
PreviewMenu::PreviewMenu(Tform1* window)
    : QObject(window),
      window_(window),
      menu_(new QMenu(window)),
      set_as_wallpaper_(new QAction("Set as wallpaper", window)),
      set_as_wallpaper_on_(new QMenu("Set as wallpaper on", menu_)),
      save_picture_as_(new QAction(QString::fromUtf8("Save picture as\u2026"), window)),
      copy_seed_(new QAction("Copy seed", window)) {
  set_as_wallpaper_->setShortcut(QKeySequence(Qt::Key_W));
  save_picture_as_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  copy_seed_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  for (QAction* action : {set_as_wallpaper_, save_picture_as_, copy_seed_}) {
    action->setShortcutContext(Qt::WindowShortcut);
    // On the window too, so that the keys work while the menu is closed.
    window->addAction(action);
  }
  menu_->addAction(set_as_wallpaper_);
  menu_->addMenu(set_as_wallpaper_on_);
  // Shown once more than one monitor is connected, as the menu opens.
  set_as_wallpaper_on_->menuAction()->setVisible(false);
  menu_->addAction(save_picture_as_);
  menu_->addSeparator();
  menu_->addAction(copy_seed_);

  // StartWallpaper lets exceptions out after tidying up, so the handlers are called through
  // RunHandler rather than straight from the signal.
  connect(set_as_wallpaper_, &QAction::triggered, this,
          [this] { platform::RunHandler([this] { SetAsWallpaper(); }); });
  connect(save_picture_as_, &QAction::triggered, this,
          [this] { platform::RunHandler([this] { SavePictureAs(); }); });
  connect(copy_seed_, &QAction::triggered, this,
          [this] { platform::RunHandler([this] { CopySeed(); }); });
  // The items show what they can do now; their keys are always taken, and refused with a
  // beep when there is nothing to do.
  connect(menu_, &QMenu::aboutToShow, this, &PreviewMenu::UpdateActions);
  // Qt does not fire the shortcut of a disabled action, so the greying done by UpdateActions has
  // to be undone as the menu closes. The handlers repeat the checks, which is why enabling all
  // three here does no more than let the keys through.
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    for (QAction* action : {set_as_wallpaper_, save_picture_as_, copy_seed_}) {
      action->setEnabled(true);
    }
  });
  connect(platform::TApplication::Instance(), &platform::TApplication::terminating, this, [this] {
    if (save_) save_->Cancel();
  });

  window->tex->setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal gives the point in the label's own coordinates, while the menu wants a global one.
  connect(window->tex, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { Popup(window_->tex->mapToGlobal(at)); });
  // The keys that open a context menu reach whichever control has the focus; they are
  // taken for the whole window, before a control could open a menu of its own.
  qApp->installEventFilter(this);
}

// The filter comes off here, while the members it reads still exist.
PreviewMenu::~PreviewMenu() { qApp->removeEventFilter(this); }

// Sees the events of the whole application, so the cheap test of the type comes first. Returning
// true swallows the event; false lets it go on to its receiver.
bool PreviewMenu::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ContextMenu) return false;
  const auto* widget = qobject_cast<QWidget*>(watched);
  // Dialogs and menus are windows of their own even when window_ is their parent, so their keys
  // pass through untouched.
  if (widget == nullptr || widget->window() != window_) return false;
  if (type == QEvent::ContextMenu) {
    // A context menu asked for by mouse goes on to the widget under it; over the preview that ends
    // in customContextMenuRequested.
    if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard) {
      return false;
    }
    PopupUnderPreview();
    return true;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  // The keypad flag says where a key sits, not what is held down with it, so it is dropped before
  // the exact comparison. Ctrl+Menu, for one, still does not match.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if ((key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
      (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
    PopupUnderPreview();
    return true;
  }
  return false;
}

// popup() returns at once, unlike exec(), so the caller is not held while the menu is open.
void PreviewMenu::Popup(const QPoint& global) { menu_->popup(global); }

// With no mouse position to go by, the menu opens at the middle of the preview: for a label of 256
// x 256 that is the point (127, 127).
void PreviewMenu::PopupUnderPreview() {
  const QRect preview = window_->tex->rect();
  Popup(window_->tex->mapToGlobal(preview.center()));
}

void PreviewMenu::UpdateActions() {
  const bool on_show = window_->TextureOnShow().has_value();
  // This comes before UpdateMonitorMenu, which copies the state of this item to the submenu. A
  // generation under way bars the wallpaper, but neither saving nor copying the seed.
  set_as_wallpaper_->setEnabled(on_show && !window_->Generating() && wallpaper_ == nullptr);
  UpdateMonitorMenu();
  save_picture_as_->setEnabled(on_show && save_ == nullptr);
  copy_seed_->setEnabled(on_show);
}

// Builds the submenu anew at each opening, so that it follows monitors that were connected or
// removed since. With fewer than two it is left empty and hidden.
void PreviewMenu::UpdateMonitorMenu() {
  // Let go from the event loop: an item's own handler may be waiting for another run, and
  // the menu may open again meanwhile.
  for (QAction* action : set_as_wallpaper_on_->actions()) {
    // Taken out now, so that the old items do not stand beside the new ones until the event loop
    // deletes them.
    set_as_wallpaper_on_->removeAction(action);
    action->deleteLater();
  }
  const std::vector<platform::Monitor> monitors = monitors::InDesktopOrder(ScreenMonitors());
  set_as_wallpaper_on_->menuAction()->setVisible(monitors.size() > 1);
  set_as_wallpaper_on_->setEnabled(set_as_wallpaper_->isEnabled());
  if (monitors.size() < 2) return;
  for (const platform::Monitor& monitor : monitors) {
    // A name is shown as it is, never taken for an access key.
    QString name = QString::fromStdString(monitor.name);
    // "A&B" becomes "A&&B", which the menu draws as "A&B".
    name.replace('&', "&&");
    QAction* action = set_as_wallpaper_on_->addAction(name);
    // The handler keeps its own copy of the monitor's real name, not the one with doubled
    // ampersands, because that is what the wallpaper target is matched by.
    connect(action, &QAction::triggered, this, [this, name = monitor.name] {
      platform::RunHandler([this, &name] { SetAsWallpaperOn(name); });
    });
  }
  set_as_wallpaper_on_->addSeparator();
  // The empty name stands for all monitors; see SetAsWallpaperOn.
  connect(set_as_wallpaper_on_->addAction("All monitors"), &QAction::triggered, this,
          [this] { platform::RunHandler([this] { SetAsWallpaperOn(""); }); });
}

// Shows the error without throwing it. The slots for finished jobs and for the chosen file are not
// run through RunHandler, so they report this way.
void PreviewMenu::ShowError(const std::string& text) {
  platform::TApplication::Instance()->ShowException(platform::Exception(text));
}

void PreviewMenu::CopySeed() {
  const auto& on_show = window_->TextureOnShow();
  if (!on_show) {
    QApplication::beep();
    return;
  }
  QGuiApplication::clipboard()->setText(QString::number(on_show->seed));
  ShowDone(QString("Seed %1 copied").arg(on_show->seed));
}

void PreviewMenu::ShowDone(const QString& text) {
  // A run under way owns the status line: it says how the run goes.
  if (!window_->Generating()) window_->status->setText(text);
}

namespace {

// The progress of "Set as wallpaper": a wait for another run is shown in the status line,
// which then reads as before.
class WallpaperProgress : public RunProgress {
 public:
  // The status text is taken on construction, so the object has to be made before the job starts
  // and can put a waiting message there.
  explicit WallpaperProgress(Tform1* window) : window_(window), status_(window->status->text()) {}
  void Waiting() override { window_->Waiting(); }
  void WaitOver() override { window_->status->setText(status_); }

 private:
  Tform1* window_;
  QString status_;
};

}  // namespace

void PreviewMenu::SetAsWallpaper() { StartWallpaper({}); }

// For an empty name target.monitor stays empty too, and FinishWallpaper then leaves " on ..." out
// of its message.
void PreviewMenu::SetAsWallpaperOn(const std::string& monitor) {
  WallpaperTarget target;
  target.monitors = monitor.empty() ? WallpaperTarget::Monitors::kAllMonitors
                                    : WallpaperTarget::Monitors::kOneMonitor;
  target.monitor = monitor;
  StartWallpaper(target);
}

// Starts the job and returns; the result arrives in FinishWallpaper. Where it is refused, or Start
// fails or throws, wallpaperEnded is not emitted.
void PreviewMenu::StartWallpaper(const WallpaperTarget& target) {
  const auto& on_show = window_->TextureOnShow();
  // A run under way is about to change the picture and the wallpaper's files.
  if (!on_show || wallpaper_ != nullptr || window_->Generating()) {
    QApplication::beep();
    return;
  }
  progress_of_wallpaper_ = std::make_unique<WallpaperProgress>(window_);
  // The seed, folder and picture are gathered now, since a later generation may change what is on
  // show.
  wallpaper_ = std::make_unique<TextureWallpaper>(
      TextureWallpaper::Texture{on_show->seed, on_show->renderer_folder,
                                window_->tex->pixmap().toImage()},
      *progress_of_wallpaper_);
  // Connected before Start, so that no end of the job can be missed.
  connect(wallpaper_.get(), &TextureWallpaper::finished, this, &PreviewMenu::FinishWallpaper);
  platform::SetCursor(window_, platform::crHourGlass);
  try {
    if (!wallpaper_->Start(std::nullopt, std::nullopt, target)) {
      // Both failing ways out must clear wallpaper_ and the hourglass. A pointer left behind would
      // look like a job under way, and each later request would be refused with a beep.
      wallpaper_.reset();
      platform::SetCursor(window_, platform::crDefault);
      QApplication::beep();
    }
  } catch (...) {
    wallpaper_.reset();
    platform::SetCursor(window_, platform::crDefault);
    throw;
  }
}

// Emptying wallpaper_ first allows the next job. The released object stays valid to the end of
// this function, because its deletion waits for the event loop.
void PreviewMenu::FinishWallpaper() {
  // Let go from the event loop: this runs inside its signal.
  TextureWallpaper* wallpaper = wallpaper_.release();
  wallpaper->deleteLater();
  platform::SetCursor(window_, platform::crDefault);
  if (wallpaper->Cancelled()) return;  // the window is closing
  const std::optional<platform::WallpaperResult>& result = wallpaper->Result();
  if (result && !result->ok) ShowError(WallpaperFailureSentence(*result));
  if (result && result->ok && window_->TextureOnShow()) {
    // A reference into the job, good here because the deletion is deferred.
    const std::string& monitor = wallpaper->TargetOf().monitor;
    ShowDone(QString("Seed %1 set as the wallpaper").arg(window_->TextureOnShow()->seed) +
             (monitor.empty() ? QString() : " on " + QString::fromStdString(monitor)));
  }
  emit wallpaperEnded();
}

// Opens the dialog and returns. The save itself begins in the fileSelected handler below, if a
// file is chosen.
void PreviewMenu::SavePictureAs() {
  const auto& on_show = window_->TextureOnShow();
  if (!on_show || save_ != nullptr) {
    QApplication::beep();
    return;
  }
  auto* dialog = new QFileDialog(window_, QString::fromUtf8("Save picture as\u2026"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Our own dialog, so that the size can sit in it.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The choices of the last save, where they still hold; else PNG at the screen's size,
  // in the pictures folder.
  const SaveChoices last = LastSaveChoices();
  // Anything but "bmp", an empty or unknown format included, means PNG.
  const bool bmp = last.format == "bmp";
  dialog->setNameFilters({kPngFilter, kBmpFilter});
  dialog->selectNameFilter(bmp ? kBmpFilter : kPngFilter);
  dialog->setDefaultSuffix(bmp ? "bmp" : "png");
  QString folder = last.folder;
  if (folder.isEmpty() || !QDir(folder).exists()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  }
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  dialog->setDirectory(folder);
  dialog->selectFile(QString("texture-%1.%2").arg(on_show->seed).arg(bmp ? "bmp" : "png"));
  // A name typed without an extension gets the default suffix, so the suffix has to follow the
  // filter.
  connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
    dialog->setDefaultSuffix(filter == kBmpFilter ? "bmp" : "png");
  });

  auto* sizes = new QComboBox(dialog);
  sizes->setObjectName("pictureSize");
  // Index i of the box is kSaveSides[i], and the screen's size comes after them all. Restoring the
  // last choice and keeping the new one both rely on this order.
  for (const int side : kSaveSides) {
    sizes->addItem(QString("%1 x %1").arg(side), QSize(side, side));
  }
  const QSize screen = ScreenPictureSize(window_);
  sizes->addItem(QString("The screen's size, %1 x %2").arg(screen.width()).arg(screen.height()),
                 screen);
  // The screen's size is the choice unless the stored text equals one of the sides, so an empty or
  // unknown text ends up here.
  sizes->setCurrentIndex(sizes->count() - 1);
  for (int index = 0; index < static_cast<int>(std::size(kSaveSides)); ++index) {
    if (last.size == QString::number(kSaveSides[index])) sizes->setCurrentIndex(index);
  }
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
    // Read before anything is added, so that the label and the box share one new row below the
    // dialog's own.
    const int row = grid->rowCount();
    auto* label = new QLabel("Si&ze:", dialog);
    label->setBuddy(sizes);
    grid->addWidget(label, row, 0);
    grid->addWidget(sizes, row, 1);
  }

  // The picture saved is the one on show when the dialog opened.
  const Tform1::ShownTexture texture = *on_show;
  connect(dialog, &QFileDialog::fileSelected, this,
          [this, dialog, sizes, texture](const QString& file) {
            // The extension decides before the filter does: "a.bmp" is a BMP even under the PNG
            // filter. The filter counts for other names, so "a.jpg" under the BMP filter is
            // written as BMP.
            const launch::PictureFormat format =
                EndsWith(file, ".bmp") ||
                        (!EndsWith(file, ".png") && dialog->selectedNameFilter() == kBmpFilter)
                    ? launch::PictureFormat::kBmp
                    : launch::PictureFormat::kPng;
            const int side_index = sizes->currentIndex();
            // The screen's size is kept as a word, not as pixels, so that on another screen it
            // means that screen's size.
            KeepSaveChoices({QFileInfo(file).absolutePath(),
                             format == launch::PictureFormat::kBmp ? "bmp" : "png",
                             side_index >= 0 && side_index < static_cast<int>(std::size(kSaveSides))
                                 ? QString::number(kSaveSides[side_index])
                                 : QString(settings::kScreenSaveSize)});
            SaveTexture(texture.seed, texture.renderer_folder,
                        QFile::encodeName(file).toStdString(), format,
                        sizes->currentData().toSize());
          });
  // open() does not block, which is why the handlers above own copies of what they need.
  dialog->open();
}

// The choices made in this window win over the file. Missing keys read as empty texts, for which
// SavePictureAs has its defaults.
PreviewMenu::SaveChoices PreviewMenu::LastSaveChoices() const {
  if (save_choices_) return *save_choices_;
  const settings::TIniFile file(settings::kRunSettingsFile);
  const auto read = [&file](const char* key) {
    return QFile::decodeName(file.ReadString(settings::kSavePictureSection, key, "").c_str());
  };
  return {read(settings::kSaveFolderKey), read(settings::kSaveFormatKey).toLower(),
          read(settings::kSaveSizeKey).trimmed().toLower()};
}

void PreviewMenu::KeepSaveChoices(const SaveChoices& choices) {
  // Kept in memory before the file is touched, so a failed write does not lose them for this
  // window.
  save_choices_ = choices;
  const settings::TIniFile file(settings::kRunSettingsFile);
  const std::string folder = QFile::encodeName(choices.folder).toStdString();
  try {
    // A folder longer than a stored text would come back cut, naming another folder, and a
    // line break would end it early: such a folder is kept for this window only.
    const bool storable = folder.size() <= platform::kProfileValueLimit &&
                          folder.find_first_of("\r\n") == std::string::npos;
    // An empty text replaces a folder that cannot be stored, so that an older folder does not stay
    // beside the new format and size.
    file.WriteString(settings::kSavePictureSection, settings::kSaveFolderKey,
                     storable ? folder : "");
    file.WriteString(settings::kSavePictureSection, settings::kSaveFormatKey,
                     choices.format.toStdString());
    file.WriteString(settings::kSavePictureSection, settings::kSaveSizeKey,
                     choices.size.toStdString());
  } catch (const std::exception& error) {
    // The save goes on; the choices are kept for this window.
    static bool told = false;
    if (!told) PrintTrace(std::string("cannot keep the save dialog's choices: ") + error.what());
    told = true;
  }
}

void PreviewMenu::SavePicture(const std::string& path, launch::PictureFormat format, QSize size) {
  const auto& on_show = window_->TextureOnShow();
  if (!on_show) {
    QApplication::beep();
    return;
  }
  SaveTexture(on_show->seed, on_show->renderer_folder, path, format, size);
}

// Takes the texture from the caller, because another may have come on show while the dialog was
// open. saveEnded follows each accepted save, also when the recipe cannot be made; a refusal with
// a beep emits nothing.
void PreviewMenu::SaveTexture(std::uint16_t seed, const std::string& renderer_folder,
                              const std::string& path, launch::PictureFormat format, QSize size) {
  if (save_ != nullptr) {
    QApplication::beep();
    return;
  }
  launch::PictureRequest request;
  request.width = size.width();
  request.height = size.height();
  request.format = format;
  request.destination = path;
  std::unique_ptr<launch::RecipeFolder> recipe;
  try {
    recipe = std::make_unique<launch::RecipeFolder>(seed,
                                                    renderer_folder + launch::kRendererProgramName);
  } catch (const std::exception& error) {
    ShowError("Cannot save the picture to " + path + ": " + error.what());
    emit saveEnded();
    return;
  }
  request.program = recipe->Program();
  saved_seed_ = seed;
  save_ = std::make_unique<launch::PictureRender>(request);
  // The render takes over the recipe folder, which the renderer needs for longer than this
  // function runs.
  save_->KeepRecipe(std::move(recipe));
  connect(save_.get(), &launch::PictureRender::finished, this, &PreviewMenu::SaveEnded);

  // The range 0 to 0 makes the bar a busy indicator without a percentage.
  progress_ = new QProgressDialog(QString::fromUtf8("Rendering the picture at %1 x %2\u2026")
                                      .arg(size.width())
                                      .arg(size.height()),
                                  "Cancel", 0, 0, window_);
  progress_->setWindowTitle(QString::fromUtf8("Save picture as\u2026"));
  // The window stays usable while the picture renders.
  progress_->setWindowModality(Qt::NonModal);
  // SaveEnded removes the dialog, so it must not close or reset by itself.
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  // Shown by the timer below, not by the dialog's own.
  progress_->setMinimumDuration(std::numeric_limits<int>::max());
  // Cancelling just asks the job to stop; save_ stays set until its finished signal arrives, and
  // no new save is accepted before that.
  connect(progress_, &QProgressDialog::canceled, this, [this] {
    if (save_) save_->Cancel();
  });
  // The dialog is the timer's context, so the call is dropped if the dialog is gone. A save done
  // after 200 ms shows no progress at all.
  QTimer::singleShot(kShowProgressAfterMs, progress_, [this] {
    if (save_ && !save_->Done()) progress_->show();
  });
  // Last, since SaveEnded relies on the connection, the seed and the progress dialog being in
  // place.
  save_->Start();
}

// Clears save_ first, so that a new save is possible from here on. A cancelled save gives no
// message, but saveEnded is emitted for it as well.
void PreviewMenu::SaveEnded() {
  launch::PictureRender* save = save_.release();
  save->deleteLater();
  if (progress_ != nullptr) {
    progress_->deleteLater();
    progress_ = nullptr;
  }
  // A reference into the job, which lives on until the event loop deletes it.
  const std::string& path = save->Request().destination;
  if (save->Succeeded()) {
    ShowDone(QString("Seed %1 saved as %2")
                 .arg(saved_seed_)
                 .arg(QFileInfo(QFile::decodeName(path.c_str())).fileName()));
  } else if (!save->Cancelled()) {
    ShowError("Cannot save the picture to " + path + ": " + save->Reason());
  }
  emit saveEnded();
}

}  // namespace app
