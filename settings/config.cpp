#include "settings/config.h"

#include <QFont>
#include <QStringList>

#include "settings/ini_file.h"
#include "settings/profile.h"
#include "system/folders.h"
#include "ui_config.h"

namespace settings {

TForm2* Form2 = nullptr;

namespace {

// Fonts that take the controls' place, in order, where their own family is missing: of
// Arial's widths, which come closest to the designed ones ("Path to QVR:" fills its 65
// pixels). Without any of them the font configuration picks a sans font.
const QStringList kFallbackFamilies = {"Liberation Sans", "Arimo", "Nimbus Sans"};

// The box's text counts as a short string: its first 255 characters.
std::string ShortString(const std::string& text) {
  return platform::CutToCharacters(text, platform::kProfileValueLimit);
}

}  // namespace

FolderText WithFinalSeparator(const std::string& box_text) {
  const std::string text = ShortString(box_text);
  // The separator alone would name the root folder, where nobody may write; an empty box
  // stands for the renderer that comes with the program.
  if (text.empty()) return {ShortString(platform::BundledRendererFolder()), true};
  if (!text.empty() && text.back() == platform::kPathSeparator) return {text, false};
  // A text of 255 characters has no room left, and stays as it is.
  return {ShortString(text + platform::kPathSeparator), true};
}

TForm2::TForm2() = default;

void TForm2::LoadForm() {
  Ui::TForm2 form;
  form.setupUi(this);
  Edit1 = form.Edit1;
  Label1 = form.Label1;
  BitBtn1 = form.BitBtn1;
  BitBtn2 = form.BitBtn2;
  // The form file holds font sizes in points only; the window and its controls are laid
  // out for fonts of fixed pixel heights.
  QFont window_font = font();
  window_font.setPixelSize(13);
  setFont(window_font);
  for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn2)}) {
    QFont control_font = control->font();
    control_font.setPixelSize(11);
    control_font.setFamilies(QStringList{control_font.family()} + kFallbackFamilies);
    control_font.setStyleHint(QFont::SansSerif);
    control->setFont(control_font);
  }
  // A caption bar without a system menu, a minimise or a maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  SetScreenCenter(true);
  platform::ConnectHandler(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
  platform::ConnectHandler(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);
}

std::string TForm2::EditText() const {
  // A box left as it was filled gives back the bytes it was filled from: a folder whose
  // name is not UTF-8 shows with stand-in characters, which must not take its place.
  if (Edit1->text() == shown_text_) return shown_bytes_;
  return ShortString(Edit1->text().toStdString());
}

void TForm2::SetEditText(const std::string& text) {
  shown_bytes_ = ShortString(text);
  shown_text_ = QString::fromStdString(shown_bytes_);
  Edit1->setText(shown_text_);
}

void TForm2::BitBtn1Click(QObject*) {
  const FolderText folder = WithFinalSeparator(EditText());
  if (folder.changed) SetEditText(folder.text);
  TIniFile ini(kDialogSettingsFile);
  ini.WriteString(kPathsSection, kRendererKey, EditText());
  Close();
}

void TForm2::BitBtn2Click(QObject*) { Close(); }

void TForm2::FormCreate(QObject*) {
  TIniFile ini(kDialogSettingsFile);
  SetEditText(ini.ReadString(kPathsSection, kRendererKey, ""));
}

}  // namespace settings
