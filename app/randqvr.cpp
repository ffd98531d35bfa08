#include "app/randqvr.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

#include "app/command_line.h"
#include "app/default_renderer.h"
#include "app/options_glyph.xpm"
#include "app/preview_menu.h"
#include "app/readme.h"
#include "app/startup.h"
#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "renderer/renderer_command.h"
#include "renderer/run_and_wait.h"
#include "settings/config.h"
#include "settings/ini_file.h"
#include "system/folders.h"
#include "toolkit/picture.h"
#include "ui_randqvr.h"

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

// Clears a flag however the scope is left, so that an error never locks out later runs.
class RunGuard {
 public:
  explicit RunGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunGuard() { flag_ = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::string WallpaperFolder() { return platform::DataFolder(); }

std::string WallpaperFile() { return WallpaperFolder() + renderer::kBitmapFileName; }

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

  // Handlers are bound after the scroll bar's range and position are set, so that
  // loading raises no change.
  platform::ConnectHandler(Button1, &QPushButton::clicked, this, &Tform1::Button1Click);
  platform::ConnectHandler(button2, &QPushButton::clicked, this, &Tform1::button2Click);
  platform::ConnectHandler(ScrollBar1, &QScrollBar::valueChanged, this, &Tform1::ScrollBar1Change);
  platform::ConnectHandler(BitBtn1, &QPushButton::clicked, this, &Tform1::BitBtn1Click);

  new app::PreviewMenu(this);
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
  CheckBox1->setChecked(true);
  gentex(app::SeedFromArgument(app::ArgumentAt(argument_text, 0)));

  // Nobody sees the status line here, so what went wrong goes to standard error.
  if (status->text() == "QVR not found!") app::PrintTrace("QVR not found!");
  if (!last_wallpaper_result_.ok) {
    app::PrintTrace("cannot set the wallpaper (" + last_wallpaper_result_.backend +
                    "): " + last_wallpaper_result_.reason);
  }
  platform::TApplication::Instance()->Halt(0);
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
  RunGuard guard(generating_);

  platform::SetCursor(form1, platform::crHourGlass);
  status->setText("Rendering...");
  seed = recipe::ApplySeedRule(seed);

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
    RendererPath = app::DefaultRendererFolder();
  }

  recipe::WriteRecipe(RendererPath, seed);

  std::string output_folder = RendererPath;
  if (CheckBox1->isChecked()) {
    output_folder = WallpaperFolder();
    platform::MakeFolders(output_folder);
  }
  const renderer::RendererCommand command =
      renderer::BuildRendererCommand(RendererPath, output_folder);
  renderer::RendererRun run;
  const bool started = run.RunAndWait(command.program, command.arguments, renderer::SW_HIDE);
  if (run.HowEnded() == renderer::WaitEnd::kTerminating) {
    // The main window was closed during the wait: the program is ending, so nothing
    // more is shown or set, and the renderer must not go on writing after it has gone.
    run.AskToEnd();
    return;
  }

  if (started) {
    const QImage picture = platform::LoadBitmapPicture(output_folder + renderer::kBitmapFileName);
    if (picture.isNull()) {
      tex->clear();
      on_show_.reset();
    } else {
      tex->setPixmap(QPixmap::fromImage(picture));
      on_show_ = ShownTexture{seed, RendererPath};
    }
    status->setText(QString("Seed value for last texture: %1").arg(seed));
  } else {
    status->setText("QVR not found!");
  }
  platform::SetCursor(form1, platform::crDefault);

  if (CheckBox1->isChecked()) {
    last_wallpaper_result_ = platform::DesktopWallpaper().SetWallpaper(WallpaperFile());
  }
}
