/*
 * Runs the dialog against a real settings file in a temporary home, with the installer and the
 * screens replaced through the hooks and error boxes recorded instead of shown. Round trips are
 * checked by opening a second dialog after StoreRows, so what is compared has gone through the
 * file. The installer answers with installation_, while installed_ and shown_ gather what the
 * dialogs did; both keep growing within a test, so a test that looks at one step alone clears them
 * first.
 */
#include "wallpaper_settings/wallpaper_settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QSpinBox>
#include <filesystem>
#include <regex>

#include "history/history_store.h"
#include "testing/gui_test_support.h"
#include "testing/test_support.h"

namespace wallpaper_settings {
namespace {

using schedule::Choice;
using schedule::Source;
using schedule::When;
using std::chrono::minutes;

class WallpaperSettings : public ::testing::Test {
 protected:
  // Widgets can be made only once an application object exists.
  static void SetUpTestSuite() { test_support::TestApplication(); }

  void SetUp() override {
    test_support::UseFoldersIn(home_);
    std::filesystem::create_directories(home_.Path() + "config");
    test_support::WriteFile(Settings(), kOtherSettings);
    // The reporter writes into this fixture's own vector, and every test gets a new fixture, so it
    // is set again each time; the one before would point at a vector that is gone.
    platform::TApplication::Instance()->SetErrorReporter(
        std::make_unique<test_support::RecordingReporter>(&shown_));
  }

  std::string Settings() const { return home_.Path() + "config/qvr_wall.ini"; }

  // A dialog whose installer records what it is given, on screens of scale 2.
  std::unique_ptr<WallpaperSettingsDialog> Open() {
    // The hooks hold `this`, so a dialog must not be used after its fixture. installation_ is read
    // when the installer is called, so a test can still change it after Open.
    DialogHooks hooks;
    hooks.install = [this](const Choice& choice) {
      installed_.push_back(choice);
      return installation_;
    };
    // The "512 pixels here" that a test below expects for automatic rests on these ratios.
    hooks.pixel_ratios = [] { return std::vector<double>{1.0, 2.0}; };
    return std::make_unique<WallpaperSettingsDialog>(nullptr, std::move(hooks));
  }

  // A comment and sections on both sides of [Wallpaper] would show a write that disturbs its
  // neighbours. There is no [Schedule], so the first store has to add it.
  static constexpr const char* kOtherSettings =
      "; kept as it is\n[Paths]\nQVR=/opt/qvr/\n[Wallpaper]\nTileSize=1024\n[Other]\nKey=1\n";
  test_support::TempDir home_;
  std::vector<test_support::ShownError> shown_;
  std::vector<Choice> installed_;
  // As built by default it counts as success: the round trips need StoreRows to return true with
  // it.
  schedule::Installation installation_;
};

TEST_F(WallpaperSettings, TheChoicesRoundTripThroughTheSettingsFile) {
  struct Case {
    Choice choice;
    int tile_side;  // 255: automatic
    const char* tile_value;
  };
  // The cases share one file, each dialog opening on what the case before stored. Neighbours must
  // therefore differ in their schedule, or the installer would not be called and installed_ would
  // fall short of put_in_place. The tile side may repeat, as 4096 does.
  const Case cases[] = {
      {{When::kEvery, minutes(15), Source::kFavourite}, 2048, "2048"},
      {{When::kAtLogin, {}, Source::kNewTexture}, 255, "auto"},
      {{When::kEvery, minutes(7), Source::kNewTexture}, 256, "256"},
      {{When::kEvery, minutes(1440), Source::kFavourite}, 4096, "4096"},
      {{When::kEvery, minutes(180), Source::kNewTexture}, 4096, "4096"},
      {{When::kNever, {}, Source::kFavourite}, 255, "auto"},
  };
  std::vector<Choice> put_in_place;
  for (const Case& c : cases) {
    auto dialog = Open();
    dialog->ShowChoice(c.choice);
    dialog->TileSideBox()->setValue(c.tile_side);
    ASSERT_TRUE(dialog->StoreRows());
    put_in_place.push_back(c.choice);

    auto again = Open();
    EXPECT_EQ(again->ShownChoice(), c.choice) << schedule::ChangeWordOf(c.choice);
    EXPECT_EQ(again->TileSideBox()->value(), c.tile_side);
    const std::string text = test_support::ReadFile(Settings());
    // The line breaks on both sides make this a match of the whole line: 256 would not be found in
    // 2560.
    EXPECT_NE(text.find("\nTileSize=" + std::string(c.tile_value) + "\n"), std::string::npos);
    EXPECT_NE(text.find("\n[Schedule]\nChange=" + schedule::ChangeWordOf(c.choice) +
                        "\nWith=" + schedule::SourceWordOf(c.choice.source) + "\n"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(installed_, put_in_place);
  EXPECT_TRUE(shown_.empty());
  // Nothing else of the file changed.
  EXPECT_EQ(test_support::ReadFile(Settings()),
            "; kept as it is\n[Paths]\nQVR=/opt/qvr/\n[Wallpaper]\nTileSize=auto\n[Other]\nKey=1\n"
            "[Schedule]\nChange=never\nWith=favourite\n");

  // What was not changed is not stored again, and an unchanged schedule not put in place.
  auto unchanged = Open();
  ASSERT_TRUE(unchanged->StoreRows());
  EXPECT_EQ(installed_.size(), put_in_place.size());
}

TEST_F(WallpaperSettings, ATextureForEachMonitorRoundTripsAndABadValueIsShown) {
  // Without a [Schedule] section the dialog opens on the default choice, which StoreRows then
  // leaves unstored; that lets the whole file be compared below.
  test_support::WriteFile(Settings(), "[Wallpaper]\nMonitors=every one\nTileSize=auto\n");
  auto dialog = Open();
  EXPECT_EQ(dialog->MonitorsBox()->currentText(), "The same texture on every monitor");
  // isHidden, not isVisible: this dialog is never shown, and a child of a window that is not shown
  // is not visible even when nothing has hidden it.
  EXPECT_FALSE(dialog->MonitorsWarning()->isHidden());
  EXPECT_EQ(dialog->MonitorsWarning()->text(),
            "[Wallpaper] Monitors=every one is neither same nor each; using same");
  // Left as it is, the bad value is not stored over.
  ASSERT_TRUE(dialog->StoreRows());
  EXPECT_NE(test_support::ReadFile(Settings()).find("Monitors=every one\n"), std::string::npos);

  // "each" has to come first. The bad value shows as item 0, so choosing "same" straight away
  // would count as no change and leave "every one" in the file.
  for (const char* value : {"each", "same"}) {
    auto chosen = Open();
    chosen->MonitorsBox()->setCurrentIndex(std::string(value) == "each" ? 1 : 0);
    ASSERT_TRUE(chosen->StoreRows());
    EXPECT_EQ(test_support::ReadFile(Settings()),
              std::string("[Wallpaper]\nMonitors=") + value + "\nTileSize=auto\n");
    auto again = Open();
    EXPECT_EQ(again->MonitorsBox()->currentIndex(), std::string(value) == "each" ? 1 : 0);
    EXPECT_TRUE(again->MonitorsWarning()->isHidden());
  }
}

TEST_F(WallpaperSettings, TheDialogSaysWhatItDoesWithoutFavouritesAndWithABadTileSize) {
  test_support::WriteFile(Settings(), "[Wallpaper]\nTileSize=huge\n[Schedule]\nChange=sometimes\n");
  auto dialog = Open();
  EXPECT_EQ(dialog->ShownChoice(), Choice{});
  EXPECT_EQ(dialog->TileSideBox()->value(), 255);
  EXPECT_EQ(dialog->TileSideBox()->text(), "Automatic (512 pixels here)");
  EXPECT_FALSE(dialog->TileSizeWarning()->isHidden());
  EXPECT_EQ(dialog->TileSizeWarning()->text(),
            "[Wallpaper] TileSize=huge is neither auto nor a number from 256 to 4096; using auto");
  EXPECT_EQ(dialog->LastChangeText()->text(), "none yet");

  dialog->WithBox()->setCurrentIndex(1);
  EXPECT_FALSE(dialog->NoFavouritesNote()->isHidden());
  ASSERT_FALSE(history::Store(home_.Path() + "state/rndqvr/").SetFavourite(5, true, 0));
  history::Store(home_.Path() + "state/rndqvr/").Record({77, 1798183571, false, true});
  // A new dialog, because the favourites are read only in LoadRows: the first one would go on
  // showing its note.
  auto with_favourite = Open();
  with_favourite->WithBox()->setCurrentIndex(1);
  EXPECT_TRUE(with_favourite->NoFavouritesNote()->isHidden());
  // 1798183571 is 2026-12-25 07:26:11 in UTC. The line is in local time, so twelve hours behind it
  // is still the 24th and fourteen ahead it is the 25th; the pattern takes both days and any hour.
  EXPECT_TRUE(std::regex_match(
      with_favourite->LastChangeText()->text().toStdString(),
      std::regex("2026-12-2[45] [0-9]{2}:[0-9]{2}, seed 77: the picture was made, but the "
                 "wallpaper was not set")))
      << with_favourite->LastChangeText()->text().toStdString();
}

TEST_F(WallpaperSettings, WhatCannotBeStoredOrPutInPlaceIsShownAndTheScheduleIsOff) {
  installation_ = {false, "the service manager refused EnableUnitFiles: no", "", {}};
  auto dialog = Open();
  dialog->ShowChoice({When::kEvery, minutes(30), Source::kNewTexture});
  EXPECT_FALSE(dialog->StoreRows());
  // The installer's text ends without a full stop, and ShowError adds the one expected here.
  EXPECT_EQ(test_support::Texts(shown_),
            std::vector<std::string>{
                "The wallpaper cannot change on its own: the service manager refused "
                "EnableUnitFiles: no."});
  EXPECT_EQ(dialog->ShownChoice(), Choice{});
  // A second dialog shows that the file, too, says never, not only the controls.
  EXPECT_EQ(Open()->ShownChoice(), Choice{});

  // A settings file that cannot be replaced: nothing is put in place.
  std::filesystem::remove(Settings());
  // A folder under the file's name cannot be replaced by a file. Tile size and monitors are left
  // as shown, so the schedule is the first thing StoreRows tries to write.
  std::filesystem::create_directory(Settings());
  shown_.clear();
  installed_.clear();
  auto blocked = Open();
  // Must differ from the default choice that a missing setting gives, or StoreRows would return
  // true before writing.
  blocked->ShowChoice({When::kAtLogin, {}, Source::kNewTexture});
  EXPECT_FALSE(blocked->StoreRows());
  EXPECT_EQ(test_support::Texts(shown_),
            std::vector<std::string>{"Unable to write to QVR_WALL.INI."});
  EXPECT_TRUE(installed_.empty());
}

// A note that comes up under its control while the dialog is shown, and the warnings it
// opens with, each get the height of all their lines: none is cut off.
TEST_F(WallpaperSettings, EveryNoteShowsAllItsLines) {
  test_support::WriteFile(Settings(), "[Wallpaper]\nTileSize=huge\nMonitors=several\n");
  auto dialog = Open();
  // UpdateControls resizes the window only while it is visible, so this test has to show it.
  dialog->show();
  const auto expect_whole = [&dialog](const char* when) {
    // Lets posted layout and resize events run, so that the heights measured are the final ones.
    QApplication::processEvents();
    for (const QLabel* note : {dialog->NoFavouritesNote(), dialog->TileSizeWarning(),
                               dialog->MonitorsWarning(), dialog->LastChangeText()}) {
      if (!note->isVisible()) continue;
      // heightForWidth is the height of the wrapped text at the label's present width; anything
      // lower would cut lines off.
      EXPECT_GE(note->height(), note->heightForWidth(note->width()))
          << when << ": " << note->text().toStdString();
    }
  };
  expect_whole("opened");
  dialog->WithBox()->setCurrentIndex(1);
  ASSERT_TRUE(dialog->NoFavouritesNote()->isVisible());
  expect_whole("the note shown");
  dialog->WithBox()->setCurrentIndex(0);
  // Hiding the note lets the window shrink again, and the warnings that remain must still fit.
  expect_whole("the note hidden");
}

}  // namespace
}  // namespace wallpaper_settings
