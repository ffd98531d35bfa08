/*
 * Keeps one bitmap for each monitor in a folder of its own under the data folder, and fills those
 * files. MonitorTileRenders starts a render for each planned tile when constructed, and Wait
 * collects them. The files outlast the run: ShownMonitorPictures offers them again for monitors
 * that a later wallpaper leaves alone, and RememberPictureOnEveryMonitor replaces them when one
 * picture goes to all. What links these steps is the path, derived from the monitor's name alone.
 */
#include "run/monitor_wallpaper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "launch/picture_render.h"
#include "run/tile_size.h"
#include "run/trace.h"
#include "run/wallpaper_tile.h"
#include "settings/ini_file.h"
#include "settings/keys.h"
#include "system/atomic_file.h"
#include "system/exception.h"
#include "system/folders.h"
#include "system/whole_file.h"

namespace app {
namespace {

constexpr char kMonitorsFolder[] = "monitors/";

// The largest tile a monitor keeps: 4096 x 4096 at 32 bits, and headers.
constexpr std::size_t kLargestTileFile = std::size_t{4096} * 4096 * 4 + 4096;

// Writing and looking up both build the path here. A change to it would leave the pictures kept so
// far unfound.
std::string MonitorFolder(const std::string& monitor_name) {
  return platform::DataFolder() + kMonitorsFolder + monitors::MonitorWord(monitor_name) + "/";
}

// `file` becomes the picture at `picture`: a second name of it, in the same folder tree, so
// that nothing is copied; a copy where the file system has no second names.
platform::ReplaceResult KeepAs(const std::string& file, const std::string& picture) {
  // An empty result counts as success for the callers, which test its ok.
  if (platform::ReplaceWithHardLink(file, picture).ok) return {};
  const platform::WholeFile bytes = platform::ReadWholeFile(picture, kLargestTileFile);
  if (bytes.status != platform::WholeFile::Status::kRead) {
    return {false, "cannot read " + picture};
  }
  return platform::ReplaceFileAtomically(file, bytes.bytes,
                                         platform::Durability::kWhenTheSystemFlushes);
}

// Only a regular file counts; a missing path or a folder of that name gives false.
bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string MonitorTileFile(const std::string& monitor_name) {
  return MonitorFolder(monitor_name) + kTileFileName;
}

// The setting is read from the file on each call, so an edit takes effect at the next one.
MonitorTextures MonitorTexturesSetting() {
  const std::string setting = settings::TIniFile(settings::kRunSettingsFile)
                                  .ReadString(settings::kWallpaperSection, settings::kMonitorsKey,
                                              settings::kSameTextureOnEveryMonitor);
  const MonitorTexturesChoice choice = ChooseMonitorTextures(setting);
  // Lives as long as the process and holds the raw values already warned of. For "all", "every",
  // "all" there are two warnings, as the third insert finds its value present.
  static std::set<std::string> warned;
  // Once for each value: on standard error, and in the window when one is on the screen.
  if (!choice.warning.empty() && warned.insert(setting).second) {
    PrintTrace(choice.warning);
    ShowBoxAfterTheRun(choice.warning);
  }
  return choice.textures;
}

// Starts every render without waiting for any, so the tiles can be made side by side. The three
// lists grow in step, one element per tile, and Wait relies on equal indexes. If a folder or a
// copied preview fails, this throws, and the renders started so far are destroyed with the
// members.
MonitorTileRenders::MonitorTileRenders(const std::vector<MonitorTile>& tiles,
                                       const std::string& renderer_program,
                                       std::uint16_t preview_seed, const std::string& preview) {
  for (const MonitorTile& tile : tiles) {
    const std::string folder = MonitorFolder(tile.monitor.name);
    if (!platform::MakeFolders(folder)) {
      throw platform::Exception("Cannot make the folder " + folder + ": " + std::strerror(errno));
    }
    monitors_.push_back(tile.monitor.name);
    files_.push_back(folder + kTileFileName);
    // Seed and side must both match: the same texture at another size still has to be rendered. An
    // empty preview path means there is none to reuse.
    if (!preview.empty() && tile.seed == preview_seed && tile.side == kPreviewSide) {
      // The preview is this tile: nothing to render.
      const platform::ReplaceResult copied = KeepAs(files_.back(), preview);
      if (!copied.ok) {
        throw platform::Exception("Cannot write the picture " + files_.back() + ": " +
                                  copied.reason);
      }
      // The null holds this tile's place, and Wait takes it to mean that the file is already
      // there.
      renders_.push_back(nullptr);
      continue;
    }
    // Each render has a recipe folder of its own, so tiles with different seeds do not overwrite
    // one another's recipe.
    auto recipe = std::make_unique<launch::RecipeFolder>(tile.seed, renderer_program);
    launch::PictureRequest request;
    request.program = recipe->Program();
    request.width = tile.side;
    request.height = tile.side;
    request.format = launch::PictureFormat::kBmp;
    request.destination = folder + kTileFileName;
    auto render = std::make_unique<launch::PictureRender>(request);
    // The render takes over the recipe before it starts, because the local pointer ends with this
    // loop step while the renderer may still be reading the folder.
    render->KeepRecipe(std::move(recipe));
    render->Start();
    renders_.push_back(std::move(render));
  }
}

// Defined here, where picture_render.h is included: deleting through unique_ptr needs the complete
// type.
MonitorTileRenders::~MonitorTileRenders() = default;

// Returns the pictures in the order of the tiles, whichever render ends first. It is all or
// nothing: the first failure sets failure_ and returns an empty list, dropping the tiles already
// collected. The true in each entry marks a picture made by this run.
std::vector<platform::MonitorPicture> MonitorTileRenders::Wait() {
  std::vector<platform::MonitorPicture> pictures;
  for (std::size_t i = 0; i < renders_.size(); ++i) {
    if (!renders_[i]) {
      pictures.push_back({monitors_[i], files_[i], true});
      continue;
    }
    launch::PictureRender& render = *renders_[i];
    if (!render.Wait()) {
      failure_ = "the program ended before the monitors' tiles were rendered";
      return {};
    }
    if (!render.Succeeded()) {
      failure_ = "the tile of monitor " + monitors_[i] + " was not rendered: " + render.Reason();
      return {};
    }
    pictures.push_back({monitors_[i], render.Request().destination, true});
  }
  return pictures;
}

// `except` names the monitors to leave out. A monitor with no kept file is left out too, and the
// false marks a picture that was there before.
std::vector<platform::MonitorPicture> ShownMonitorPictures(
    const std::vector<platform::Monitor>& monitors, const std::vector<std::string>& except) {
  std::vector<platform::MonitorPicture> shown;
  for (const platform::Monitor& monitor : monitors) {
    if (std::find(except.begin(), except.end(), monitor.name) != except.end()) continue;
    const std::string file = MonitorTileFile(monitor.name);
    if (Exists(file)) shown.push_back({monitor.name, file, false});
  }
  return shown;
}

void RememberPictureOnEveryMonitor(const std::vector<platform::Monitor>& monitors,
                                   const std::string& picture) {
  // With fewer than two monitors there is no other monitor whose picture would have to be kept.
  if (monitors.size() < 2) return;
  for (const platform::Monitor& monitor : monitors) {
    const std::string file = MonitorTileFile(monitor.name);
    // A monitor whose file cannot be made would keep an older picture in a later wallpaper
    // on another monitor: its file goes, and it then shows the picture for all.
    const bool kept =
        platform::MakeFolders(MonitorFolder(monitor.name)) && KeepAs(file, picture).ok;
    // The result is ignored, since there may be no older file to remove.
    if (!kept) ::unlink(file.c_str());
  }
}

}  // namespace app
