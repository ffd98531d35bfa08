#pragma once

// The "Wallpaper settings…" dialog: when the wallpaper changes on its own and with what,
// the wallpaper's tile size, whether each monitor gets a texture of its own, and what came
// of the last automatic change. Each row reads
// its setting when the dialog opens and stores it on OK, every other byte of the settings
// file kept; a row for another setting is added the same way (LoadRows, StoreRows).
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "schedule/choice.h"
#include "schedule/install.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QSpinBox;

namespace wallpaper_settings {

// What the dialog does outside itself; a test puts its own in place.
struct DialogHooks {
  // Puts the schedule in place; by default for this program (schedule::Install).
  std::function<schedule::Installation(const schedule::Choice&)> install;
  // The screens' device pixel ratios, for the size that "Automatic" gives.
  std::function<std::vector<double>()> pixel_ratios;
};

class WallpaperSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit WallpaperSettingsDialog(QWidget* parent = nullptr, DialogHooks hooks = {});

  // The rows' controls, for the tests.
  QComboBox* ChangeBox() const { return change_; }
  QSpinBox* MinutesBox() const { return minutes_; }
  QComboBox* WithBox() const { return with_; }
  QSpinBox* TileSideBox() const { return tile_side_; }
  QLabel* NoFavouritesNote() const { return no_favourites_; }
  QLabel* TileSizeWarning() const { return tile_warning_; }
  QComboBox* MonitorsBox() const { return monitors_; }
  QLabel* MonitorsWarning() const { return monitors_warning_; }
  QLabel* LastChangeText() const { return last_change_; }
  QFormLayout* Rows() const { return rows_; }

  // The choice that the controls show.
  schedule::Choice ShownChoice() const;
  void ShowChoice(const schedule::Choice& choice);

  // Reads every row's setting from the settings file, and the history.
  void LoadRows();
  // Stores what changed and puts a changed schedule in place. False, with an error box,
  // when something could not be stored or put in place; the dialog then stays open.
  bool StoreRows();

  void accept() override;

 private:
  void UpdateControls();
  void ShowError(const std::string& text);

  DialogHooks hooks_;
  QFormLayout* rows_ = nullptr;
  QComboBox* change_ = nullptr;
  QSpinBox* minutes_ = nullptr;
  QComboBox* with_ = nullptr;
  QLabel* no_favourites_ = nullptr;
  QSpinBox* tile_side_ = nullptr;
  QLabel* tile_warning_ = nullptr;
  QComboBox* monitors_ = nullptr;
  QLabel* monitors_warning_ = nullptr;
  QLabel* last_change_ = nullptr;
  // As read, so that only what the user changed is stored.
  schedule::Choice stored_choice_;
  std::string stored_tile_size_;
  int shown_tile_side_ = 0;
  int shown_monitors_ = 0;
  bool has_favourites_ = false;
};

// The time, seed and result of the newest automatic change in the history, or that there
// was none: "2026-12-25 08:46, seed 12345: the wallpaper was set". Local time.
std::string LastChangeLine(const std::string& history_folder);

}  // namespace wallpaper_settings
