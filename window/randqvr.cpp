#include "window/randqvr.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "command_line/command_line.h"
#include "command_line/command_words.h"
#include "launch/default_renderer.h"
#include "launch/renderer_command.h"
#include "launch/run_and_wait.h"
#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "run/run_locks.h"
#include "run/trace.h"
#include "run/wallpaper_tile.h"
#include "settings/config.h"
#include "settings/ini_file.h"
#include "settings/keys.h"
#include "system/folders.h"
#include "toolkit/picture.h"
#include "ui_randqvr.h"
#include "window/browsing.h"
#include "window/options_glyph.xpm"
#include "window/preview_menu.h"
#include "window/readme.h"
#include "window/texture_history.h"

// Resources of a static library are registered by name from outside any namespace.
static void InitResources() { Q_INIT_RESOURCE(rndqvr); }

Tform1* form1 = nullptr;
std::string RendererPath;

namespace {

constexpr int kSeedvalRightEdge = 158;

std::string ReadRendererPath() {
  return settings::TIniFile(settings::kRunSettingsFile)
      .ReadString(settings::kPathsSection, settings::kRendererKey, "");
}

// The wallpaper layer did not take the picture.
class EWallpaperNotSet : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const override { return "EWallpaperNotSet"; }
};

// The renderer was started but made no picture.
class ERendererFailed : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const override { return "ERendererFailed"; }
};

constexpr const char* kRenderingText = "Rendering...";
constexpr const char* kWaitingText = "Waiting for another run...";

// The unattended mode's exit codes, for scripts.
constexpr int kExitDone = 0;
constexpr int kExitNoPicture = 1;
constexpr int kExitWallpaperNotSet = 3;

// Tells one version of a file from another: a renderer may write a new picture in place.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static FileIdentity Of(const std::string& path) {
    FileIdentity identity;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
  }
  bool Same(const FileIdentity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// Removes the picture of an earlier run, so that one the renderer did not write is never
// taken for its work. What is left, when the file cannot be removed, is returned.
FileIdentity RemoveOldPicture(const std::string& path) {
  ::unlink(path.c_str());
  return FileIdentity::Of(path);
}

// The last line of a program's messages that holds more than blanks.
std::string LastLine(const std::string& text) {
  std::size_t end = text.size();
  for (;;) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (end == 0) return "";
    const std::size_t start = text.find_last_of('\n', end - 1);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    if (first < end) return text.substr(first, end - first);
    end = first;
  }
}

// Raises ERendererFailed unless the renderer ended well and left a new picture.
void CheckRendererResult(launch::RendererRun& run, const std::string& picture_file,
                         const FileIdentity& old_picture) {
  const platform::ProcessEnd& end = run.ProgramEnd();
  if (end.known && end.exit_code != 0) {
    // What the renderer said last is why it failed ("qvr: ...: No space left on device").
    const std::string said = LastLine(run.CapturedError());
    throw ERendererFailed("QVR failed (" + end.Text() + ")" + (said.empty() ? "" : ": " + said));
  }
  const FileIdentity picture = FileIdentity::Of(picture_file);
  if (!picture.exists || picture.Same(old_picture) || picture.size == 0) {
    throw ERendererFailed("QVR ended without writing a picture", picture_file);
  }
}

// Sets a flag for a scope and clears it however the scope is left, so that an error never
// locks out later runs.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::string WallpaperFolder() { return platform::DataFolder(); }

std::string WallpaperFile() { return WallpaperFolder() + launch::kBitmapFileName; }

Tform1::Tform1() = default;

Tform1::~Tform1() = default;

void Tform1::LoadForm() {
  InitResources();
  ui_ = std::make_unique<Ui::Tform1>();
  ui_->setupUi(this);
  Button1 = ui_->Button1;
  tex = ui_->tex;
  status = ui_->status;
  button2 = ui_->button2;
  ScrollBar1 = ui_->ScrollBar1;
  seedval = ui_->seedval;
  BitBtn1 = ui_->BitBtn1;
  Bevel1 = ui_->Bevel1;
  CheckBox1 = ui_->CheckBox1;
  Label1 = ui_->Label1;
  Label2 = ui_->Label2;

  setFixedSize(257, 311);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  SetScreenCenter(true);
  QIcon icon;
  for (const char* size : {"16", "32", "48", "256"}) {
    icon.addFile(QString(":/rndqvr/rndqvr-%1.png").arg(size));
  }
  setWindowIcon(icon);

  // Every control uses the window's font; a sans-serif face stands in where the
  // design's face is missing.
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);

  Label2->setText(QString::fromStdString("file://" + app::ReadmeFile()));
  const QPixmap glyphs(options_glyph_xpm);
  QIcon options;
  options.addPixmap(glyphs.copy(0, 0, 16, 16), QIcon::Normal);
  options.addPixmap(glyphs.copy(16, 0, 16, 16), QIcon::Disabled);
  BitBtn1->setIcon(options);

  // The controls that take input keep their own cursor while the window shows the
  // hourglass over its surface.
  for (QWidget* control : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(button2),
                           static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(ScrollBar1),
                           static_cast<QWidget*>(BitBtn1)}) {
    control->setCursor(Qt::ArrowCursor);
  }
  seedval->resize(seedval->sizeHint().width(), seedval->height());
  seedval->move(kSeedvalRightEdge - seedval->width(), seedval->y());
  // The window comes up with the focus on the first control of the tab order.
  Button1->setFocus();

  // Handlers are bound after the scroll bar's range and position are set, so that
  // loading raises no change.
  platform::ConnectHandler(Button1, &QPushButton::clicked, this, &Tform1::Button1Click);
  platform::ConnectHandler(button2, &QPushButton::clicked, this, &Tform1::button2Click);
  platform::ConnectHandler(ScrollBar1, &QScrollBar::valueChanged, this, &Tform1::ScrollBar1Change);
  platform::ConnectHandler(BitBtn1, &QPushButton::clicked, this, &Tform1::BitBtn1Click);

  new app::PreviewMenu(this);
  app::AddBrowsingActions(*this);
}

bool Tform1::BeginBusy() {
  if (generating_) return false;
  generating_ = true;
  return true;
}

void Tform1::EndBusy() { generating_ = false; }

void Tform1::Button1Click(QObject*) { gentex(0); }

void Tform1::button2Click(QObject*) { gentex(static_cast<std::uint16_t>(ScrollBar1->value())); }

void Tform1::ScrollBar1Change(QObject*) {
  seedval->setText(QString::number(ScrollBar1->value()));
  seedval->resize(seedval->sizeHint().width(), seedval->height());
  seedval->move(kSeedvalRightEdge - seedval->width(), seedval->y());
}

void Tform1::BitBtn1Click(QObject*) { settings::Form2->ShowModal(); }

void Tform1::FormCreate(QObject*) {
  const std::string argument_text =
      app::ArgumentText(platform::TApplication::Instance()->Arguments());
  if (app::SplitArguments(argument_text).empty()) return;

  // The command-line mode: one run for the first argument's seed, with the wallpaper.
  // What went wrong goes to standard error, since nobody sees the status line here, and
  // the exit code tells a script what came of the run. An error that ends the run is
  // shown as in the window, which then comes up.
  FlagGuard unattended(unattended_);
  const std::string argument = app::ArgumentAt(argument_text, 0);
  const app::CommandWord word = app::ReadCommandWord(argument);
  if (word.is_word && !word.seed) {
    app::PrintTrace(word.problem);
    platform::TApplication::Instance()->Halt(kExitNoPicture);
  }
  CheckBox1->setChecked(true);
  gentex(word.is_word ? *word.seed : app::SeedFromArgument(argument));

  platform::TApplication* application = platform::TApplication::Instance();
  if (last_run_end_ == RunEnd::kRendererNotFound) {
    app::PrintTrace("QVR not found!");
    application->Halt(kExitNoPicture);
  }
  if (last_run_end_ != RunEnd::kPictureMade) application->Halt(kExitNoPicture);
  if (!last_wallpaper_result_.ok) {
    app::PrintTrace("cannot set the wallpaper (" + last_wallpaper_result_.backend +
                    "): " + last_wallpaper_result_.reason);
    application->Halt(kExitWallpaperNotSet);
  }
  application->Halt(kExitDone);
}

void Tform1::keyPressEvent(QKeyEvent* event) {
  // An access key typed alone reaches the window when the focused control takes no
  // typed characters (buttons, check box, scroll bar) and clicks its button.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_G) {
      Button1->click();
      return;
    }
    if (event->key() == Qt::Key_S) {
      button2->click();
      return;
    }
  }
  platform::TForm::keyPressEvent(event);
}

void Tform1::gentex(std::uint16_t seed) {
  if (generating_) {
    // A run asked for during another run's wait would rewrite the recipe that the
    // renderer is reading.
    QApplication::beep();
    return;
  }
  FlagGuard guard(generating_);
  last_run_end_ = RunEnd::kNone;

  platform::SetCursor(form1, platform::crHourGlass);
  status->setText(kRenderingText);
  seed = recipe::ApplySeedRule(seed);
  if (unattended_) {
    // So that a seed drawn from the clock can be made again.
    std::printf("seed %u\n", static_cast<unsigned>(seed));
    std::fflush(stdout);
  }

  RendererPath = ReadRendererPath();
  if (RendererPath.empty()) {
    // The unattended run has no dialog yet; both fall back to the bundled renderer.
    if (settings::Form2 != nullptr) {
      settings::Form2->ShowModal();
      RendererPath = ReadRendererPath();
    }
  }
  // The bundled renderer's folder is made on demand, also when the settings name it.
  if (RendererPath.empty() || RendererPath == platform::BundledRendererFolder()) {
    RendererPath = launch::DefaultRendererFolder();
  }

  // Another run, in this process's window or elsewhere, may be writing the same recipe,
  // picture or wallpaper: this run waits until it has set its wallpaper. The wallpaper
  // folder is taken even with the box clear, since the box is read again after the wait.
  platform::MakeFolders(WallpaperFolder());
  app::RunLocks locks;
  bool waited = false;
  if (!locks.Take({RendererPath, WallpaperFolder()}, [this, &waited] {
        waited = true;
        status->setText(kWaitingText);
      })) {
    last_run_end_ = RunEnd::kCancelled;  // closed during the wait: nothing was written
    return;
  }
  if (waited) status->setText(kRenderingText);

  recipe::WriteRecipe(RendererPath, seed);

  const bool for_wallpaper = CheckBox1->isChecked();
  // The wallpaper folder was made before its lock was taken.
  const std::string output_folder = for_wallpaper ? WallpaperFolder() : RendererPath;
  const std::string picture_file = output_folder + launch::kBitmapFileName;
  const FileIdentity old_picture = RemoveOldPicture(picture_file);
  const launch::RendererCommand command = launch::PreviewCommand(RendererPath, output_folder);
  launch::RendererRun run;
  platform::StartOptions options = platform::OptionsForShow(launch::SW_HIDE);
  options.error = platform::OutputTo::kCapture;
  const bool started = run.RunAndWait(command.program, command.arguments, options);
  if (run.HowEnded() == launch::WaitEnd::kTerminating) {
    // The main window was closed during the wait: the program is ending, so nothing
    // more is shown or set, and the renderer must not go on writing after it has gone.
    run.AskToEnd();
    last_run_end_ = RunEnd::kCancelled;
    return;
  }

  if (!started) {
    // No new picture: the preview stays, and the old picture is not set again.
    status->setText("QVR not found!");
    platform::SetCursor(form1, platform::crDefault);
    last_run_end_ = RunEnd::kRendererNotFound;
    return;
  }
  CheckRendererResult(run, picture_file, old_picture);
  // The desktop's tile renders from the same recipe while the preview is shown; started
  // only now, it takes no time from the preview's own render.
  std::unique_ptr<launch::PictureRender> tile;
  if (for_wallpaper) {
    tile =
        app::StartTileRender(RendererPath + launch::kRendererProgramName, app::WallpaperTileSide());
  }
  const QImage picture = platform::LoadBitmapPicture(picture_file);
  tex->setPixmap(QPixmap::fromImage(picture));
  on_show_ = ShownTexture{seed, RendererPath};
  status->setText(QString("Seed value for last texture: %1").arg(seed));
  platform::SetCursor(form1, platform::crDefault);
  last_run_end_ = RunEnd::kPictureMade;

  const bool set_wallpaper = CheckBox1->isChecked();
  if (set_wallpaper) {
    last_wallpaper_result_ = platform::DesktopWallpaper().SetWallpaper(
        {app::WallpaperPicture(tile.get(), WallpaperFile()), app::ScreenMonitors()});
  }
  app::RecordTexture(*this, seed, set_wallpaper && last_wallpaper_result_.ok);
  if (set_wallpaper && !last_wallpaper_result_.ok && !unattended_) {
    throw EWallpaperNotSet("Cannot set the wallpaper (" + last_wallpaper_result_.backend +
                           "): " + last_wallpaper_result_.reason);
  }
}
