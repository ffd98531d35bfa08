#pragma once

// The Configuration dialog: one edit box for the renderer folder, OK and Cancel.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "settings/keys.h"
#include "toolkit/application.h"

namespace settings {

// The renderer folder as typed: the text that OK stores, a short string. A text that does
// not end with the folder separator gets one, so that file names can be appended to it
// directly; an empty text becomes the bundled renderer's folder. `changed` tells whether
// the box is to show the new text.
struct FolderText {
  std::string text;
  bool changed = false;
};
FolderText WithFinalSeparator(const std::string& box_text);

class TForm2 : public platform::TForm {
 public:
  TForm2();

  QLineEdit* Edit1 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

  // OK: stores the folder (with its final separator) and closes the dialog.
  void BitBtn1Click(QObject* sender);
  // Cancel: closes the dialog; the box keeps what the user left in it.
  void BitBtn2Click(QObject* sender);
  // Fills the box from the settings file, once, when the dialog is created.
  void FormCreate(QObject* sender) override;

  void LoadForm() override;

 private:
  std::string EditText() const;
  void SetEditText(const std::string& text);

  // What the box was last filled with, as bytes and as shown.
  std::string shown_bytes_;
  QString shown_text_;
};

// The one Configuration dialog, created hidden at start-up and kept until the end.
extern TForm2* Form2;

}  // namespace settings
