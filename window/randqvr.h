#pragma once

// The main window: the preview, the two generate buttons, the seed chooser, the
// "Set wallpaper" box, the options button and the status line. It shows the generation
// run's progress.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "run/generation_run.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"

namespace Ui {
class Tform1;
}

class Tform1 : public platform::TForm, public app::RunProgress {
 public:
  Tform1();
  ~Tform1() override;

  void LoadForm() override;

  // Controls, filled by the form data.
  QPushButton* Button1 = nullptr;
  QLabel* tex = nullptr;
  QLabel* status = nullptr;
  QPushButton* button2 = nullptr;
  platform::TScrollBar* ScrollBar1 = nullptr;
  QLabel* seedval = nullptr;
  QPushButton* BitBtn1 = nullptr;
  platform::TBevel* Bevel1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

  void Button1Click(QObject* sender);
  void button2Click(QObject* sender);
  // One texture from one seed, 0 meaning a seed from the clock, through the generation
  // run; "Set wallpaper" says whether it becomes the wallpaper. Refused with a beep while
  // a run is under way. An error that ends the run is raised, and so is a wallpaper that
  // could not be set.
  void gentex(std::uint16_t seed);
  // The same for any request of the run; returns what came of it, raising nothing.
  app::RunOutcome Generate(app::RunRequest request);
  void ScrollBar1Change(QObject* sender);
  void BitBtn1Click(QObject* sender);
  // The command-line mode: one run for the first argument, with the wallpaper; see
  // UnattendedOutcome.
  void FormCreate(QObject* sender) override;

  // Whether a generation run, or other work on the wallpaper's files, is under way; only
  // one may be at a time.
  bool Generating() const { return app::RunUnderWay(); }

  // The texture in the preview: its seed and the renderer folder that rendered it.
  struct ShownTexture {
    std::uint16_t seed = 0;
    std::string renderer_folder;
  };
  const std::optional<ShownTexture>& TextureOnShow() const { return on_show_; }
  // What came of the last run.
  const app::RunOutcome& LastOutcome() const { return last_outcome_; }
  // In the command-line mode, what came of its request; an outcome with an error when the
  // argument was no valid seed. None without an argument.
  const std::optional<app::RunOutcome>& UnattendedOutcome() const { return unattended_outcome_; }

  // The run's progress, shown in the window.
  void Rendering() override;
  void NoRendererFolder() override;
  void Waiting() override;
  void WaitOver() override;
  bool WallpaperWanted(bool requested) override;
  void RendererNotFound() override;
  void PictureMade(std::uint16_t seed, const QImage& picture) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<Ui::Tform1> ui_;
  app::RunOutcome last_outcome_;
  std::optional<app::RunOutcome> unattended_outcome_;
  std::optional<ShownTexture> on_show_;
};

// The one main window.
extern Tform1* form1;
