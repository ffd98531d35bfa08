/*
 * Sets an already rendered texture as the wallpaper, on all monitors or one. Start takes the
 * in-process turn, then the folder lock, writes the picture where it is for all, and begins
 * whatever larger or per-monitor tiles are needed. Finish, called directly, from a timer or by the
 * render's signal, sets and records the wallpaper, lets both turns go and emits finished(). A
 * failure in Start releases the turns and is thrown on, without the signal.
 */
#include "run/texture_wallpaper.h"

#include <QBuffer>
#include <QByteArray>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include "launch/picture_render.h"
#include "launch/renderer_command.h"
#include "monitors/monitor.h"
#include "run/monitor_plan.h"
#include "run/monitor_wallpaper.h"
#include "run/tile_size.h"
#include "run/wallpaper_tile.h"
#include "system/atomic_file.h"
#include "system/exception.h"
#include "system/folders.h"
#include "toolkit/application.h"

namespace app {

TextureWallpaper::TextureWallpaper(Texture texture, RunProgress& progress, QObject* parent)
    : QObject(parent), texture_(std::move(texture)), progress_(progress) {
  // The tile is not waited for when the program ends.
  connect(platform::TApplication::Instance(), &platform::TApplication::terminating, this, [this] {
    if (tile_) tile_->Cancel();
  });
}

TextureWallpaper::~TextureWallpaper() = default;

bool TextureWallpaper::Start(std::optional<int> tile_side,
                             std::optional<std::vector<platform::Monitor>> monitors,
                             Target target) {
  // Held in a local until it is known to be taken, so that a refused Start leaves the members of
  // the one under way untouched.
  auto in_process = std::make_unique<RunTurnInProcess>();
  if (!in_process->Taken()) return false;
  in_process_ = std::move(in_process);
  monitors_ = monitors::InDesktopOrder(monitors ? *monitors : ScreenMonitors());
  target_ = target;
  try {
    if (!platform::MakeFolders(WallpaperFolder())) {
      throw platform::Exception("Cannot make the folder " + WallpaperFolder() + ": " +
                                std::strerror(errno));
    }
    // A run in another process may be writing the wallpaper's files: wait for its end.
    turn_ = std::make_unique<WallpaperTurn>();
    if (!turn_->Take({WallpaperFolder()}, progress_)) {
      // finished() is emitted here before Start returns, so a caller has to connect to it before
      // calling Start.
      cancelled_ = true;
      Release();
      emit finished();
      return true;
    }
    // The texture's own picture, without rendering it again: the picture for all, unless
    // it goes to one monitor alone.
    const std::string picture = WallpaperFile();
    if (target.monitors != Target::Monitors::kOneMonitor) {
      // Encoded in memory first: when the encoder fails, the wallpaper file still holds its
      // earlier picture.
      QByteArray bitmap;
      QBuffer buffer(&bitmap);
      if (!buffer.open(QIODevice::WriteOnly) || !texture_.picture.save(&buffer, "BMP")) {
        throw platform::Exception("Cannot write the picture " + picture +
                                  ": the bitmap encoder failed");
      }
      const platform::ReplaceResult written = platform::ReplaceFileAtomically(
          picture, std::string_view(bitmap.constData(), static_cast<std::size_t>(bitmap.size())),
          platform::Durability::kWhenTheSystemFlushes, platform::Links::kReplaceLink);
      if (!written.ok) {
        throw platform::Exception("Cannot write the picture " + picture + ": " + written.reason);
      }
    }
    if (target.monitors == Target::Monitors::kOneMonitor) {
      // Only that monitor's tile is made; the picture for all stays as it is.
      const auto on = std::find_if(
          monitors_->begin(), monitors_->end(),
          [&target](const platform::Monitor& monitor) { return monitor.name == target.monitor; });
      if (on == monitors_->end()) {
        throw platform::Exception("There is no monitor " + target.monitor + " any more");
      }
      // Only this monitor's ratio counts: with an automatic setting, a ratio of 1.5 gives 256 *
      // 1.5 = 384, whatever the other screens have.
      const int side =
          tile_side ? *tile_side : ChooseTileSide(TileSizeSetting(), {on->device_pixel_ratio}).side;
      plan_ = {MonitorTile{*on, texture_.seed, side}};
      // Read from the other monitors' files, so that setting this one does not change what they
      // show.
      kept_ = ShownMonitorPictures(*monitors_, {target.monitor});
    } else {
      const std::vector<std::uint16_t> seeds = SeedsForMonitors(
          texture_.seed,
          target.monitors == Target::Monitors::kAllMonitors ? MonitorTextures::kSame
                                                            : MonitorTexturesSetting(),
          monitors_->size());
      plan_ = PlanMonitorTiles(*monitors_, seeds, TileSizeSetting(), tile_side);
    }
    if (!plan_.empty()) {
      // For one monitor no preview is handed over, because the picture file was not written above
      // and may show another texture.
      monitor_tiles_ = std::make_unique<MonitorTileRenders>(
          plan_, texture_.renderer_folder + launch::kRendererProgramName, texture_.seed,
          target.monitors == Target::Monitors::kOneMonitor ? "" : picture);
      // Finished from the message loop, as a tile's render is.
      QTimer::singleShot(0, this, &TextureWallpaper::Finish);
      return true;
    }
    const int side = tile_side ? *tile_side : WallpaperTileSide(*monitors_);
    // The picture already written is 256 pixels wide, so a side of 256 goes straight to Finish
    // while 384 needs a render.
    if (side > kPreviewSide) {
      auto recipe = std::make_unique<launch::RecipeFolder>(
          texture_.seed, texture_.renderer_folder + launch::kRendererProgramName);
      // Taken before the move below, which leaves recipe empty. The render then owns the recipe
      // folder that its program reads.
      const std::string program = recipe->Program();
      tile_ = StartTileRender(program, side);
      tile_->KeepRecipe(std::move(recipe));
      connect(tile_.get(), &launch::PictureRender::finished, this, &TextureWallpaper::Finish);
      return true;
    }
  } catch (...) {
    Release();
    throw;
  }
  // Without a tile to wait for, finished() is emitted inside Start.
  Finish();
  return true;
}

void TextureWallpaper::Finish() {
  if (monitor_tiles_) {
    // When the application is ending, nothing is set and Result() stays empty, but finished() is
    // still emitted.
    if (!platform::TApplication::Instance()->Terminated()) {
      result_ = turn_->SetOnMonitorsAndRecord(plan_, *monitor_tiles_, *monitors_, kept_,
                                              WallpaperTurn::Record::kOnlyTheWallpaper);
    }
    // The renders go before the folder lock does, so that none is left when another run may take
    // the folder.
    monitor_tiles_.reset();
    Release();
    emit finished();
    return;
  }
  const std::string picture = WallpaperPicture(tile_.get(), WallpaperFile());
  // The render is let go from the event loop: this may run inside its own signal.
  if (tile_) tile_.release()->deleteLater();
  if (!platform::TApplication::Instance()->Terminated()) {
    result_ = turn_->SetAndRecord(texture_.seed, picture, monitors_,
                                  WallpaperTurn::Record::kOnlyTheWallpaper);
  }
  Release();
  emit finished();
}

// Lets the turns go in the reverse of the order they were taken. Finish calls this before it emits
// finished(), so that a slot may start the next run at once.
void TextureWallpaper::Release() {
  turn_.reset();
  in_process_.reset();
}

}  // namespace app
