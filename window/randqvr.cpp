#include "window/randqvr.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

#include "command_line/command_line.h"
#include "settings/config.h"
#include "ui_randqvr.h"
#include "window/browsing.h"
#include "window/options_glyph.xpm"
#include "window/preview_menu.h"
#include "window/readme.h"
#include "window/texture_history.h"
#include "window/wallpaper_settings_action.h"

// Resources of a static library are registered by name from outside any namespace.
static void InitResources() { Q_INIT_RESOURCE(rndqvr); }

Tform1* form1 = nullptr;

namespace {

constexpr int kSeedvalRightEdge = 158;

// The wallpaper layer did not take the picture.
class EWallpaperNotSet : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const override { return "EWallpaperNotSet"; }
};

constexpr const char* kRenderingText = "Rendering...";
constexpr const char* kWaitingText = "Waiting for another run...";

}  // namespace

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
  app::AddWallpaperSettingsAction(*this);
}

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
  // start-up ends with the outcome's exit code. An error that ends the run is shown as in
  // the window, which then comes up.
  app::RunOutcome& outcome = unattended_outcome_.emplace();
  CheckBox1->setChecked(true);
  try {
    const app::RunRequest request = app::RequestForArgument(app::ArgumentAt(argument_text, 0));
    app::UnattendedProgress progress(this);
    outcome = app::Generate(request, progress);
    last_outcome_ = outcome;
  } catch (...) {
    outcome.error = std::current_exception();
  }
  app::TraceOutcome(outcome);
  if (outcome.error) std::rethrow_exception(outcome.error);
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
  app::RunRequest request;
  request.seed = seed;
  request.set_wallpaper = CheckBox1->isChecked();
  const app::RunOutcome outcome = Generate(request);
  if (outcome.end == app::RunEnd::kRefused) QApplication::beep();
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (outcome.wallpaper && !outcome.wallpaper->ok) {
    throw EWallpaperNotSet(app::WallpaperFailureSentence(*outcome.wallpaper));
  }
}

app::RunOutcome Tform1::Generate(app::RunRequest request) {
  app::RunOutcome outcome = app::Generate(request, *this);
  if (outcome.end == app::RunEnd::kRefused) return outcome;
  last_outcome_ = outcome;
  if (outcome.end == app::RunEnd::kPictureMade) app::TextureMade(*this);
  return outcome;
}

void Tform1::Rendering() {
  platform::SetCursor(form1, platform::crHourGlass);
  status->setText(kRenderingText);
}

void Tform1::NoRendererFolder() {
  // The unattended run has no dialog yet; both fall back to the bundled renderer.
  if (settings::Form2 != nullptr) settings::Form2->ShowModal();
}

void Tform1::Waiting() { status->setText(kWaitingText); }

void Tform1::WaitOver() { status->setText(kRenderingText); }

bool Tform1::WallpaperWanted(bool) { return CheckBox1->isChecked(); }

void Tform1::RendererNotFound() {
  // No new picture: the preview stays.
  status->setText("QVR not found!");
  platform::SetCursor(form1, platform::crDefault);
}

void Tform1::PictureMade(std::uint16_t seed, const QImage& picture) {
  tex->setPixmap(QPixmap::fromImage(picture));
  on_show_ = ShownTexture{seed, app::RendererPath};
  status->setText(QString("Seed value for last texture: %1").arg(seed));
  platform::SetCursor(form1, platform::crDefault);
}
