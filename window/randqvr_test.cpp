// The generation run and the main window, driven in-process on the offscreen platform
// with a stand-in renderer in a temporary renderer folder.
#include "window/randqvr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "launch/default_renderer.h"
#include "recipe/recipe_text.h"
#include "run/run_locks.h"
#include "settings/config.h"
#include "settings/ini_file.h"
#include "system/file_lock.h"
#include "testing/gui_test_support.h"
#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"
#include "toolkit/controls.h"
#include "window/window_fixture.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;

using window_test::RendererStarts;
using GenerationRun = window_test::WindowTest;

// gentex returns when the run is over, so what the window shows meanwhile has to be sampled from a
// callback registered beforehand. The callback also lets the held renderer go on, and must do so
// last, after both samples are taken.
TEST_F(GenerationRun, MakesOneTextureFromStartToEnd) {
  HoldTheRenderer();
  std::string status_during;
  platform::TCursor cursor_during = platform::crDefault;
  OnceTheRendererRuns([&] {
    status_during = form1->status->text().toStdString();
    cursor_during = platform::CursorOf(form1);
    ReleaseTheRenderer();
  });
  form1->gentex(1234);

  // Rendering() sets this text and the hourglass together; PictureMade() replaces both, which is
  // why the checks after the run expect other values.
  EXPECT_EQ(status_during, "Rendering...");
  EXPECT_EQ(cursor_during, platform::crHourGlass);
  EXPECT_EQ(form1->status->text().toStdString(), "Seed value for last texture: 1234");
  EXPECT_EQ(platform::CursorOf(form1), platform::crDefault);
  EXPECT_EQ(form1->tex->pixmap().size(), QSize(8, 8));
  EXPECT_EQ(ReadFile(renderer_folder_ + "random.tex"), recipe::RecipeText(1234));
  EXPECT_EQ(app::RendererPath, renderer_folder_);
  const auto starts = RendererStarts(Log());
  ASSERT_EQ(starts.size(), 1u);
  // The recipe goes by its bare name, the bitmap by its full path. That path lies in the renderer
  // folder because the box is unticked; with the box ticked it would be in the data folder.
  EXPECT_EQ(starts[0].argv,
            (std::vector<std::string>{renderer_folder_ + "qvr", "random.tex",
                                      renderer_folder_ + "qvr_wall.bmp", "/bmp", "/q"}));
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(wallpapers_.empty());
}

// Button1Click passes seed 0, which stands for a drawn seed, so the test has to learn the real
// number from the status line.
TEST_F(GenerationRun, SeedZeroDrawsASeedAndLeavesTheSeedChooserAlone) {
  form1->Button1->click();
  const std::string status = form1->status->text().toStdString();
  ASSERT_EQ(status.rfind("Seed value for last texture: ", 0), 0u) << status;
  // The prefix checked above is 29 characters long, so the rest is the bare number: "Seed value
  // for last texture: 1234" leaves "1234". The ASSERT keeps stoi from meeting some other text.
  const int seed = std::stoi(status.substr(29));
  // 0 must not come out, as it would mean "draw a seed" if used again; the range is the one the
  // seed chooser offers.
  EXPECT_GE(seed, 1);
  EXPECT_LE(seed, 32767);
  // The seed told to the user must be the one in the recipe, or the texture could not be made
  // again from it.
  EXPECT_EQ(ReadFile(renderer_folder_ + "random.tex"),
            recipe::RecipeText(static_cast<std::uint16_t>(seed)));
  EXPECT_EQ(form1->ScrollBar1->value(), 1);
  EXPECT_EQ(form1->seedval->text(), "1");
}

// Each way a run can end without a new picture, in the window and unattended: the window
// keeps its preview and sets no wallpaper, and the unattended run says why and exits 1.
TEST_F(GenerationRun, ARunWithoutANewPictureShowsAndSetsNothingNew) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string error;  // empty: no box
    // An error that ends the run reaches neither PictureMade() nor RendererNotFound(), the two
    // that put the default cursor back, so those cases keep the text and hourglass set by
    // Rendering(). The renderer that cannot start goes through RendererNotFound() and raises no
    // error.
    std::string status;
    platform::TCursor cursor;
    std::string trace;  // the unattended run's line on standard error
  };
  const std::string missing = home_.Path() + "no such folder/";
  const std::string bare = home_.Path() + "bare/";
  // The box is ticked for all cases, so the bitmap is the one in the data folder.
  const std::string picture = DataFolder() + "qvr_wall.bmp";
  // Gives back a step to run later, so that building the table changes nothing in the environment;
  // the mode is set when the case's turn comes.
  const auto mode = [](const char* name) { return [name] { setenv("FAKE_QVR_MODE", name, 1); }; };
  const Case cases[] = {
      {"renderer folder missing", [&] { SetRendererFolder(missing); }, "Invalid filename.",
       "Rendering...", platform::crHourGlass, "Invalid filename: " + missing + "random.tex"},
      {"renderer that cannot start",
       [&] {
         // The folder exists but is empty: the recipe can be written there, and the run gets as
         // far as starting a renderer that is not there. The case above fails earlier, at writing
         // random.tex.
         mkdir(bare.c_str(), 0755);
         SetRendererFolder(bare);
       },
       "", "QVR not found!", platform::crDefault, "QVR not found!"},
      {"renderer that exits 1 writing nothing", mode("fail"),
       "QVR failed (exit code 1): qvr: " + picture + ": No space left on device.", "Rendering...",
       platform::crHourGlass,
       "QVR failed (exit code 1): qvr: " + picture + ": No space left on device."},
      {"renderer that refuses its arguments", mode("usage"),
       "QVR failed (exit code 2): qvr: unexpected argument /q.", "Rendering...",
       platform::crHourGlass, "QVR failed (exit code 2): qvr: unexpected argument /q."},
      {"renderer that writes nothing", mode("none"), "QVR ended without writing a picture.",
       "Rendering...", platform::crHourGlass, "QVR ended without writing a picture: " + picture},
      {"renderer that writes an empty file", mode("empty"), "QVR ended without writing a picture.",
       "Rendering...", platform::crHourGlass, "QVR ended without writing a picture: " + picture},
      {"renderer that writes a bad bitmap", mode("invalid"), "Bitmap image is not valid.",
       "Rendering...", platform::crHourGlass, "Bitmap image is not valid: " + picture},
  };
  // With the wallpaper asked for, a run that took the earlier bitmap for a new one would show up
  // in wallpapers_.
  form1->CheckBox1->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the folder and mode left by the case before, since the run for the earlier picture
    // has to succeed.
    SetRendererFolder(renderer_folder_);
    unsetenv("FAKE_QVR_MODE");
    form1->gentex(5);  // an earlier picture, in the preview and on disk
    const QImage earlier = form1->tex->pixmap().toImage();
    ASSERT_FALSE(earlier.isNull());
    const std::string earlier_bytes = ReadFile(picture);
    // The run with seed 5 set a wallpaper of its own; without clearing, the check that nothing was
    // set would find that one.
    errors_.clear();
    wallpapers_.clear();
    c.prepare();

    // gentex raises the run's error again. Run as a handler, it ends up as a box recorded in
    // errors_ instead of leaving the test body.
    platform::RunHandler([] { form1->gentex(77); });

    EXPECT_EQ(test_support::Texts(errors_),
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    EXPECT_EQ(form1->status->text().toStdString(), c.status);
    EXPECT_EQ(platform::CursorOf(form1), c.cursor);
    EXPECT_EQ(form1->tex->pixmap().toImage(), earlier);
    EXPECT_TRUE(wallpapers_.empty()) << "an old picture was set again";
    EXPECT_FALSE(form1->Generating()) << "an error must not lock out later runs";
    // The last good picture stays, also on disk.
    EXPECT_EQ(ReadFile(picture), earlier_bytes);

    // The same request in a process of its own, where the argument sends FormCreate down the
    // command-line path. It ticks the box itself, so the wallpaper is wanted here too.
    const test_support::ProgramResult unattended = test_support::RunProgram(
        RNDQVR_PROGRAM, {RNDQVR_PROGRAM, "77"}, test_support::HomeEnvironment(home_));
    EXPECT_EQ(unattended.exit_code, 1);
    // The seed is told on standard output even though the run fails; the reason goes to standard
    // error, with the path that the box leaves out.
    EXPECT_EQ(unattended.out, "seed 77\n");
    EXPECT_EQ(unattended.err, "rndqvr: " + c.trace + "\n");
    EXPECT_EQ(ReadFile(picture), earlier_bytes);
  }
}

TEST_F(GenerationRun, AWallpaperThatCannotBeSetIsToldInABoxAfterTheRun) {
  // This setter reports failure, and its two texts come back in the box as "(gnome)" and the
  // reason after the colon. gentex raises that error after Generate() has returned, when
  // PictureMade() has already updated the window.
  platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>(
      nullptr, platform::WallpaperResult{false, "gnome", "no session bus for dconf"}));
  form1->CheckBox1->setChecked(true);
  platform::RunHandler([] { form1->gentex(12); });
  EXPECT_EQ(
      test_support::Texts(errors_),
      std::vector<std::string>{"Cannot set the wallpaper (gnome): no session bus for dconf."});
  // The picture was made: the run is over, and says so.
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 12");
  EXPECT_EQ(platform::CursorOf(form1), platform::crDefault);
  EXPECT_FALSE(form1->tex->pixmap().isNull());
}

// Ticking the box moves the bitmap alone: the recipe stays in the renderer folder, where the
// renderer reads it by its bare name.
TEST_F(GenerationRun, WithTheBoxTickedTheBitmapGoesToTheDataFolder) {
  form1->CheckBox1->setChecked(true);
  form1->gentex(42);
  EXPECT_TRUE(Exists(DataFolder() + "qvr_wall.bmp"));
  EXPECT_FALSE(Exists(renderer_folder_ + "qvr_wall.bmp"));
  EXPECT_TRUE(Exists(renderer_folder_ + "random.tex"));
  EXPECT_EQ(wallpapers_, std::vector<std::string>{DataFolder() + "qvr_wall.bmp"});
}

// The box is read twice: gentex reads it into the request, which settles where the renderer
// writes, and WallpaperWanted() reads it again for the wallpaper. Ticked in between, it gives a
// bitmap in the renderer folder and still a wallpaper.
TEST_F(GenerationRun, TheBoxIsReadAgainForTheWallpaperAfterTheWait) {
  HoldTheRenderer();
  OnceTheRendererRuns([this] {
    form1->CheckBox1->setChecked(true);
    ReleaseTheRenderer();
  });
  form1->gentex(42);
  EXPECT_TRUE(Exists(renderer_folder_ + "qvr_wall.bmp"));
  // The wallpaper is named by its path in the data folder, although the renderer wrote to its own
  // folder.
  EXPECT_EQ(wallpapers_, std::vector<std::string>{DataFolder() + "qvr_wall.bmp"});
}

TEST_F(GenerationRun, ARunAskedForDuringTheWaitChangesNothing) {
  HoldTheRenderer();
  OnceTheRendererRuns([this] {
    // A value unlike the running seed: had button2 started a run, the recipe and status would read
    // 500 instead of 3.
    form1->ScrollBar1->setValue(500);
    // Both clicks come back from Generate() as refused, so gentex beeps and returns without an
    // error, and the outcome of the run under way is not overwritten.
    form1->button2->click();
    form1->Button1->click();
    ReleaseTheRenderer();
  });
  form1->gentex(3);
  EXPECT_EQ(RendererStarts(Log()).size(), 1u);
  EXPECT_EQ(ReadFile(renderer_folder_ + "random.tex"), recipe::RecipeText(3));
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 3");
  EXPECT_EQ(form1->seedval->text(), "500");
}

TEST_F(GenerationRun, ClosingTheWindowDuringTheWaitEndsTheRunAndTheRenderer) {
  HoldTheRenderer();  // never released: only the end of the run ends it
  OnceTheRendererRuns([] { platform::TApplication::Instance()->Terminate(); });
  const auto start = std::chrono::steady_clock::now();
  // A run cut short by closing is no error: gentex returns normally, with no box, no wallpaper and
  // no picture in the preview.
  form1->gentex(3);
  // Well before the held renderer gives up after its minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(wallpapers_.empty());
  EXPECT_TRUE(form1->tex->pixmap().isNull());
  // Asked to end, the renderer does not go on writing after the program has gone.
  const auto starts = RendererStarts(Log());
  ASSERT_EQ(starts.size(), 1u);
  // The renderer may take a moment to end after being asked, so its state is polled. 'Z' is a
  // process that has ended but has not been collected by its parent, which counts as ended here.
  EXPECT_TRUE(test_support::WaitFor(
      [&] {
        const char state = test_support::ProcessState(starts[0].pid);
        return state == 0 || state == 'Z';
      },
      std::chrono::seconds(30)))
      << "the renderer still runs";
}

// Another run, of this program or another, holds the renderer folder.
TEST_F(GenerationRun, ARunWaitsForAnotherRunsFolderWithTheWindowWorking) {
  platform::FileLock other;
  // The test itself plays the other run by holding the folder's lock. Without the lock the run
  // would not wait, and the rest would prove nothing.
  ASSERT_EQ(other.TryTake(platform::FolderLockFile(renderer_folder_)),
            platform::FileLock::Outcome::kTaken);
  platform::TCursor cursor_during = platform::crDefault;
  // Starts as true so that the check below also fails if the callback never looked.
  bool recipe_during = true;
  bool waited = false;
  // The callback runs inside gentex's wait. Releasing the lock is its last step, since the run may
  // then write its recipe.
  OnceTheStatusReads("Waiting for another run...", [&] {
    waited = true;
    cursor_during = platform::CursorOf(form1);
    recipe_during = Exists(renderer_folder_ + "random.tex");
    form1->ScrollBar1->setValue(321);  // the window takes input meanwhile
    other.Release();
  });
  form1->gentex(1234);
  EXPECT_TRUE(waited) << "the run did not wait for the other run";
  // Waiting() changes the text alone, so the hourglass from Rendering() stays through the wait.
  EXPECT_EQ(cursor_during, platform::crHourGlass);
  EXPECT_FALSE(recipe_during) << "the recipe was written while another run held the folder";
  EXPECT_EQ(form1->seedval->text(), "321");
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 1234");
  EXPECT_EQ(ReadFile(renderer_folder_ + "random.tex"), recipe::RecipeText(1234));
}

TEST_F(GenerationRun, AWaitForAnotherRunEndsAtTheLimitOrWhenTheWindowCloses) {
  platform::FileLock other;
  // This time the data folder is held. The run waits for it although the box is unticked and no
  // bitmap would go there.
  ASSERT_EQ(other.TryTake(platform::FolderLockFile(DataFolder())),
            platform::FileLock::Outcome::kTaken);
  // The short limit makes the first half end by itself. It is raised again before the second half,
  // which has to end by closing the window and not by the limit.
  app::SetRunLockTimeLimit(std::chrono::milliseconds(300));
  platform::RunHandler([] { form1->gentex(4); });
  app::SetRunLockTimeLimit(std::chrono::seconds(60));
  EXPECT_EQ(test_support::Texts(errors_),
            std::vector<std::string>{"Another run has been using the folder " + DataFolder() +
                                     " for 300 ms; try again when it has ended."});
  // Neither a recipe nor a renderer start: both come after the locks are had, so a run that gives
  // up leaves the renderer folder as it was.
  EXPECT_FALSE(Exists(renderer_folder_ + "random.tex"));
  EXPECT_TRUE(RendererStarts(Log()).empty());

  errors_.clear();
  // The lock is still held from the first half, so this run waits as well until the callback ends
  // the program.
  OnceTheStatusReads("Waiting for another run...",
                     [] { platform::TApplication::Instance()->Terminate(); });
  form1->gentex(4);
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(Exists(renderer_folder_ + "random.tex"));
  EXPECT_TRUE(RendererStarts(Log()).empty());
}

TEST_F(GenerationRun, AnEmptySettingWithCancelRendersThroughTheDefaultFolder) {
  settings::TIniFile("QVR_WALL.INI").WriteString("Paths", "QVR", "");
  launch::SetBundledRenderer(FAKE_QVR_PROGRAM);
  // The dialog must exist before the run, because NoRendererFolder() shows nothing while Form2 is
  // null.
  platform::CreateForm(settings::Form2);
  bool dialog_shown = false;
  // ShowModal() does not return until the dialog closes, so the click has to be arranged before
  // gentex is called.
  Once([] { return settings::Form2->isVisible(); },
       [&] {
         dialog_shown = true;
         settings::Form2->BitBtn2->click();
       });
  form1->gentex(8);
  EXPECT_TRUE(dialog_shown);
  const std::string folder = DataFolder() + "renderer/";
  EXPECT_EQ(app::RendererPath, folder);
  EXPECT_EQ(ReadFile(folder + "random.tex"), recipe::RecipeText(8));
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 8");

  // A stale link is replaced by one to the bundled renderer.
  unlink((folder + "qvr").c_str());
  // symlink() fails when the name is taken, hence the unlink before it. The new link points to a
  // file that does not exist, as after the renderer has moved.
  ASSERT_EQ(symlink("/nowhere/qvr", (folder + "qvr").c_str()), 0);
  EXPECT_EQ(launch::DefaultRendererFolder(), folder);
  // readlink() adds no terminating zero; the zeroed buffer, with its last byte held back, supplies
  // one for the comparison.
  char target[4096] = {};
  ASSERT_GT(readlink((folder + "qvr").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, FAKE_QVR_PROGRAM);
}

TEST_F(GenerationRun, TheUnattendedRunWithoutADialogUsesTheDefaultFolder) {
  settings::TIniFile("QVR_WALL.INI").WriteString("Paths", "QVR", "");
  launch::SetBundledRenderer(FAKE_QVR_PROGRAM);
  // With a dialog present, the empty setting would open it and the run would stand waiting for
  // somebody to close it.
  ASSERT_EQ(settings::Form2, nullptr);
  form1->gentex(8);
  EXPECT_EQ(app::RendererPath, DataFolder() + "renderer/");
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 8");
}

TEST_F(GenerationRun, TheBundledRenderersFolderIsMadeAlsoWhenTheSettingsNameIt) {
  const std::string folder = DataFolder() + "renderer/";
  SetRendererFolder(folder);
  launch::SetBundledRenderer(FAKE_QVR_PROGRAM);
  // Not even the data folder is there, so the run has to make both levels. A missing folder of
  // another name is reported as "Invalid filename." instead.
  ASSERT_FALSE(Exists(DataFolder()));
  form1->gentex(8);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(app::RendererPath, folder);
  EXPECT_EQ(ReadFile(folder + "random.tex"), recipe::RecipeText(8));
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 8");
}

TEST_F(GenerationRun, TheWindowStartsReadyWithTheDesignedLayout) {
  EXPECT_EQ(form1->windowTitle(), "Dapplex for QVR v1.0");
  EXPECT_EQ(form1->size(), QSize(257, 311));
  EXPECT_EQ(form1->status->text(), "Ready.");
  EXPECT_EQ(form1->seedval->text(), "1");
  EXPECT_FALSE(form1->CheckBox1->isChecked());
  EXPECT_TRUE(form1->tex->pixmap().isNull());
  // QRect::right() is x + width - 1, so 1 is added to get the edge: a label at x 150 and 8 wide
  // has right() 157 and its edge at 158.
  EXPECT_EQ(form1->seedval->geometry().right() + 1, 158);
  // The chooser starts at 1 because button2 passes its value on as the seed, and 0 would ask for a
  // drawn one.
  EXPECT_EQ(form1->ScrollBar1->minimum(), 1);
  EXPECT_EQ(form1->ScrollBar1->maximum(), 32767);
  // The address of a README that is there: this build tree's, as nothing is installed
  // beside it.
  const std::string readme = form1->Label2->text().toStdString();
  ASSERT_EQ(readme.rfind("file:///", 0), 0u) << readme;
  EXPECT_TRUE(Exists(readme.substr(7))) << readme;
  // Stacking follows creation: the preview lies over the two labels.
  const QObjectList children = form1->children();
  EXPECT_LT(children.indexOf(form1->Label1), children.indexOf(form1->tex));
  EXPECT_LT(children.indexOf(form1->Label2), children.indexOf(form1->tex));
}

TEST_F(GenerationRun, TheSeedChooserClampsEachScrollActionAndSeedvalFollows) {
  struct Case {
    int from;
    QAbstractSlider::SliderAction action;
    int to;
  };
  // A page is 256: 300 goes to 556 or 44. Past an end the value stops there: 32600 + 256 = 32856
  // becomes 32767, and 200 - 256 = -56 becomes 1.
  const Case cases[] = {
      {1, QAbstractSlider::SliderSingleStepSub, 1},
      {1, QAbstractSlider::SliderSingleStepAdd, 2},
      {32600, QAbstractSlider::SliderPageStepAdd, 32767},
      {300, QAbstractSlider::SliderPageStepAdd, 556},
      {200, QAbstractSlider::SliderPageStepSub, 1},
      {300, QAbstractSlider::SliderPageStepSub, 44},
      {5000, QAbstractSlider::SliderToMinimum, 1},
      {5000, QAbstractSlider::SliderToMaximum, 32767},
  };
  for (const Case& c : cases) {
    form1->ScrollBar1->setValue(c.from);
    form1->ScrollBar1->triggerAction(c.action);
    EXPECT_EQ(form1->ScrollBar1->value(), c.to) << c.from << " action " << c.action;
    EXPECT_EQ(form1->seedval->text(), QString::number(c.to));
    // The label grows with its digits and is moved each time the value changes, so its right edge
    // stays put from "1" to "32767".
    EXPECT_EQ(form1->seedval->geometry().right() + 1, 158);
  }
  // Moving the thumb reports every position of the drag.
  form1->ScrollBar1->setSliderDown(true);
  // The text is read while the thumb is still held down, so the value has to follow the drag and
  // not wait for the release.
  form1->ScrollBar1->setSliderPosition(1234);
  EXPECT_EQ(form1->seedval->text(), "1234");
  form1->ScrollBar1->setSliderDown(false);
}

TEST_F(GenerationRun, TheSeedChooserTakesTheFocusByTabAndAnswersTheKeys) {
  form1->show();
  form1->activateWindow();
  // Without an active window there is no focus widget, and all the focus checks below would fail
  // for that reason alone.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form1));
  QWindow* window = form1->windowHandle();
  // Key events enter where the window system's do, and reach the focused control, which
  // at first is the first control of the tab order.
  EXPECT_EQ(QApplication::focusWidget(), form1->Button1);
  // Five steps from Button1 lead back to Button1, which shows that the order closes. Two more Tabs
  // then reach the scroll bar for the key cases.
  const std::vector<QWidget*> tab_order = {form1->button2, form1->ScrollBar1, form1->BitBtn1,
                                           form1->CheckBox1, form1->Button1};
  for (QWidget* next : tab_order) {
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  QTest::keyClick(window, Qt::Key_Tab);
  QTest::keyClick(window, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form1->ScrollBar1);

  struct Case {
    int from;
    Qt::Key key;
    int to;
  };
  // Left and Up lower the value, Right and Down raise it. A page is 256 here too: 1000 gives 744
  // or 1256, and 100 - 256 stops at 1.
  const Case cases[] = {
      {1000, Qt::Key_Left, 999},     {1000, Qt::Key_Up, 999},     {1000, Qt::Key_Right, 1001},
      {1000, Qt::Key_Down, 1001},    {1000, Qt::Key_PageUp, 744}, {1000, Qt::Key_PageDown, 1256},
      {1000, Qt::Key_Home, 1},       {1000, Qt::Key_End, 32767},  {100, Qt::Key_PageUp, 1},
      {32767, Qt::Key_Right, 32767},
  };
  for (const Case& c : cases) {
    form1->ScrollBar1->setValue(c.from);
    QTest::keyClick(window, c.key);
    EXPECT_EQ(form1->ScrollBar1->value(), c.to) << c.from << " key " << c.key;
    EXPECT_EQ(form1->seedval->text().toStdString(), std::to_string(c.to));
  }

  // An access key typed alone on the seed chooser passes on to the window.
  form1->ScrollBar1->setValue(6);
  // The scroll bar has no use for the letter, so it reaches Tform1::keyPressEvent, which clicks
  // button2; the 6 in the status shows that the chooser's value was used.
  QTest::keyClick(window, Qt::Key_S);
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 6");
}

TEST_F(GenerationRun, AccessKeysTypedAloneClickTheirButtons) {
  form1->show();
  form1->CheckBox1->setFocus();
  // The event is sent straight to the check box, so the test does not depend on the window being
  // active. The box leaves the letter to its parent window, which clicks button2 with the chooser
  // still at 1.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
  QCoreApplication::sendEvent(form1->CheckBox1, &press);
  EXPECT_EQ(form1->status->text(), "Seed value for last texture: 1");
  EXPECT_EQ(ReadFile(renderer_folder_ + "random.tex"), recipe::RecipeText(1));

  // With Alt held, the access keys work from any control.
  EXPECT_EQ(form1->Button1->shortcut(), QKeySequence("Alt+G"));
  EXPECT_EQ(form1->button2->shortcut(), QKeySequence("Alt+S"));
}

}  // namespace
