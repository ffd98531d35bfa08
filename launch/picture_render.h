#pragma once

// Pictures rendered from a recipe at a size of their own, beside the generation run's
// 256 x 256 preview: the wallpaper's tile and the pictures that the user saves. The
// renderer runs as a program of its own while the windows stay responsive, and a picture
// reaches its file whole or not at all.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

#include "launch/renderer_command.h"
#include "system/atomic_file.h"
#include "system/process.h"

class QSocketNotifier;

namespace launch {

// A private folder that holds the recipe of one seed and, as `qvr`, a link to a renderer
// program, so that the renderer finds that recipe beside itself, as it finds the run's.
// It lies in the data folder and is removed with what it holds when the object goes.
class RecipeFolder {
 public:
  // Raises platform::Exception naming the folder when it cannot be made or filled.
  RecipeFolder(std::uint16_t seed, const std::string& renderer_program);
  ~RecipeFolder();
  RecipeFolder(const RecipeFolder&) = delete;
  RecipeFolder& operator=(const RecipeFolder&) = delete;

  // The link to the renderer, to be started in place of the renderer itself.
  std::string Program() const;
  // The renderer that the link leads to, for messages.
  const std::string& Renderer() const { return renderer_; }

 private:
  void Remove();

  std::string folder_;
  std::string renderer_;
};

// What to render: `program` is started as
//   program random.tex PART /bmp|/png /q /size WxH
// with the recipe random.tex in the program's folder. PART is a fresh hidden file beside
// `destination`, renamed over it once it holds a picture of the format and size asked for.
struct PictureRequest {
  std::string program;
  int width = 256;
  int height = 256;
  PictureFormat format = PictureFormat::kBmp;
  std::string destination;
  // A link at the destination: written through for a file the user names, replaced for
  // one that is made again at will (the tile).
  platform::Links links = platform::Links::kFollow;
};

// One render of a picture. finished() comes from the event loop once it is done: the
// picture is in place, or it failed and the destination is as it was, with nothing of the
// render left beside it.
class PictureRender : public QObject {
  Q_OBJECT

 public:
  explicit PictureRender(PictureRequest request, QObject* parent = nullptr);
  // A render still under way is cancelled.
  ~PictureRender() override;

  // Keeps the recipe's folder until the renderer has ended.
  void KeepRecipe(std::unique_ptr<RecipeFolder> recipe) { recipe_ = std::move(recipe); }

  // Starts the renderer; call once.
  void Start();
  // Asks the renderer to end and removes what it wrote; the render fails as cancelled.
  void Cancel();
  // Dispatches the application's events until the render is done or the application is
  // asked to end. True when it is done.
  bool Wait();

  bool Done() const { return done_; }
  bool Succeeded() const { return done_ && reason_.empty(); }
  bool Cancelled() const { return cancelled_; }
  // Why the render failed, in words: "the renderer ended with exit code 1: qvr: ...".
  const std::string& Reason() const { return reason_; }
  // Whether it failed because the renderer wrote a picture of another size, as one that
  // knows no size but its own does.
  bool OtherSize() const { return other_size_; }
  const PictureRequest& Request() const { return request_; }

 signals:
  void finished();

 private:
  void Conclude();
  void Fail(const std::string& reason);
  void FinishSoon();
  void StopRenderer();
  std::string CheckPart();

  PictureRequest request_;
  platform::PendingReplacement pending_;
  std::string part_;  // the new picture, which the renderer writes
  std::unique_ptr<RecipeFolder> recipe_;
  platform::ChildProcess process_;
  std::unique_ptr<QSocketNotifier> end_notifier_;
  std::unique_ptr<QSocketNotifier> error_notifier_;
  QTimer end_check_;
  bool started_ = false;
  bool done_ = false;
  bool cancelled_ = false;
  bool other_size_ = false;
  std::string reason_;
};

}  // namespace launch
