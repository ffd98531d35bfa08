// The preview's context menu and the wallpaper's tile, on the real main window on the
// offscreen platform, with the real renderer or a stand-in that takes no "/size".
#include "window/preview_menu.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <sstream>

#include "recipe/recipe_text.h"
#include "run/wallpaper_tile.h"
#include "settings/config.h"
#include "settings/ini_file.h"
#include "system/file_lock.h"
#include "testing/gui_test_support.h"
#include "testing/test_support.h"
#include "toolkit/controls.h"
#include "wallpaper/wallpaper.h"
#include "window/randqvr.h"
#include "window/window_fixture.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// What the real renderer makes of the seed's recipe at the size, run by hand.
std::string RenderedByQvr(std::uint16_t seed, int side, const char* format) {
  // The recipe is written afresh from the seed into a folder of this call, so the expected bytes
  // owe nothing to the window's renderer folder, whose random.tex some tests overwrite with seed
  // 999.
  TempDir folder;
  WriteFile(folder.Path() + "random.tex", recipe::RecipeText(seed));
  const std::string output = folder.Path() + "out";
  // The program's path is passed twice because the second stands as argv[0]. The size goes in as
  // width x height: side 512 becomes "512x512".
  const auto result = test_support::RunProgram(
      QVR_PROGRAM, {QVR_PROGRAM, folder.Path() + "random.tex", output, format, "/q", "/size",
                    std::to_string(side) + "x" + std::to_string(side)});
  // A fatal ASSERT cannot be used in a function that returns a value, so after a failed render the
  // code still goes on to read the output.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return ReadFile(output);
}

// Gives the size as the picture's header tells it, where the format's reader supports that,
// without decoding the pixels. A file that is missing or unreadable gives the invalid QSize of -1
// x -1, so a comparison with a real size fails.
QSize PictureSize(const std::string& path, const char* format) {
  QImageReader reader(QString::fromStdString(path), format);
  reader.setDecideFormatFromContent(false);
  return reader.canRead() ? reader.size() : QSize();
}

// Lists the folder in sorted order, since readdir promises none and the tests compare with literal
// lists. A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Other names that begin with a dot are kept, so a hidden temporary file left behind would
      // show up in the comparisons.
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Counts newlines, so a last line without its end is not counted, and a log not yet made counts as
// 0. The tests take one line of the renderer's log for one rendering.
int LineCount(const std::string& log) {
  if (!Exists(log)) return 0;
  const std::string text = ReadFile(log);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Adds to the window fixture the menu under test. The pointer belongs to the current form1: a test
// that deletes the window and makes another must look the menu up again before using it.
class PreviewMenuTest : public window_test::WindowTest {
 protected:
  void SetUp() override {
    // The base's set-up goes first because the lookup below goes through form1.
    WindowTest::SetUp();
    menu_ = form1->findChild<app::PreviewMenu*>();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use menu_
    // without checking it for null.
    ASSERT_NE(menu_, nullptr);
  }

  std::string Data() const { return DataFolder(); }

  // Waits, dispatching events, for a signal of the menu.
  template <class Signal>
  void WaitFor(Signal signal) {
    WaitForSignal(menu_, signal);
  }
  // The names in the data folder other than what a run and the tile leave by design (the
  // runs' lock files lie in "locks/" outside a login session).
  std::vector<std::string> StrayFiles() const {
    // What remains after the allowed names is compared with an empty list, so a temporary file
    // forgotten by a save or by the tile fails the test and is named in the message.
    std::vector<std::string> stray;
    for (const std::string& name : Names(Data())) {
      if (name != "qvr_wall.bmp" && name != app::kTileFileName && name != "locks") {
        stray.push_back(name);
      }
    }
    return stray;
  }

  app::PreviewMenu* menu_ = nullptr;
};

TEST_F(PreviewMenuTest, OpensByRightClickMenuKeyAndShiftF10WithItsActions) {
  ShowActive();
  QMenu* menu = menu_->Menu();
  std::vector<QString> texts;
  for (QAction* action : menu->actions()) {
    // The visibility check matters for entries that are hidden for the moment, as the choice of
    // monitors is while a single screen is connected.
    if (!action->isSeparator() && action->isVisible()) texts.push_back(action->text());
  }
  // The picture's own three, then those that choose another texture, then the settings;
  // with one screen, no monitors to choose from.
  EXPECT_EQ(texts, (std::vector<QString>{
                       "Set as wallpaper", QString::fromUtf8("Save picture as\u2026"), "Copy seed",
                       "Back", "Forward", QString::fromUtf8("Gallery\u2026"), "Mark as favourite",
                       QString::fromUtf8("Wallpaper settings\u2026")}));
  EXPECT_EQ(menu_->SetAsWallpaperAction()->shortcut(), QKeySequence("W"));
  EXPECT_EQ(menu->actions().back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

  // Opens the menu in the given way and returns whether "Set as wallpaper" was enabled while it
  // was open. The menu is hidden again at the end; otherwise the next way would find it visible
  // already and pass without having opened anything.
  const auto open_with = [&](const char* how, const std::function<void()>& open) {
    open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000)) << how;
    const bool enabled = menu_->SetAsWallpaperAction()->isEnabled();
    menu->hide();
    QApplication::processEvents();
    return enabled;
  };
  // The clicks are sent to the native window and not to the preview widget, so Qt has to find the
  // widget under the point as it does for a real mouse.
  const QPoint preview_middle = form1->tex->geometry().center();
  // Before any texture there is nothing to act on.
  EXPECT_FALSE(open_with("right click", [&] {
    QTest::mouseClick(form1->windowHandle(), Qt::RightButton, Qt::NoModifier, preview_middle);
  }));

  // From here on there is a texture to act on, so the same click that gave a disabled action
  // before must now give an enabled one.
  form1->gentex(7);
  EXPECT_TRUE(open_with("right click", [&] {
    QTest::mouseClick(form1->windowHandle(), Qt::RightButton, Qt::NoModifier, preview_middle);
  }));
  // The keys open it wherever the focus is, also on the seed chooser, whose own menu
  // they would otherwise open.
  for (QWidget* focus :
       {static_cast<QWidget*>(form1->button2), static_cast<QWidget*>(form1->ScrollBar1)}) {
    // The key events go to the window, which passes them to the focused widget, so moving the
    // focus changes who sees the key first.
    focus->setFocus();
    EXPECT_TRUE(
        open_with("Menu key", [&] { QTest::keyClick(form1->windowHandle(), Qt::Key_Menu); }));
    EXPECT_TRUE(open_with("Shift+F10", [&] {
      QTest::keyClick(form1->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    }));
  }
  // A right click elsewhere in the window opens no menu.
  QTest::mouseClick(form1->windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(5, 300));
  // Pending events are dispatched before the check, so that a menu about to open would be seen.
  QApplication::processEvents();
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreviewMenuTest, CopySeedPutsTheSeedOnShowOnTheClipboard) {
  ShowActive();
  form1->gentex(1234);
  menu_->CopySeedAction()->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "1234");

  form1->Button1->click();  // a seed from the clock
  // The seed from the clock is not known beforehand, so the status line serves as the reference.
  // It has to be read before Ctrl+C, because copying puts its own message there.
  const QString status = form1->status->text();
  QTest::keyClick(form1->windowHandle(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ("Seed value for last texture: " + QGuiApplication::clipboard()->text(), status);
}

TEST_F(PreviewMenuTest, EachActionSaysInTheStatusLineThatItIsDone) {
  UseRenderer(QVR_PROGRAM);
  ShowActive();
  form1->gentex(1234);
  // Returns a function that presses the key when the case is run. The key and modifiers are
  // captured by value, as the parameters are gone by then.
  const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers) {
    return [pressed, modifiers] { QTest::keyClick(form1->windowHandle(), pressed, modifiers); };
  };
  struct Case {
    const char* action;
    std::function<void()> act;
    const char* status;
  };
  // The order matters: the last two cases press the same key for the same seed, the first marking
  // it and the second taking the mark away.
  const Case cases[] = {
      {"Copy seed", key(Qt::Key_C, Qt::ControlModifier), "Seed 1234 copied"},
      {"Set as wallpaper", key(Qt::Key_W, Qt::NoModifier), "Seed 1234 set as the wallpaper"},
      {"Save picture as",
       [this] {
         menu_->SavePicture(home_.Path() + "saved.png", launch::PictureFormat::kPng,
                            QSize(512, 512));
         // The render goes on in the background, so the status line is checked after the signal
         // and not right after the call.
         WaitFor(&app::PreviewMenu::saveEnded);
       },
       "Seed 1234 saved as saved.png"},
      {"Mark as favourite", key(Qt::Key_D, Qt::ControlModifier), "Seed 1234 marked as a favourite"},
      {"Mark as favourite again", key(Qt::Key_D, Qt::ControlModifier),
       "Seed 1234 is no longer a favourite"},
  };
  for (const Case& c : cases) {
    // Resetting the text keeps a case from being judged by what the one before it left in the
    // status line.
    form1->status->setText("Ready.");
    c.act();
    EXPECT_EQ(form1->status->text().toStdString(), c.status) << c.action;
  }
  EXPECT_TRUE(errors_.empty());

  // A save that fails says so in its box, and not that it is done.
  form1->status->setText("Ready.");
  menu_->SavePicture(home_.Path() + "no-such-folder/saved.png", launch::PictureFormat::kPng,
                     QSize(256, 256));
  // The save may already have ended when SavePicture returns, and a signal sent before the wait
  // began would not come again. Saving() tells the two situations apart.
  if (menu_->Saving()) WaitFor(&app::PreviewMenu::saveEnded);
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(form1->status->text(), "Ready.");
}

TEST_F(PreviewMenuTest, SetAsWallpaperGivesTheDesktopThePictureOnShowWithoutRenderingIt) {
  ShowActive();
  form1->gentex(21);
  // Shows that the run itself wrote no wallpaper file, so the one found below must come from the
  // key press.
  ASSERT_FALSE(Exists(Data() + "qvr_wall.bmp"));  // the box was not ticked
  QTest::keyClick(form1->windowHandle(), Qt::Key_W);
  // With the preview's size for the tile there is nothing to wait for.
  EXPECT_FALSE(menu_->SettingWallpaper());

  // Comparing the whole list also checks that the desktop was given a wallpaper exactly once.
  EXPECT_EQ(wallpapers_, std::vector<std::string>{Data() + "qvr_wall.bmp"});
  // QImage's comparison takes pictures of different pixel formats for unequal. The file and the
  // preview's pixmap may differ in that, so both are brought to RGB32 first.
  EXPECT_EQ(
      QImage(QString::fromStdString(Data() + "qvr_wall.bmp")).convertToFormat(QImage::Format_RGB32),
      form1->tex->pixmap().toImage().convertToFormat(QImage::Format_RGB32));
  // The one line is the run for seed 21; the key press adds none.
  EXPECT_EQ(LineCount(Log()), 1) << "the picture on show is not rendered again";
  EXPECT_EQ(platform::CursorOf(form1), platform::crDefault);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreviewMenuTest, SetAsWallpaperRendersTheTileFromTheRecipeOfTheSeedOnShow) {
  UseRenderer(QVR_PROGRAM);
  SetTileSize("512");
  form1->gentex(21);
  // The renderer folder's recipe is another seed's by now.
  WriteFile(renderer_folder_ + "random.tex", recipe::RecipeText(999));
  menu_->SetAsWallpaperAction()->trigger();
  // The tile is rendered in the background, so its file and the call to the desktop are checked
  // after the signal.
  WaitFor(&app::PreviewMenu::wallpaperEnded);

  EXPECT_EQ(wallpapers_, std::vector<std::string>{app::TileFile()});
  // The bytes must match seed 21's tile. Had the tile been made from the random.tex in the
  // renderer folder, it would be the picture of seed 999 and differ.
  EXPECT_EQ(ReadFile(app::TileFile()), RenderedByQvr(21, 512, "/bmp"));
  // The wallpaper file keeps the preview's size although the desktop was given the tile of 512.
  EXPECT_EQ(PictureSize(Data() + "qvr_wall.bmp", "bmp"), QSize(256, 256));
  EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreviewMenuTest, LinksPlantedAtThePictureAndTheTileAreReplacedNotWrittenThrough) {
  UseRenderer(QVR_PROGRAM);
  SetTileSize("512");
  form1->gentex(21);
  // The data folder is made by the run; links planted there lead to the user's documents.
  const std::string documents[] = {home_.Path() + "picture-document",
                                   home_.Path() + "tile-document"};
  const std::string planted[] = {Data() + "qvr_wall.bmp", app::TileFile()};
  for (int i = 0; i < 2; ++i) {
    WriteFile(documents[i], "the user's own");
    // symlink fails when the name exists, so it is cleared first. The result is not checked,
    // because there may be nothing to remove: this run did not set the wallpaper.
    unlink(planted[i].c_str());
    ASSERT_EQ(symlink(documents[i].c_str(), planted[i].c_str()), 0);
  }
  menu_->SetAsWallpaperAction()->trigger();
  WaitFor(&app::PreviewMenu::wallpaperEnded);

  EXPECT_EQ(wallpapers_, std::vector<std::string>{app::TileFile()});
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(planted[i]);
    // The document's content shows that nothing was written through the link; the file type below
    // shows that the link itself is gone.
    EXPECT_EQ(ReadFile(documents[i]), "the user's own");
    struct stat status {};
    // lstat looks at the name itself. stat would follow a link that is still there and report the
    // document, a regular file as well, so the check would pass wrongly.
    ASSERT_EQ(lstat(planted[i].c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
  }
  EXPECT_EQ(ReadFile(app::TileFile()), RenderedByQvr(21, 512, "/bmp"));
  EXPECT_EQ(PictureSize(Data() + "qvr_wall.bmp", "bmp"), QSize(256, 256));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreviewMenuTest, TheRunGivesTheDesktopTheTileAndKeepsThePreviewAt256) {
  UseRenderer(QVR_PROGRAM);
  SetTileSize("1024");
  form1->CheckBox1->setChecked(true);
  // With the box ticked the run sets the wallpaper itself, tile included, before gentex returns;
  // hence no wait for a signal here.
  form1->gentex(33);

  EXPECT_EQ(form1->tex->pixmap().size(), QSize(256, 256));
  // Both files come from one seed at two sizes: 256 for the preview's picture and 1024 for the
  // tile.
  EXPECT_EQ(ReadFile(Data() + "qvr_wall.bmp"), RenderedByQvr(33, 256, "/bmp"));
  EXPECT_EQ(wallpapers_, std::vector<std::string>{app::TileFile()});
  EXPECT_EQ(ReadFile(app::TileFile()), RenderedByQvr(33, 1024, "/bmp"));
  EXPECT_EQ(StrayFiles(), std::vector<std::string>{});

  // The automatic size on a screen of ratio 1 is the preview's own picture.
  SetTileSize("auto");
  form1->gentex(34);
  // At ratio 1 the tile would be 256 x 1 = 256 pixels a side, which the preview's picture already
  // has. The list holds the earlier run's tile too, so the last entry is the one to look at.
  EXPECT_EQ(wallpapers_.back(), Data() + "qvr_wall.bmp");
}

TEST_F(PreviewMenuTest, ARendererThatTakesNoSizeGivesTheDesktopThe256Picture) {
  SetTileSize("1024");
  form1->CheckBox1->setChecked(true);
  // The first of the two wallpapers expected below comes from this run, the second from the menu's
  // action after the box is unticked.
  form1->gentex(12);
  form1->CheckBox1->setChecked(false);
  menu_->SetAsWallpaperAction()->trigger();
  WaitFor(&app::PreviewMenu::wallpaperEnded);

  EXPECT_EQ(wallpapers_,
            (std::vector<std::string>{Data() + "qvr_wall.bmp", Data() + "qvr_wall.bmp"}));
  // The failed attempt at 1024 must leave no tile file, not even a partial one.
  EXPECT_FALSE(Exists(app::TileFile()));
  EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreviewMenuTest, SetAsWallpaperAndARunNeverOverlap) {
  form1->gentex(5);
  const int renders = LineCount(Log());
  // During a run: refused.
  HoldTheRenderer();
  // Starts as false, so the test fails if the function below is not called at all.
  bool refused_during_run = false;
  // Set up before gentex, which does not return until the run is over. The function has to act in
  // the middle of it, and letting the renderer go at its end is what allows gentex to finish.
  OnceTheRendererRuns([&] {
    menu_->SetAsWallpaperAction()->trigger();
    refused_during_run = !menu_->SettingWallpaper();
    ReleaseTheRenderer();
  });
  form1->gentex(6);
  EXPECT_TRUE(refused_during_run);
  // SettingWallpaper() is also false after a wallpaper that needed no tile, so it cannot prove the
  // refusal alone. The empty list and the absent file complete the proof.
  EXPECT_EQ(wallpapers_, std::vector<std::string>{});
  EXPECT_FALSE(Exists(Data() + "qvr_wall.bmp"));

  // While the tile renders, a run asked for is refused in turn.
  SetTileSize("512");
  // The tile size of 512 makes the action render something, so it is still under way when the
  // button asks for a run.
  menu_->SetAsWallpaperAction()->trigger();
  ASSERT_TRUE(menu_->SettingWallpaper());
  form1->button2->click();
  WaitFor(&app::PreviewMenu::wallpaperEnded);
  // One line for gentex(6) and one for the tile: with 1 line before, the log must hold 3. A run
  // started by the button would add a fourth.
  EXPECT_EQ(LineCount(Log()), renders + 2) << "the second run and the tile, nothing more";
  EXPECT_EQ(form1->status->text(), "Seed 6 set as the wallpaper");
  EXPECT_EQ(wallpapers_, std::vector<std::string>{Data() + "qvr_wall.bmp"});
  EXPECT_FALSE(form1->Generating());
}

// A run of another process holds the wallpaper's folder.
TEST_F(PreviewMenuTest, SetAsWallpaperWaitsForAnotherRunsWallpaperFolder) {
  form1->gentex(5);
  // A lock object of the test's own plays the other run, on the same lock file that the action
  // needs for the data folder.
  platform::FileLock other;
  ASSERT_EQ(other.TryTake(platform::FolderLockFile(Data())), platform::FileLock::Outcome::kTaken);
  // Both flags start at the value that fails the test, so a status text that does not appear
  // cannot pass unnoticed.
  bool waited = false;
  bool written_during = true;
  // Registered before the trigger, because the action waits inside that call. The files are looked
  // at first and the lock is released last, since the release lets the action go on and write.
  OnceTheStatusReads("Waiting for another run...", [&] {
    waited = true;
    written_during = Exists(Data() + "qvr_wall.bmp") || !wallpapers_.empty();
    other.Release();
  });
  menu_->SetAsWallpaperAction()->trigger();
  EXPECT_TRUE(waited) << "it did not wait for the other run";
  EXPECT_FALSE(written_during) << "the wallpaper's files were written while another run held them";
  EXPECT_EQ(wallpapers_, std::vector<std::string>{Data() + "qvr_wall.bmp"});
  EXPECT_EQ(form1->status->text(), "Seed 5 set as the wallpaper");
  EXPECT_FALSE(form1->Generating());
}

// Looks the menu up from the window given, which also works after form1 has been deleted and made
// anew.
app::PreviewMenu* menu_of(Tform1* window) { return window->findChild<app::PreviewMenu*>(); }

// Fills in the save dialog that the menu opened, and accepts it.
void AnswerSaveDialog(const std::string& path, const QString& size) {
  auto* dialog = form1->findChild<QFileDialog*>();
  // A fatal failure here leaves this helper but not the test that called it, which goes on to its
  // next line.
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), (QStringList{"PNG picture (*.png)", "BMP picture (*.bmp)"}));
  auto* sizes = dialog->findChild<QComboBox*>("pictureSize");
  ASSERT_NE(sizes, nullptr);
  QStringList offered;
  for (int i = 0; i < sizes->count(); ++i) offered << sizes->itemText(i);
  EXPECT_EQ(offered.mid(0, 6), (QStringList{"256 x 256", "512 x 512", "1024 x 1024", "2048 x 2048",
                                            "4096 x 4096", "8192 x 8192"}));
  // The rest of the text depends on the screen, so the beginning alone is compared. value(6) gives
  // an empty string when there are fewer entries, so a short list fails the check instead of being
  // read past its end.
  EXPECT_TRUE(offered.value(6).startsWith("The screen's size, ")) << offered.value(6).toStdString();
  sizes->setCurrentText(size);
  dialog->selectFile(QString::fromStdString(path));
  // QFileDialog's own accept is protected, while QDialog's is public. The function is virtual, so
  // the call through the base still runs the file dialog's version.
  static_cast<QDialog*>(dialog)->accept();  // as the Save button does
}

TEST_F(PreviewMenuTest, SaveWritesThePictureOfTheSeedOnShowAtTheSizeChosen) {
  UseRenderer(QVR_PROGRAM);
  form1->gentex(4242);
  WriteFile(renderer_folder_ + "random.tex", recipe::RecipeText(999));
  // The size and the format are each given twice, in the forms that different parts need: the
  // dialog's text and the number of pixels, the renderer's switch and Qt's format name.
  struct Case {
    const char* name;
    const char* size;
    int side;
    const char* qvr_format;
    const char* format;
  };
  const Case cases[] = {{"keep.png", "2048 x 2048", 2048, "/png", "png"},
                        {"keep.bmp", "512 x 512", 512, "/bmp", "bmp"}};
  for (const Case& c : cases) {
    const std::string path = home_.Path() + c.name;
    // The trigger returns with the dialog still open, which lets the next line fill it in.
    menu_->SavePictureAsAction()->trigger();
    AnswerSaveDialog(path, c.size);
    WaitFor(&app::PreviewMenu::saveEnded);
    EXPECT_EQ(PictureSize(path, c.format), QSize(c.side, c.side)) << c.name;
    EXPECT_EQ(ReadFile(path), RenderedByQvr(4242, c.side, c.qvr_format)) << c.name;
  }
  // A link is written through: it stays, and the file it names gets the picture.
  WriteFile(home_.Path() + "target.png", "an earlier picture");
  ASSERT_EQ(symlink((home_.Path() + "target.png").c_str(), (home_.Path() + "link.png").c_str()), 0);
  menu_->SavePicture(home_.Path() + "link.png", launch::PictureFormat::kPng, QSize(256, 256));
  WaitFor(&app::PreviewMenu::saveEnded);
  struct stat link {};
  // lstat shows that the link itself survived. The save follows a link the user chose, unlike the
  // wallpaper's files, where a link is replaced.
  ASSERT_EQ(lstat((home_.Path() + "link.png").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(ReadFile(home_.Path() + "target.png"), RenderedByQvr(4242, 256, "/png"));

  EXPECT_TRUE(errors_.empty());
  // The exact list of the folder also rules out temporary files left beside the saved pictures.
  EXPECT_EQ(Names(home_.Path()),
            (std::vector<std::string>{"config", "data", "keep.bmp", "keep.png", "link.png",
                                      "renderer folder", "state", "target.png"}));
  EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
}

TEST_F(PreviewMenuTest, TheSaveDialogRemembersFormatSizeAndFolderInTheWindowAndInTheSettings) {
  UseRenderer(QVR_PROGRAM);
  form1->gentex(77);
  // What the dialog offers when it opens: folder, format, size and file name; it is then
  // cancelled.
  using Shown = std::vector<std::string>;
  // Captures nothing and reads form1 at the time of the call, so it serves the windows made later
  // in the test as well. Cancelling at the end leaves the remembered choices as they were.
  const auto offered = [] {
    // A dialog closed earlier may still be a child of the window, waiting for its deferred
    // deletion, which processEvents does not carry out. Without this step findChild could return
    // that old dialog.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // dialogs closed before
    menu_of(form1)->SavePictureAsAction()->trigger();
    auto* dialog = form1->findChild<QFileDialog*>();
    if (dialog == nullptr) return Shown{};
    const QStringList files = dialog->selectedFiles();
    const Shown shown{dialog->directory().absolutePath().toStdString(),
                      dialog->selectedNameFilter().toStdString(),
                      dialog->findChild<QComboBox*>("pictureSize")->currentText().toStdString(),
                      files.isEmpty() ? "" : QFileInfo(files.front()).fileName().toStdString()};
    static_cast<QDialog*>(dialog)->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown;
  };
  const Shown fresh = offered();
  // The lambda returns an empty list when no dialog opened, so the length is checked before the
  // entries are read by index.
  ASSERT_EQ(fresh.size(), 4u);
  EXPECT_EQ(fresh[1], "PNG picture (*.png)");
  // Searching backwards from position 0 finds the text at the very start or not at all.
  EXPECT_EQ(fresh[2].rfind("The screen's size, ", 0), 0u) << fresh[2];
  EXPECT_EQ(fresh[3], "texture-77.png");

  const std::string pictures = home_.Path() + "my pictures";
  ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
  menu_->SavePictureAsAction()->trigger();
  AnswerSaveDialog(pictures + "/first.bmp", "1024 x 1024");
  WaitFor(&app::PreviewMenu::saveEnded);
  ASSERT_EQ(PictureSize(pictures + "/first.bmp", "bmp"), QSize(1024, 1024));
  const Shown remembered{pictures, "BMP picture (*.bmp)", "1024 x 1024", "texture-77.bmp"};
  // The name offered ends in ".bmp" now: the suffix follows the remembered format, and the seed
  // still gives the rest.
  EXPECT_EQ(offered(), remembered);
  const settings::TIniFile file("qvr_wall.ini");
  // The default "?" differs from the values expected, so an entry that is missing fails the check.
  // The size is kept as the side alone, "1024".
  EXPECT_EQ(file.ReadString("SavePicture", "Folder", "?"), pictures);
  EXPECT_EQ(file.ReadString("SavePicture", "Format", "?"), "bmp");
  EXPECT_EQ(file.ReadString("SavePicture", "Size", "?"), "1024");

  // The next run finds them in the settings.
  delete form1;
  platform::CreateForm(form1);
  // The old menu went with its window, so the pointer must be renewed before it is used again.
  menu_ = menu_of(form1);
  form1->gentex(77);
  EXPECT_EQ(offered(), remembered);

  // Choices that no longer hold, or never did, give way to the defaults.
  file.WriteString("SavePicture", "Folder", home_.Path() + "gone");
  file.WriteString("SavePicture", "Format", "gif");
  // Not one of the sides on offer, just as "gif" is not one of the two formats and the folder
  // "gone" was not created. All three entries must fall back together.
  file.WriteString("SavePicture", "Size", "12345");
  delete form1;
  // A new window is needed for the changed entries to count, because a window goes by its own last
  // answers before it looks at the settings.
  platform::CreateForm(form1);
  menu_ = menu_of(form1);
  form1->gentex(77);
  EXPECT_EQ(offered(), fresh);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PreviewMenuTest, AFailedSaveNamesTheFileAndLeavesNothingHalfWritten) {
  form1->gentex(8);
  const std::string folder = home_.Path() + "pictures/";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    const char* name;
    const char* mode;  // of the stand-in renderer
    std::string path;
    std::string reason;
  };
  const std::string fifo = folder + "fifo.png";
  // Opening a FIFO for writing normally blocks until something reads it, so a save that simply
  // opened the path would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The case "gone" has to stay last, since it deletes the renderer that the others start.
  const Case cases[] = {
      {"renderer fails half-way", "broken", folder + "keep.png",
       "the renderer ended with exit code 1"},
      {"renderer takes no size", "bitmap", folder + "keep.bmp",
       "the renderer wrote a picture of 8 x 8 pixels in place of 1024 x 1024"},
      {"renderer writes no PNG", "bitmap", folder + "keep.png",
       "the renderer wrote no PNG picture"},
      {"folder missing", "bitmap", home_.Path() + "no such folder/keep.png",
       "No such file or directory"},
      {"a FIFO in the file's place", "bitmap", fifo, "Is a FIFO, not a regular file"},
      {"a link that leads nowhere", "bitmap", folder + "nowhere.png",
       "Is a symbolic link that leads nowhere"},
      {"the renderer is gone", "gone", folder + "keep.png",
       "the renderer " + renderer_folder_ + "qvr cannot be started"},
  };
  // The target gone.png is not created, which leaves the link dangling.
  ASSERT_EQ(symlink((folder + "gone.png").c_str(), (folder + "nowhere.png").c_str()), 0);
  WriteFile(folder + "keep.png", "an earlier picture");
  WriteFile(folder + "keep.bmp", "an earlier picture");
  for (const Case& c : cases) {
    // The renderer that made the picture on show is no longer there.
    if (std::string(c.mode) == "gone") unlink((renderer_folder_ + "qvr").c_str());
    setenv("FAKE_QVR_MODE", c.mode, 1);
    errors_.clear();
    // Looks at the last four characters; the length check comes first so that the unsigned
    // subtraction cannot wrap around. For a path of 20 characters the comparison begins at 16.
    const bool bmp = c.path.size() > 4 && c.path.compare(c.path.size() - 4, 4, ".bmp") == 0;
    menu_->SavePicture(c.path, bmp ? launch::PictureFormat::kBmp : launch::PictureFormat::kPng,
                       QSize(1024, 1024));
    if (menu_->Saving()) WaitFor(&app::PreviewMenu::saveEnded);
    EXPECT_EQ(
        test_support::Texts(errors_),
        std::vector<std::string>{"Cannot save the picture to " + c.path + ": " + c.reason + "."})
        << c.name;
    // The same four names must remain after each failure: no temporary file is added, and the FIFO
    // and the link are not removed.
    EXPECT_EQ(Names(folder),
              (std::vector<std::string>{"fifo.png", "keep.bmp", "keep.png", "nowhere.png"}))
        << c.name;
    // Both earlier pictures are read in every case, so damage to the file that was not the target
    // is noticed too.
    EXPECT_EQ(ReadFile(folder + "keep.png"), "an earlier picture") << c.name;
    EXPECT_EQ(ReadFile(folder + "keep.bmp"), "an earlier picture") << c.name;
  }
  EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
}

TEST_F(PreviewMenuTest, ASlowSaveShowsProgressKeepsTheWindowUsableAndCanBeCancelled) {
  form1->gentex(8);
  // The hold comes before the save, so that the renderer is still at work when the progress, the
  // second run and the cancelling are tried.
  HoldTheRenderer();  // until the save is cancelled
  const std::string path = home_.Path() + "big.png";
  menu_->SavePicture(path, launch::PictureFormat::kPng, QSize(8192, 8192));
  ASSERT_TRUE(menu_->Saving());
  // The progress window is not expected at once, as it is meant for slow renders; the wait
  // dispatches events until it appears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu_->SaveProgress()->isVisible(); }, 30000));
  EXPECT_EQ(menu_->SaveProgress()->labelText(),
            QString::fromUtf8("Rendering the picture at 8192 x 8192\u2026"));

  // A run goes on beside it.
  setenv("FAKE_QVR_MODE", "bitmap", 1);
  // The mode set above reaches programs started from now on, while the held renderer keeps the
  // environment it began with. This run can therefore finish beside it.
  form1->gentex(9);
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 9");
  // A second save waits for the first.
  menu_->SavePicture(home_.Path() + "other.png", launch::PictureFormat::kPng, QSize(256, 256));

  const auto start = std::chrono::steady_clock::now();
  auto* cancel = menu_->SaveProgress()->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Cancel");
  cancel->click();
  if (menu_->Saving()) WaitFor(&app::PreviewMenu::saveEnded);
  // Well before the held renderer gives up after its minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // A cancelled save is no failure and shows no error box.
  EXPECT_EQ(test_support::Texts(errors_), std::vector<std::string>{});
  EXPECT_EQ(Names(home_.Path()), (std::vector<std::string>{"config", "data", "renderer folder",
                                                           "renderer.log", "state"}));
  EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
}

TEST_F(PreviewMenuTest, ABadTileSizeIsShownInTheWindowOnce) {
  SetTileSize("huge");
  ShowActive();
  form1->CheckBox1->setChecked(true);
  form1->gentex(5);
  // The box may come after gentex has returned, so the test waits for it, dispatching events.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !errors_.empty(); }, 20000));
  const std::vector<std::string> once = {
      "[Wallpaper] TileSize=huge is neither auto nor a number from 256 to 4096; using auto."};
  EXPECT_EQ(test_support::Texts(errors_), once);
  // Again with the next run and with Set as wallpaper: no second box.
  form1->gentex(6);
  menu_->SetAsWallpaperAction()->trigger();
  // A bad size counts as auto, which may need no tile, so the wallpaper can be finished before the
  // trigger returns and there would be no signal left to wait for.
  if (menu_->SettingWallpaper()) WaitFor(&app::PreviewMenu::wallpaperEnded);
  // Gives a second box that is still queued the chance to show itself before the list is compared
  // again.
  QApplication::processEvents();
  EXPECT_EQ(test_support::Texts(errors_), once);
  EXPECT_EQ(form1->status->text(), "Seed 6 set as the wallpaper");
}

// The unattended mode, as a timer starts it: the same tile size, from the settings and
// the screens.
TEST_F(PreviewMenuTest, TheUnattendedModeRendersTheTileToo) {
  UseRenderer(QVR_PROGRAM);
  const auto run = [&](const std::map<std::string, std::optional<std::string>>& extra) {
    test_support::Environment environment =
        test_support::HomeEnvironment(home_, {{"QT_QPA_PLATFORM", "offscreen"}});
    for (const auto& [name, value] : extra) environment[name] = value;
    // Removes the tile of the run before, so that a check cannot pass on an old file.
    unlink(app::TileFile().c_str());
    return test_support::RunProgram(RNDQVR_PROGRAM, {RNDQVR_PROGRAM, "77"}, environment);
  };
  // A screen at scale 2.
  run({{"QT_SCALE_FACTOR", "2"}});
  // The expected side is the preview's 256 times the scale of 2, so 512.
  EXPECT_EQ(ReadFile(app::TileFile()), RenderedByQvr(77, 512, "/bmp"));
  EXPECT_EQ(PictureSize(Data() + "qvr_wall.bmp", "bmp"), QSize(256, 256));

  // A bad value: the automatic size, and one line that says so.
  SetTileSize("huge");
  const auto result = run({{"QT_SCALE_FACTOR", "1.5"}});
  // The automatic size takes a fractional scale too: 256 x 1.5 = 384.
  EXPECT_EQ(PictureSize(app::TileFile(), "bmp"), QSize(384, 384));
  std::istringstream lines(result.err);
  std::vector<std::string> about_tiles;
  for (std::string line; std::getline(lines, line);) {
    // Lines about other matters are left out, as the program and its libraries may print them.
    // Comparing the whole list then shows that the warning came exactly once.
    if (line.find("TileSize") != std::string::npos) about_tiles.push_back(line);
  }
  EXPECT_EQ(about_tiles, std::vector<std::string>{
                             "rndqvr: [Wallpaper] TileSize=huge is neither auto nor a number "
                             "from 256 to 4096; using auto"});
}

}  // namespace
