#include "run/texture_wallpaper.h"

#include <QBuffer>
#include <QByteArray>

#include <cerrno>
#include <cstring>

#include "launch/picture_render.h"
#include "launch/renderer_command.h"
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
                             std::optional<std::vector<platform::Monitor>> monitors) {
  auto in_process = std::make_unique<RunTurnInProcess>();
  if (!in_process->Taken()) return false;
  in_process_ = std::move(in_process);
  monitors_ = std::move(monitors);
  try {
    if (!platform::MakeFolders(WallpaperFolder())) {
      throw platform::Exception("Cannot make the folder " + WallpaperFolder() + ": " +
                                std::strerror(errno));
    }
    // A run in another process may be writing the wallpaper's files: wait for its end.
    turn_ = std::make_unique<WallpaperTurn>();
    if (!turn_->Take({WallpaperFolder()}, progress_)) {
      cancelled_ = true;
      Release();
      emit finished();
      return true;
    }
    // The texture's own picture, without rendering it again.
    const std::string picture = WallpaperFile();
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
    const int side = tile_side ? *tile_side : WallpaperTileSide();
    if (side > kPreviewSide) {
      auto recipe = std::make_unique<launch::RecipeFolder>(
          texture_.seed, texture_.renderer_folder + launch::kRendererProgramName);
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
  Finish();
  return true;
}

void TextureWallpaper::Finish() {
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

void TextureWallpaper::Release() {
  turn_.reset();
  in_process_.reset();
}

}  // namespace app
