// The generation run without a window, as a loop of unattended runs calls it: what it tells
// its progress, and what it returns.
#include "run/generation_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "run/texture_record.h"
#include "settings/ini_file.h"
#include "testing/gui_test_support.h"
#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"

namespace {

// Writes down each step it is told, by name.
class RecordingProgress : public app::RunProgress {
 public:
  // The step names leave out WallpaperWanted, which this class does not override, so the request's
  // own set_wallpaper decides in these tests.
  void Rendering() override { steps.push_back("rendering"); }
  void SeedChosen(std::uint16_t seed) override { steps.push_back("seed " + std::to_string(seed)); }
  void NoRendererFolder() override { steps.push_back("no renderer folder"); }
  void Waiting() override { steps.push_back("waiting"); }
  void WaitOver() override { steps.push_back("wait over"); }
  void RendererNotFound() override { steps.push_back("renderer not found"); }
  // The width and height come from the loaded picture, so the step also shows that a picture could
  // be read and not just that a file was named.
  void PictureMade(std::uint16_t seed, const QImage& picture) override {
    steps.push_back("picture " + std::to_string(seed) + " " + std::to_string(picture.width()) +
                    "x" + std::to_string(picture.height()));
  }
  std::vector<std::string> steps;
};

class GenerationRunAlone : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::TestApplication(); }

  // Each test gets its own home, settings and renderer folder. The fake renderer's variables are
  // cleared first, so a value from the calling shell or an earlier test cannot change how it
  // behaves.
  void SetUp() override {
    test_support::UseFoldersIn(home_);
    unsetenv("FAKE_QVR_MODE");
    unsetenv("FAKE_QVR_LOG");
    // The closing slash matters: file names are appended to this path as it stands, here "qvr" and
    // in the expectations "qvr_wall.bmp".
    renderer_folder_ = home_.Path() + "renderer/";
    ASSERT_EQ(mkdir(renderer_folder_.c_str(), 0755), 0);
    ASSERT_EQ(symlink(FAKE_QVR_PROGRAM, (renderer_folder_ + "qvr").c_str()), 0);
    settings::TIniFile("QVR_WALL.INI").WriteString("Paths", "QVR", renderer_folder_);
    // The setter is given the address of this fixture's list, so every test installs one of its
    // own.
    platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>(&wallpapers_));
  }

  std::string DataFolder() const { return home_.Path() + "data/rndqvr/"; }

  test_support::TempDir home_;
  std::string renderer_folder_;
  std::vector<std::string> wallpapers_;
};

// Three runs share one history and one request that is changed between them: a preview of seed 5,
// a wallpaper of seed 6, then a restore that the desktop refuses. The order counts, as the last
// check reads the history of all three.
TEST_F(GenerationRunAlone, RunsOneAfterAnotherTellingItsStepsAndWhatCameOfThem) {
  app::RunRequest request;
  request.seed = 5;
  request.tile_side = 256;
  RecordingProgress progress;
  const app::RunOutcome preview = app::Generate(request, progress);
  // No "waiting" step appears, since no other run holds the folders. The picture is 8x8 although a
  // side of 256 was asked for, because the step reports the size of what the fake renderer made.
  EXPECT_EQ(progress.steps, (std::vector<std::string>{"rendering", "seed 5", "picture 5 8x8"}));
  EXPECT_EQ(preview.end, app::RunEnd::kPictureMade);
  EXPECT_EQ(preview.seed, 5);
  // Without a wallpaper the bitmap is expected in the renderer folder; the next run, with one,
  // expects it in the data folder.
  EXPECT_EQ(preview.picture, renderer_folder_ + "qvr_wall.bmp");
  EXPECT_FALSE(preview.wallpaper.has_value());
  EXPECT_EQ(app::ExitCode(preview), app::kExitDone);

  // The next run takes its turn at once: the first has let the folders go.
  request.seed = 6;
  request.set_wallpaper = true;
  progress.steps.clear();
  const app::RunOutcome wallpaper = app::Generate(request, progress);
  EXPECT_EQ(progress.steps, (std::vector<std::string>{"rendering", "seed 6", "picture 6 8x8"}));
  EXPECT_EQ(wallpaper.picture, DataFolder() + "qvr_wall.bmp");
  ASSERT_TRUE(wallpaper.wallpaper.has_value());
  EXPECT_TRUE(wallpaper.wallpaper->ok);
  // Exactly one path: the preview before this run never reached the setter.
  EXPECT_EQ(wallpapers_, std::vector<std::string>{DataFolder() + "qvr_wall.bmp"});
  EXPECT_EQ(app::ExitCode(wallpaper), app::kExitDone);

  // --restore makes the last wallpaper's seed again; a desktop that refuses it is exit 3.
  platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>(
      nullptr, platform::WallpaperResult{false, "fake", "refused"}));
  // Seed 5 was a preview only, so the newest history entry marked as a wallpaper is 6.
  request.source = app::RunRequest::Seed::kRestore;
  progress.steps.clear();
  const app::RunOutcome refused = app::Generate(request, progress);
  EXPECT_EQ(refused.seed, 6);
  EXPECT_EQ(app::ExitCode(refused), app::kExitWallpaperNotSet);
  std::vector<std::pair<int, bool>> history;
  for (const history::Entry& entry : app::TextureHistory().History()) {
    history.emplace_back(entry.seed, entry.wallpaper);
  }
  // The refused run still has its entry, because its picture was made, but it is not marked as a
  // wallpaper. A seed made twice gets two entries.
  EXPECT_EQ(history, (std::vector<std::pair<int, bool>>{{5, false}, {6, true}, {6, false}}));
}

TEST_F(GenerationRunAlone, ARunWithoutAPictureSaysWhyAndEndsWithExit1) {
  RecordingProgress progress;
  app::RunRequest request;
  request.source = app::RunRequest::Seed::kFavourite;
  // The temporary home holds no favourites, so the run ends before a seed is fixed.
  app::RunOutcome outcome = app::Generate(request, progress);
  EXPECT_EQ(outcome.end, app::RunEnd::kNoSeed);
  EXPECT_EQ(outcome.problem,
            "no favourites to choose from (" + home_.Path() + "state/rndqvr/favourites)");
  EXPECT_EQ(app::ExitCode(outcome), app::kExitNoPicture);

  setenv("FAKE_QVR_MODE", "fail", 1);
  request.source = app::RunRequest::Seed::kGiven;
  request.seed = 9;
  outcome = app::Generate(request, progress);
  // Cleared before the checks, so that an ASSERT that leaves the test early cannot pass the
  // failing mode on, and so that the nested case below has a working renderer.
  unsetenv("FAKE_QVR_MODE");
  EXPECT_EQ(outcome.end, app::RunEnd::kFailed);
  // An ASSERT, since rethrowing a null exception_ptr is undefined behaviour.
  ASSERT_TRUE(outcome.error);
  try {
    std::rethrow_exception(outcome.error);
  } catch (const std::exception& error) {
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the renderer's message open.
    EXPECT_EQ(std::string(error.what()).rfind("QVR failed (exit code 1): qvr: ", 0), 0u)
        << error.what();
  }
  EXPECT_EQ(app::ExitCode(outcome), app::kExitNoPicture);

  // A run asked for while one is under way in the process is refused and does nothing.
  class Nesting : public RecordingProgress {
   public:
    // SeedChosen is called from inside Generate, while the outer run holds the process's turn. The
    // inner run must be refused before it fixes a seed: it reports to this same object, and
    // reaching SeedChosen again would recurse.
    void SeedChosen(std::uint16_t) override { nested = app::Generate({}, *this); }
    app::RunOutcome nested;
  } nesting;
  outcome = app::Generate(request, nesting);
  EXPECT_EQ(outcome.end, app::RunEnd::kPictureMade);
  EXPECT_EQ(nesting.nested.end, app::RunEnd::kRefused);
  EXPECT_EQ(app::ExitCode(nesting.nested), app::kExitNoPicture);
}

}  // namespace
