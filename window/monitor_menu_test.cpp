// A desktop of two screens of different scales, on the offscreen platform: "Set as wallpaper
// on" in the preview's menu, and runs that give every monitor a texture of its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recipe/recipe_text.h"
#include "run/generation_run.h"
#include "run/monitor_wallpaper.h"
#include "settings/ini_file.h"
#include "testing/gui_test_support.h"
#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"
#include "toolkit/application.h"
#include "wallpaper/wallpaper.h"
#include "window/preview_menu.h"
#include "window/randqvr.h"
#include "window/window_fixture.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

// What the real renderer makes of the seed's recipe at the size, run by hand.
std::string RenderedByQvr(std::uint16_t seed, int side) {
  test_support::TempDir folder;
  WriteFile(folder.Path() + "random.tex", recipe::RecipeText(seed));
  const std::string output = folder.Path() + "out.bmp";
  const auto result = test_support::RunProgram(
      QVR_PROGRAM, {QVR_PROGRAM, folder.Path() + "random.tex", output, "/bmp", "/q", "/size",
                    std::to_string(side) + "x" + std::to_string(side)});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return ReadFile(output);
}

class TwoScreens : public window_test::WindowTest {
 protected:
  // The platform takes its screens once, as the application starts.
  static void SetUpTestSuite() {
    static test_support::TempDir folder;
    const std::string config = folder.Path() + "screens.json";
    WriteFile(config,
              R"({"screens": [
                   {"name": "LEFT", "x": 0, "y": 0, "width": 800, "height": 600, "dpr": 1.0},
                   {"name": "RIGHT", "x": 800, "y": 0, "width": 640, "height": 400, "dpr": 2.0}
                 ]})");
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  }

  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    menu_ = form1->findChild<app::PreviewMenu*>();
    ASSERT_NE(menu_, nullptr);
    platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>(&requests_));
    UseRenderer(QVR_PROGRAM);
  }

  // The "Set as wallpaper on" item of that text, as the menu shows it when it opens.
  QAction* MonitorItem(const QString& text) {
    emit menu_->Menu()->aboutToShow();
    for (QAction* action : menu_->SetAsWallpaperOnMenu()->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }

  void SetAsWallpaperOn(const QString& text) {
    QAction* item = MonitorItem(text);
    ASSERT_NE(item, nullptr) << text.toStdString();
    WaitForSignal(menu_, &app::PreviewMenu::wallpaperEnded, [item] { item->trigger(); });
  }

  // The monitor picture of the last request for that monitor.
  const platform::MonitorPicture* PictureOf(const std::string& monitor) const {
    if (requests_.empty()) return nullptr;
    for (const platform::MonitorPicture& picture : requests_.back().monitor_pictures) {
      if (picture.monitor == monitor) return &picture;
    }
    return nullptr;
  }

  std::string LastHistoryLine() const {
    const std::string history = ReadFile(home_.Path() + "state/rndqvr/history");
    const std::size_t end = history.find_last_not_of('\n');
    const std::size_t start = history.rfind('\n', end);
    return history.substr(start == std::string::npos ? 0 : start + 1,
                          end - (start == std::string::npos ? 0 : start + 1) + 1);
  }

  static void SetMonitors(const std::string& value) {
    settings::TIniFile("QVR_WALL.INI").WriteString("Wallpaper", "Monitors", value);
  }

  app::PreviewMenu* menu_ = nullptr;
  std::vector<platform::WallpaperRequest> requests_;
};

TEST_F(TwoScreens, TheMenuOffersEachMonitorByNameAndAllMonitors) {
  form1->gentex(21);
  emit menu_->Menu()->aboutToShow();
  EXPECT_TRUE(menu_->SetAsWallpaperOnMenu()->menuAction()->isVisible());
  std::vector<QString> items;
  for (QAction* action : menu_->SetAsWallpaperOnMenu()->actions()) {
    if (!action->isSeparator()) items.push_back(action->text());
  }
  EXPECT_EQ(items, (std::vector<QString>{"LEFT", "RIGHT", "All monitors"}));
}

TEST_F(TwoScreens, EachMonitorsTileFollowsItsOwnScaleAndOneMonitorAloneKeepsTheOther) {
  form1->gentex(21);
  SetAsWallpaperOn("All monitors");
  ASSERT_EQ(requests_.size(), 1U);
  ASSERT_NE(PictureOf("LEFT"), nullptr);
  ASSERT_NE(PictureOf("RIGHT"), nullptr);
  EXPECT_EQ(ReadFile(PictureOf("LEFT")->picture), RenderedByQvr(21, 256));
  EXPECT_EQ(ReadFile(PictureOf("RIGHT")->picture), RenderedByQvr(21, 512));
  // The picture on show is the picture for all, and the 1x monitor's tile is that file.
  EXPECT_EQ(requests_.back().picture, DataFolder() + "qvr_wall.bmp");
  EXPECT_EQ(ReadFile(DataFolder() + "qvr_wall.bmp"), ReadFile(PictureOf("LEFT")->picture));
  EXPECT_EQ(LastHistoryLine().substr(0, 3), "21 ");
  EXPECT_EQ(LastHistoryLine().find("monitors="), std::string::npos) << "one texture on all";

  form1->gentex(22);
  SetAsWallpaperOn("RIGHT");
  ASSERT_EQ(requests_.size(), 2U);
  ASSERT_NE(PictureOf("RIGHT"), nullptr);
  EXPECT_TRUE(PictureOf("RIGHT")->is_new);
  EXPECT_EQ(ReadFile(PictureOf("RIGHT")->picture), RenderedByQvr(22, 512));
  // The other one is given as it shows, to be kept.
  ASSERT_NE(PictureOf("LEFT"), nullptr);
  EXPECT_FALSE(PictureOf("LEFT")->is_new);
  EXPECT_EQ(ReadFile(PictureOf("LEFT")->picture), RenderedByQvr(21, 256));
  EXPECT_NE(LastHistoryLine().find("22 "), std::string::npos);
  EXPECT_NE(LastHistoryLine().find(" wallpaper monitors=RIGHT"), std::string::npos)
      << LastHistoryLine();
  EXPECT_EQ(form1->status->text(), "Seed 22 set as the wallpaper on RIGHT");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TwoScreens, OneMonitorBeforeAnyWallpaperIsAlsoThePictureForTheOthers) {
  form1->gentex(21);
  ASSERT_FALSE(test_support::Exists(DataFolder() + "qvr_wall.bmp"));
  SetAsWallpaperOn("LEFT");
  ASSERT_EQ(requests_.size(), 1U);
  ASSERT_NE(PictureOf("LEFT"), nullptr);
  EXPECT_EQ(PictureOf("RIGHT"), nullptr) << "it has shown no picture of its own";
  EXPECT_EQ(requests_.back().picture, PictureOf("LEFT")->picture);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TwoScreens, AMonitorsFolderThatCannotBeMadeIsNamedWithTheCause) {
  SetMonitors("each");
  // A file where the monitors' folders should be.
  std::filesystem::create_directories(DataFolder());
  WriteFile(DataFolder() + "monitors", "not a folder");
  form1->CheckBox1->setChecked(true);
  platform::RunHandler([] { form1->gentex(5); });
  EXPECT_EQ(test_support::Texts(errors_),
            std::vector<std::string>{"Cannot make the folder " + DataFolder() +
                                     "monitors/LEFT/: Not a directory."});
  EXPECT_TRUE(requests_.empty());
}

TEST_F(TwoScreens, ARunForEachMonitorAndARestoreOfWhatEachOneShowed) {
  SetMonitors("each");
  form1->CheckBox1->setChecked(true);
  form1->gentex(65535);
  ASSERT_EQ(requests_.size(), 1U);
  ASSERT_NE(PictureOf("LEFT"), nullptr);
  ASSERT_NE(PictureOf("RIGHT"), nullptr);
  // The primary first with the run's seed, the next one the seed after, 65535 then 1.
  EXPECT_EQ(ReadFile(PictureOf("LEFT")->picture), RenderedByQvr(65535, 256));
  EXPECT_EQ(ReadFile(PictureOf("RIGHT")->picture), RenderedByQvr(1, 512));
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 65535");
  EXPECT_NE(LastHistoryLine().find("65535 "), std::string::npos);
  EXPECT_NE(LastHistoryLine().find(" wallpaper monitors=LEFT,RIGHT"), std::string::npos)
      << LastHistoryLine();

  // A texture on the right one alone, then a restore: each gets what it showed last.
  form1->CheckBox1->setChecked(false);
  form1->gentex(7);
  SetAsWallpaperOn("RIGHT");
  app::RunProgress quiet;
  app::RunRequest restore = app::RequestForArgument("--restore");
  const app::RunOutcome outcome = app::Generate(restore, quiet);
  ASSERT_EQ(outcome.end, app::RunEnd::kPictureMade);
  EXPECT_EQ(outcome.seed, 65535);
  EXPECT_EQ(ReadFile(PictureOf("LEFT")->picture), RenderedByQvr(65535, 256));
  EXPECT_EQ(ReadFile(PictureOf("RIGHT")->picture), RenderedByQvr(7, 512));
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
