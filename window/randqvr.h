#pragma once

// The main window: the preview, the two generate buttons, the seed chooser, the
// "Set wallpaper" box, the options button and the status line; and the generation run.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "wallpaper/wallpaper.h"

namespace Ui {
class Tform1;
}

class Tform1 : public platform::TForm {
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
  // The generation run: one texture from one seed, 0 meaning a seed from the clock.
  void gentex(std::uint16_t seed);
  void ScrollBar1Change(QObject* sender);
  void BitBtn1Click(QObject* sender);
  void FormCreate(QObject* sender) override;

  // Whether a generation run is under way; only one may be at a time.
  bool Generating() const { return generating_; }
  // Marks the window busy as a run does, for other work on the wallpaper's files, so that
  // runs asked for meanwhile are refused. False, and nothing marked, while one is under way.
  bool BeginBusy();
  void EndBusy();

  // The texture in the preview: its seed and the renderer folder that rendered it.
  struct ShownTexture {
    std::uint16_t seed = 0;
    std::string renderer_folder;
  };
  const std::optional<ShownTexture>& TextureOnShow() const { return on_show_; }
  // How the last run ended, when it did not raise an error.
  enum class RunEnd {
    kNone,              // no run has ended yet
    kPictureMade,       // the renderer made the picture; the wallpaper is set when asked
    kRendererNotFound,  // the renderer could not be started
    kCancelled,         // the application was asked to end during the run
  };
  RunEnd LastRunEnd() const { return last_run_end_; }
  // What the wallpaper layer reported at the end of the last run that set it.
  const platform::WallpaperResult& LastWallpaperResult() const { return last_wallpaper_result_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<Ui::Tform1> ui_;
  bool generating_ = false;
  // The unattended mode reports on standard error and in its exit code, not in boxes.
  bool unattended_ = false;
  RunEnd last_run_end_ = RunEnd::kNone;
  platform::WallpaperResult last_wallpaper_result_;
  std::optional<ShownTexture> on_show_;
};

// The one main window.
extern Tform1* form1;

// The renderer folder as the last run read it from the settings.
extern std::string RendererPath;

// The folder that receives the bitmap when the wallpaper is to be set, and the fixed
// wallpaper file in it.
std::string WallpaperFolder();
std::string WallpaperFile();
