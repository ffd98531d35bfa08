#pragma once

// The preview's context menu, for the texture on show: "Set as wallpaper", "Save picture
// as…" and "Copy seed". It opens with a right click on the preview, and with the Menu key
// or Shift+F10 anywhere in the window; its actions also have keys of their own.
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launch/picture_render.h"

class QAction;
class QMenu;
class QProgressDialog;
class Tform1;

namespace app {

class RunProgress;
class TextureWallpaper;
struct WallpaperTarget;

// The sides that "Save picture as…" offers, besides the screen's own size.
inline constexpr int kSaveSides[] = {256, 512, 1024, 2048, 4096, 8192};
// The largest side the renderer renders.
inline constexpr int kLargestSaveSide = 8192;

// The screen's size in its own pixels, each side at most kLargestSaveSide.
QSize ScreenPictureSize(const QWidget* window);

class PreviewMenu : public QObject {
  Q_OBJECT

 public:
  explicit PreviewMenu(Tform1* window);
  ~PreviewMenu() override;

  QMenu* Menu() const { return menu_; }
  QAction* SetAsWallpaperAction() const { return set_as_wallpaper_; }
  // "Set as wallpaper on", with each monitor by name and "All monitors"; shown while more
  // than one monitor is connected.
  QMenu* SetAsWallpaperOnMenu() const { return set_as_wallpaper_on_; }
  QAction* SavePictureAsAction() const { return save_picture_as_; }
  QAction* CopySeedAction() const { return copy_seed_; }

  // Opens the menu at `global`, a point on the screen.
  void Popup(const QPoint& global);

  // Makes the texture on show the wallpaper: its 256 picture as the wallpaper file and,
  // when the screens want a larger tile, the tile rendered from its recipe. Refused with a
  // beep while a run is under way.
  void SetAsWallpaper();
  // The picture on show on `monitor` alone, the others keeping theirs; with no monitor on
  // every monitor, each at its own scale.
  void SetAsWallpaperOn(const std::string& monitor);
  // Asks for a file and a size, then saves.
  void SavePictureAs();
  // Renders the texture on show at the size into `path`, in the background; a slow render
  // shows its progress and can be cancelled. A failure shows an error box naming the file.
  void SavePicture(const std::string& path, launch::PictureFormat format, QSize size);
  // The seed of the texture on show, to the clipboard.
  void CopySeed();

  // Whether a save, or the wallpaper's tile, is being rendered.
  bool Saving() const { return save_ != nullptr; }
  bool SettingWallpaper() const { return wallpaper_ != nullptr; }
  QProgressDialog* SaveProgress() const { return progress_; }

 signals:
  // A save or a "Set as wallpaper" has ended, however it ended.
  void saveEnded();
  void wallpaperEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PopupUnderPreview();
  void SaveTexture(std::uint16_t seed, const std::string& renderer_folder, const std::string& path,
                   launch::PictureFormat format, QSize size);
  void UpdateActions();
  void SaveEnded();
  void FinishWallpaper();
  void StartWallpaper(const WallpaperTarget& target);
  void UpdateMonitorMenu();
  void ShowError(const std::string& text);
  // An action's short word that it is done, in the status line.
  void ShowDone(const QString& text);

  Tform1* window_;
  QMenu* menu_;
  QAction* set_as_wallpaper_;
  QMenu* set_as_wallpaper_on_;
  QAction* save_picture_as_;
  QAction* copy_seed_;
  std::unique_ptr<launch::PictureRender> save_;
  std::unique_ptr<RunProgress> progress_of_wallpaper_;
  std::unique_ptr<TextureWallpaper> wallpaper_;
  QProgressDialog* progress_ = nullptr;
  std::uint16_t saved_seed_ = 0;  // of the save under way
  // What the save dialog was last answered in this window; before that, the settings'.
  struct SaveChoices {
    QString folder;
    QString format;  // "png" or "bmp"
    QString size;    // a side, or "screen"
  };
  std::optional<SaveChoices> save_choices_;
  SaveChoices LastSaveChoices() const;
  void KeepSaveChoices(const SaveChoices& choices);
};

}  // namespace app
