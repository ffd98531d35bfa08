#pragma once

// The generation run: one texture from one seed, from start to end, without a window. It
// fixes the seed, reads the renderer folder, takes its turn among the runs, writes the
// recipe, has the renderer render the picture and, when asked, sets it as the wallpaper
// and records it. What the user is to see comes through RunProgress; what came of it is
// the RunOutcome.
#include <QImage>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "wallpaper/request.h"

namespace app {

// The renderer folder as the last run read it from the settings.
extern std::string RendererPath;

// The folder that receives the bitmap when the wallpaper is to be set, and the fixed
// wallpaper file in it.
std::string WallpaperFolder();
std::string WallpaperFile();

struct RunRequest {
  enum class Seed {
    kGiven,      // `seed`; 0 draws one from the clock
    kRestore,    // the last one of the history that became the wallpaper
    kFavourite,  // a favourite drawn at random
  };
  Seed source = Seed::kGiven;
  std::uint16_t seed = 0;
  // Whether the picture goes to the wallpaper's folder and becomes the wallpaper; asked
  // again of the progress (RunProgress::WallpaperWanted) when it matters.
  bool set_wallpaper = false;
  // The tile's side; none: the settings' and the screens' (WallpaperTileSide), when the
  // tile is started.
  std::optional<int> tile_side;
  // The monitors the wallpaper is set on; none: the screens', when it is set.
  std::optional<std::vector<platform::Monitor>> monitors;
  // A change that the schedule makes: recorded as automatic, also when it makes no picture.
  bool automatic = false;
};

// The request of a start with this argument: a seed word or an integer, with the wallpaper.
// Raises EConvertError for an argument that is neither.
RunRequest RequestForArgument(const std::string& argument);

// What a run tells the user while it goes on. Every step has nothing to do by default.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // The run begins, or goes on after a wait: "Rendering...".
  virtual void Rendering() {}
  // The seed is fixed: a drawn one is known from here.
  virtual void SeedChosen(std::uint16_t /*seed*/) {}
  // The settings name no renderer folder; the run reads them again afterwards, and uses
  // the bundled renderer when they still name none.
  virtual void NoRendererFolder() {}
  // Another run holds the folders: "Waiting for another run...". WaitOver once it has let
  // them go.
  virtual void Waiting() {}
  virtual void WaitOver() {}
  // Whether the picture is to become the wallpaper, asked when the picture's folder is
  // chosen and again once it is made, with what the request says.
  virtual bool WallpaperWanted(bool requested) { return requested; }
  // The renderer cannot be started: "QVR not found!".
  virtual void RendererNotFound() {}
  // The picture is made and loaded.
  virtual void PictureMade(std::uint16_t /*seed*/, const QImage& /*picture*/) {}
};

enum class RunEnd {
  kRefused,           // another run or wallpaper of this process was under way
  kNoSeed,            // no seed to restore, or no favourite
  kCancelled,         // the application was asked to end during the run
  kRendererNotFound,  // the renderer could not be started
  kFailed,            // an error ended the run (RunOutcome::error)
  kPictureMade,       // the renderer made the picture
};

struct RunOutcome {
  RunEnd end = RunEnd::kFailed;
  // The seed used, once it is fixed.
  std::optional<std::uint16_t> seed;
  // The picture made, and the renderer folder that made it.
  std::string picture;
  std::string renderer_folder;
  // Why no picture was made, one line (kNoSeed, kRendererNotFound).
  std::string problem;
  // The error that ended the run (kFailed).
  std::exception_ptr error;
  // Why the desktop was given the picture in place of the tile that was asked for, one
  // line; empty when it got the tile, or when the renderer knows no other size.
  std::string tile_problem;
  // The wallpaper's result, when it was to be set.
  std::optional<platform::WallpaperResult> wallpaper;
};

// The run. Never raises: an error that ends it is in the outcome.
RunOutcome Generate(const RunRequest& request, RunProgress& progress);

// The exit code for a run without the window: 0 the picture was made and, when asked, the
// wallpaper set; 3 the picture was made but the wallpaper was not set; 1 no new picture.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoPicture = 1;
inline constexpr int kExitWallpaperNotSet = 3;
int ExitCode(const RunOutcome& outcome);

// "cannot set the wallpaper (BACKEND): REASON", as the trace says it, and as a box says it,
// with a capital.
std::string WallpaperFailureText(const platform::WallpaperResult& result);
std::string WallpaperFailureSentence(const platform::WallpaperResult& result);

// The lines of the trace for what went wrong in a run that ended without an error (the
// error is reported as every error is): a missing seed, a renderer not found, a tile not
// made, a wallpaper not set.
void TraceOutcome(const RunOutcome& outcome);

// The progress of a run without a window: says the seed on standard output ("seed 12345"),
// so that a seed drawn from the clock can be made again, and passes every step on to
// `shown` when one is given.
class UnattendedProgress : public RunProgress {
 public:
  explicit UnattendedProgress(RunProgress* shown = nullptr) : shown_(shown) {}
  void Rendering() override;
  void SeedChosen(std::uint16_t seed) override;
  void NoRendererFolder() override;
  void Waiting() override;
  void WaitOver() override;
  bool WallpaperWanted(bool requested) override;
  void RendererNotFound() override;
  void PictureMade(std::uint16_t seed, const QImage& picture) override;

 private:
  RunProgress* shown_;
};

// One run, or one "Set as wallpaper", at a time in the process: it rewrites the recipe
// that the renderer reads and the wallpaper's files. Taken for a scope; Taken() is false
// when another holds it.
class RunTurnInProcess {
 public:
  RunTurnInProcess();
  ~RunTurnInProcess();
  RunTurnInProcess(const RunTurnInProcess&) = delete;
  RunTurnInProcess& operator=(const RunTurnInProcess&) = delete;
  bool Taken() const { return taken_; }

 private:
  bool taken_;
};
// Whether a run or a "Set as wallpaper" is under way in this process.
bool RunUnderWay();

}  // namespace app
