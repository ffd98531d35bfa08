#include "run/generation_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "command_line/command_line.h"
#include "command_line/command_words.h"
#include "history/restore.h"
#include "launch/default_renderer.h"
#include "launch/picture_render.h"
#include "launch/renderer_command.h"
#include "launch/renderer_messages.h"
#include "launch/run_and_wait.h"
#include "monitors/monitor.h"
#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "run/monitor_plan.h"
#include "run/monitor_wallpaper.h"
#include "run/texture_record.h"
#include "run/tile_size.h"
#include "run/trace.h"
#include "run/wallpaper_tile.h"
#include "run/wallpaper_turn.h"
#include "settings/ini_file.h"
#include "settings/keys.h"
#include "system/ascii.h"
#include "system/atomic_file.h"
#include "system/exception.h"
#include "system/folders.h"
#include "system/whole_file.h"
#include "toolkit/application.h"
#include "toolkit/picture.h"
#include "wallpaper/wallpaper.h"

namespace app {

std::string RendererPath;

namespace {

bool run_under_way = false;

std::string ReadRendererPath() {
  return settings::TIniFile(settings::kRunSettingsFile)
      .ReadString(settings::kPathsSection, settings::kRendererKey, "");
}

// The renderer was started but made no picture.
class ERendererFailed : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const override { return "ERendererFailed"; }
};

// Tells one version of a file from another: a renderer may write a new picture in place.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static FileIdentity Of(const std::string& path) {
    FileIdentity identity;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
  }
  bool Same(const FileIdentity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The largest picture that is kept to be put back.
constexpr std::size_t kLargestKeptPicture = 64 * 1024 * 1024;

// Keeps the last good picture while the renderer makes the next, and puts it back over
// whatever the renderer left unless the run takes the new one. The picture stays in place
// meanwhile: a run that is killed leaves it, or the new one that the renderer put there in
// one step.
class LastGoodPicture {
 public:
  explicit LastGoodPicture(std::string picture) : picture_(std::move(picture)) {
    // The picture is made again at will: a link planted in its place goes, so that the
    // renderer makes the file anew instead of writing through it.
    struct stat status {};
    if (::lstat(picture_.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      ::unlink(picture_.c_str());
    }
    platform::WholeFile old = platform::ReadWholeFile(picture_, kLargestKeptPicture);
    if (old.status == platform::WholeFile::Status::kRead) kept_ = std::move(old.bytes);
  }
  ~LastGoodPicture() {
    if (!kept_) return;
    const platform::WholeFile now = platform::ReadWholeFile(picture_, kLargestKeptPicture);
    if (now.status == platform::WholeFile::Status::kRead && now.bytes == *kept_) return;
    // Nothing to be done when even that fails: the run already reports why it failed.
    platform::ReplaceFileAtomically(picture_, *kept_, platform::Durability::kWhenTheSystemFlushes,
                                    platform::Links::kReplaceLink);
  }
  LastGoodPicture(const LastGoodPicture&) = delete;
  LastGoodPicture& operator=(const LastGoodPicture&) = delete;

  // The new picture is good: the old one goes.
  void TakeTheNewOne() { kept_.reset(); }

 private:
  std::string picture_;
  std::optional<std::string> kept_;
};

// Raises ERendererFailed unless the renderer ended well and left a new picture.
void CheckRendererResult(launch::RendererRun& run, const std::string& picture_file,
                         const FileIdentity& old_picture) {
  const platform::ProcessEnd& end = run.ProgramEnd();
  if (end.known && end.exit_code != 0) {
    // What the renderer said is why it failed ("qvr: ...: No space left on device").
    const std::string said = launch::RendererReason(run.CapturedError());
    throw ERendererFailed("QVR failed (" + end.Text() + ")" + (said.empty() ? "" : ": " + said));
  }
  const FileIdentity picture = FileIdentity::Of(picture_file);
  if (!picture.exists || picture.Same(old_picture) || picture.size == 0) {
    throw ERendererFailed("QVR ended without writing a picture", picture_file);
  }
}

// The monitors the wallpaper is set on, in the desktop's order.
std::vector<platform::Monitor> DesktopMonitors(const RunRequest& request) {
  return monitors::InDesktopOrder(request.monitors ? *request.monitors : ScreenMonitors());
}

// The seed a request asks for (0 draws one), or none with the problem said in the outcome.
// A restore gives each monitor (DesktopMonitors) its own seed in `monitor_seeds`, and the
// first one's is the run's.
std::optional<std::uint16_t> ChooseSeed(const RunRequest& request, RunOutcome& outcome,
                                        std::vector<std::uint16_t>& monitor_seeds) {
  const history::Store store = TextureHistory();
  switch (request.source) {
    case RunRequest::Seed::kGiven:
      return request.seed;
    case RunRequest::Seed::kRestore: {
      std::vector<std::string> names;
      if (request.set_wallpaper) {
        for (const platform::Monitor& monitor : DesktopMonitors(request)) {
          names.push_back(monitor.name);
        }
      }
      monitor_seeds = history::RestoredSeeds(store.History(), names);
      if (!monitor_seeds.empty()) return monitor_seeds.front();
      outcome.problem = "no wallpaper in the history to restore (" + store.HistoryPath() + ")";
      return std::nullopt;
    }
    case RunRequest::Seed::kFavourite: {
      const std::vector<history::Favourite> favourites = store.Favourites();
      if (favourites.empty()) {
        outcome.problem = "no favourites to choose from (" + store.FavouritesPath() + ")";
        return std::nullopt;
      }
      std::mt19937 random{std::random_device{}()};
      return favourites[std::uniform_int_distribution<std::size_t>(0,
                                                                   favourites.size() - 1)(random)]
          .seed;
    }
  }
  return std::nullopt;
}

// The run's steps; an error raised here ends the run.
void RunSteps(const RunRequest& request, RunProgress& progress, RunOutcome& outcome) {
  progress.Rendering();
  std::vector<std::uint16_t> restored_seeds;
  const std::optional<std::uint16_t> chosen = ChooseSeed(request, outcome, restored_seeds);
  if (!chosen) {
    outcome.end = RunEnd::kNoSeed;
    return;
  }
  const std::uint16_t seed = recipe::ApplySeedRule(*chosen);
  outcome.seed = seed;
  progress.SeedChosen(seed);

  RendererPath = ReadRendererPath();
  if (RendererPath.empty()) {
    progress.NoRendererFolder();
    RendererPath = ReadRendererPath();
  }
  // The bundled renderer's folder is made on demand, also when the settings name it.
  if (RendererPath.empty() || RendererPath == platform::BundledRendererFolder()) {
    RendererPath = launch::DefaultRendererFolder();
  }

  // Another run, in this process's window or elsewhere, may be writing the same recipe,
  // picture or wallpaper: this run waits until it has set its wallpaper. The wallpaper
  // folder is taken even when the wallpaper is not asked for, since that is asked again
  // after the wait.
  const bool wallpaper_folder_made = platform::MakeFolders(WallpaperFolder());
  const int wallpaper_folder_error = errno;
  WallpaperTurn turn;
  if (!turn.Take({RendererPath, WallpaperFolder()}, progress)) {
    outcome.end = RunEnd::kCancelled;  // asked to end during the wait: nothing was written
    return;
  }

  recipe::WriteRecipe(RendererPath, seed);

  const bool for_wallpaper = progress.WallpaperWanted(request.set_wallpaper);
  // The wallpaper folder was made before its lock was taken.
  if (for_wallpaper && !wallpaper_folder_made) {
    throw platform::Exception("Cannot make the folder " + WallpaperFolder() + ": " +
                              std::strerror(wallpaper_folder_error));
  }
  const std::string output_folder = for_wallpaper ? WallpaperFolder() : RendererPath;
  const std::string picture_file = output_folder + launch::kBitmapFileName;
  // The picture of an earlier run is told from the renderer's by its identity, so that
  // one the renderer did not write is never taken for its work.
  LastGoodPicture last_good(picture_file);
  const FileIdentity old_picture = FileIdentity::Of(picture_file);
  const launch::RendererCommand command = launch::PreviewCommand(RendererPath, output_folder);
  launch::RendererRun run;
  platform::StartOptions options = platform::OptionsForShow(launch::SW_HIDE);
  options.error = platform::OutputTo::kCapture;
  const bool started = run.RunAndWait(command.program, command.arguments, options);
  if (run.HowEnded() == launch::WaitEnd::kTerminating) {
    // The program is ending, so nothing more is shown or set, and the renderer must not go
    // on writing after it has gone.
    run.AskToEnd();
    outcome.end = RunEnd::kCancelled;
    return;
  }
  if (!started) {
    // No new picture: the old picture is not set again.
    outcome.end = RunEnd::kRendererNotFound;
    outcome.problem = "QVR not found!";
    progress.RendererNotFound();
    return;
  }
  CheckRendererResult(run, picture_file, old_picture);
  // The desktop's tile renders from the same recipe while the picture is shown; started
  // only now, it takes no time from the picture's own render.
  // Where monitors get tiles of their own (a texture each, or a scale each), those render
  // side by side in place of the one tile.
  std::unique_ptr<launch::PictureRender> tile;
  std::vector<platform::Monitor> monitors;
  std::vector<MonitorTile> plan;
  std::unique_ptr<MonitorTileRenders> monitor_tiles;
  if (for_wallpaper) {
    monitors = DesktopMonitors(request);
    const std::vector<std::uint16_t> seeds =
        restored_seeds.size() == monitors.size()
            ? restored_seeds
            : SeedsForMonitors(seed, MonitorTexturesSetting(), monitors.size());
    plan = PlanMonitorTiles(monitors, seeds, TileSizeSetting(), request.tile_side);
    if (plan.empty()) {
      tile = StartTileRender(RendererPath + launch::kRendererProgramName,
                             request.tile_side ? *request.tile_side : WallpaperTileSide(monitors));
    } else {
      monitor_tiles = std::make_unique<MonitorTileRenders>(
          plan, RendererPath + launch::kRendererProgramName, seed, picture_file);
    }
  }
  const QImage picture = platform::LoadBitmapPicture(picture_file);
  last_good.TakeTheNewOne();
  outcome.end = RunEnd::kPictureMade;
  outcome.picture = picture_file;
  outcome.renderer_folder = RendererPath;
  progress.PictureMade(seed, picture);

  if (progress.WallpaperWanted(request.set_wallpaper)) {
    if (monitor_tiles) monitor_tiles->Wait();
    const std::string desktop_picture =
        monitor_tiles ? WallpaperFile() : WallpaperPicture(tile.get(), WallpaperFile());
    const platform::TApplication* application = platform::TApplication::Instance();
    if (application != nullptr && application->Terminated()) {
      // Asked to end while the tile rendered: the program ends having set nothing.
      outcome.end = RunEnd::kCancelled;
      return;
    }
    if (tile && tile->Done() && !tile->Succeeded() && !tile->Cancelled() && !tile->OtherSize()) {
      const std::string side = std::to_string(tile->Request().width);
      outcome.tile_problem = "cannot make the wallpaper's tile of " + side + " x " + side +
                             " pixels: " + tile->Reason() + "; the wallpaper is the " +
                             std::to_string(kPreviewSide) + " x " + std::to_string(kPreviewSide) +
                             " picture";
    }
    if (monitor_tiles) {
      outcome.wallpaper =
          turn.SetOnMonitorsAndRecord(plan, *monitor_tiles, monitors, {},
                                      WallpaperTurn::Record::kEveryTexture, request.automatic);
    } else {
      outcome.wallpaper = turn.SetAndRecord(
          seed, desktop_picture, for_wallpaper ? std::optional(monitors) : request.monitors,
          WallpaperTurn::Record::kEveryTexture, request.automatic);
    }
  } else {
    RecordTexture(seed, false, request.automatic);
  }
}

}  // namespace

std::string WallpaperFolder() { return platform::DataFolder(); }

std::string WallpaperFile() { return WallpaperFolder() + launch::kBitmapFileName; }

RunRequest RequestForArgument(const std::string& argument) {
  RunRequest request;
  request.set_wallpaper = true;
  switch (ReadSeedWord(argument)) {
    case SeedWord::kRestore:
      request.source = RunRequest::Seed::kRestore;
      break;
    case SeedWord::kFavourite:
      request.source = RunRequest::Seed::kFavourite;
      break;
    case SeedWord::kNone:
      request.seed = SeedFromArgument(argument);
      break;
  }
  return request;
}

RunOutcome Generate(const RunRequest& request, RunProgress& progress) {
  RunOutcome outcome;
  const RunTurnInProcess in_process;
  if (!in_process.Taken()) {
    // A run asked for during another run's wait would rewrite the recipe that the
    // renderer is reading.
    outcome.end = RunEnd::kRefused;
    return outcome;
  }
  try {
    RunSteps(request, progress, outcome);
  } catch (...) {
    outcome.end = RunEnd::kFailed;
    outcome.error = std::current_exception();
  }
  // A change of the schedule's that failed is seen in the window; one asked to end is none.
  const bool failed = outcome.end == RunEnd::kFailed || outcome.end == RunEnd::kRendererNotFound;
  if (request.automatic && failed && outcome.seed) RecordFailedChange(*outcome.seed);
  return outcome;
}

int ExitCode(const RunOutcome& outcome) {
  if (outcome.end != RunEnd::kPictureMade) return kExitNoPicture;
  if (outcome.wallpaper && !outcome.wallpaper->ok) return kExitWallpaperNotSet;
  return kExitDone;
}

std::string WallpaperFailureText(const platform::WallpaperResult& result) {
  return platform::DescribeWallpaperFailure(result);
}

std::string WallpaperFailureSentence(const platform::WallpaperResult& result) {
  std::string text = WallpaperFailureText(result);
  text[0] = platform::AsciiUpper(text[0]);
  return text;
}

void TraceOutcome(const RunOutcome& outcome) {
  if (!outcome.problem.empty()) PrintTrace(outcome.problem);
  if (!outcome.tile_problem.empty()) PrintTrace(outcome.tile_problem);
  if (outcome.wallpaper && !outcome.wallpaper->ok) {
    PrintTrace(WallpaperFailureText(*outcome.wallpaper));
  }
}

void UnattendedProgress::Rendering() {
  if (shown_) shown_->Rendering();
}
void UnattendedProgress::SeedChosen(std::uint16_t seed) {
  std::printf("seed %u\n", static_cast<unsigned>(seed));
  std::fflush(stdout);
  if (shown_) shown_->SeedChosen(seed);
}
void UnattendedProgress::NoRendererFolder() {
  if (shown_) shown_->NoRendererFolder();
}
void UnattendedProgress::Waiting() {
  if (shown_) shown_->Waiting();
}
void UnattendedProgress::WaitOver() {
  if (shown_) shown_->WaitOver();
}
bool UnattendedProgress::WallpaperWanted(bool requested) {
  return shown_ ? shown_->WallpaperWanted(requested) : requested;
}
void UnattendedProgress::RendererNotFound() {
  if (shown_) shown_->RendererNotFound();
}
void UnattendedProgress::PictureMade(std::uint16_t seed, const QImage& picture) {
  if (shown_) shown_->PictureMade(seed, picture);
}

RunTurnInProcess::RunTurnInProcess() : taken_(!run_under_way) { run_under_way = true; }
RunTurnInProcess::~RunTurnInProcess() {
  if (taken_) run_under_way = false;
}

bool RunUnderWay() { return run_under_way; }

}  // namespace app
