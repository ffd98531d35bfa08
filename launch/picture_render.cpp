#include "launch/picture_render.h"

#include <unistd.h>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launch/default_renderer.h"
#include "launch/renderer_command.h"
#include "launch/renderer_messages.h"
#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "system/exception.h"
#include "system/folders.h"
#include "toolkit/application.h"

namespace launch {
namespace {

// How often the end is looked at when the system gives no handle that signals it.
constexpr int kFallbackCheckMs = 50;
// How long a cancelled renderer is given to end before its output is removed, so that it
// cannot put a file in place after the removal.
constexpr int kEndAfterCancelMs = 2000;

std::string SystemReason(int error_number) { return std::strerror(error_number); }

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return path;
  return std::string(buffer.data()) + "/" + path;
}

}  // namespace

RecipeFolder::RecipeFolder(std::uint16_t seed, const std::string& renderer_program)
    : renderer_(renderer_program) {
  const std::string data = platform::DataFolder();
  if (!platform::MakeFolders(data)) {
    throw platform::Exception("Cannot make the folder " + data + ": " + SystemReason(errno));
  }
  std::string pattern = data + ".recipe-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw platform::Exception("Cannot make a folder for the recipe in " + data + ": " +
                              SystemReason(errno));
  }
  folder_ = pattern + "/";
  try {
    // The recipe depends on the seed alone; the state of a run that may be under way is
    // left as it was.
    const std::uint32_t state = recipe::GeneratorState;
    recipe::GeneratorState = seed;
    try {
      recipe::WriteRecipe(folder_, seed);
    } catch (...) {
      recipe::GeneratorState = state;
      throw;
    }
    recipe::GeneratorState = state;
    if (::symlink(Absolute(renderer_program).c_str(), Program().c_str()) != 0) {
      throw platform::Exception("Cannot link the renderer into " + folder_ + ": " +
                                SystemReason(errno));
    }
  } catch (...) {
    Remove();
    throw;
  }
}

RecipeFolder::~RecipeFolder() { Remove(); }

void RecipeFolder::Remove() {
  if (folder_.empty()) return;
  ::unlink(Program().c_str());
  ::unlink((folder_ + recipe::kRecipeFileName).c_str());
  ::rmdir(folder_.c_str());
  folder_.clear();
}

std::string RecipeFolder::Program() const { return folder_ + launch::kRendererProgramName; }

PictureRender::PictureRender(PictureRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
  end_check_.setInterval(kFallbackCheckMs);
  connect(&end_check_, &QTimer::timeout, this, [this] {
    if (!process_.StillRunning()) Conclude();
  });
}

PictureRender::~PictureRender() {
  if (!done_) StopRenderer();
}

void PictureRender::Start() {
  if (started_) return;
  started_ = true;

  // The renderer writes the new picture beside the destination, where it is checked and
  // then put in place in one step. A link is treated as the request says; what is no
  // regular file (a folder, a device, a FIFO) is never replaced.
  const platform::ReplaceResult begun = pending_.Begin(request_.destination, request_.links);
  if (!begun.ok) {
    Fail(begun.reason);
    return;
  }
  part_ = pending_.NewFile();

  const RendererCommand command = BuildRendererCommand(
      request_.program, {part_, request_.format, request_.width, request_.height});
  // What the renderer says on its error output is kept for the reason of a failure.
  platform::StartOptions options = platform::OptionsForShow(platform::SW_HIDE);
  options.error = platform::OutputTo::kCapture;
  const platform::StartResult started = process_.Start(command.program, command.arguments, options);
  if (started != platform::StartResult::kStarted) {
    // The renderer as the user named it, not the link to it in the recipe's folder.
    Fail("the renderer " + (recipe_ ? recipe_->Renderer() : request_.program) +
         " cannot be started");
    return;
  }
  if (process_.CapturedErrorHandle() >= 0) {
    error_notifier_ =
        std::make_unique<QSocketNotifier>(process_.CapturedErrorHandle(), QSocketNotifier::Read);
    connect(error_notifier_.get(), &QSocketNotifier::activated, this, [this] {
      process_.ReadCaptured();
      if (process_.CapturedErrorHandle() < 0) error_notifier_->setEnabled(false);
    });
  }
  if (process_.EndHandle() >= 0) {
    end_notifier_ = std::make_unique<QSocketNotifier>(process_.EndHandle(), QSocketNotifier::Read);
    connect(end_notifier_.get(), &QSocketNotifier::activated, this, [this] {
      if (!process_.StillRunning()) Conclude();
    });
  } else {
    end_check_.start();
  }
}

void PictureRender::Cancel() {
  if (done_) return;
  StopRenderer();
  cancelled_ = true;
  Fail("cancelled");
}

bool PictureRender::Wait() {
  platform::TApplication* application = platform::TApplication::Instance();
  while (!done_) {
    if (application->Terminated()) return false;
    QEventLoop loop;
    connect(this, &PictureRender::finished, &loop, &QEventLoop::quit);
    connect(application, &platform::TApplication::terminating, &loop, &QEventLoop::quit);
    if (loop.exec() == -1) return done_;
  }
  return true;
}

void PictureRender::StopRenderer() {
  end_notifier_.reset();
  error_notifier_.reset();
  end_check_.stop();
  if (process_.StillRunning()) {
    process_.AskToEnd();
    process_.WaitForEnd(kEndAfterCancelMs);
  }
  pending_.Abandon();
  part_.clear();
  recipe_.reset();
}

std::string PictureRender::CheckPart() {
  QImageReader reader(QFile::decodeName(part_.c_str()),
                      request_.format == PictureFormat::kPng ? "png" : "bmp");
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) {
    return std::string("the renderer wrote no ") + FormatName(request_.format) + " picture";
  }
  const QSize size = reader.size();
  if (size != QSize(request_.width, request_.height)) {
    // A renderer of the user's own may know no other size than the preview's.
    other_size_ = true;
    return "the renderer wrote a picture of " + std::to_string(size.width()) + " x " +
           std::to_string(size.height()) + " pixels in place of " + std::to_string(request_.width) +
           " x " + std::to_string(request_.height);
  }
  return "";
}

void PictureRender::Conclude() {
  if (done_) return;
  end_notifier_.reset();
  end_check_.stop();
  recipe_.reset();
  process_.ReadCaptured();
  error_notifier_.reset();
  const platform::ProcessEnd& end = process_.End();
  if (end.known && !(end.exit_code && *end.exit_code == 0)) {
    const std::string said = RendererReason(process_.CapturedError());
    StopRenderer();
    Fail("the renderer ended with " + end.Text() + (said.empty() ? "" : ": " + said));
    return;
  }
  const std::string wrong = CheckPart();
  if (!wrong.empty()) {
    StopRenderer();
    Fail(wrong);
    return;
  }
  const platform::ReplaceResult put = pending_.Commit();
  if (!put.ok) {
    StopRenderer();
    Fail(put.reason);
    return;
  }
  part_.clear();
  done_ = true;
  FinishSoon();
}

void PictureRender::Fail(const std::string& reason) {
  if (done_) return;
  reason_ = reason.empty() ? "failed" : reason;
  done_ = true;
  // Nothing of a failed render stays beside the destination, also when the renderer never
  // started.
  pending_.Abandon();
  part_.clear();
  recipe_.reset();
  FinishSoon();
}

void PictureRender::FinishSoon() {
  // From the event loop, so that a receiver may let the render go at once.
  QMetaObject::invokeMethod(this, &PictureRender::finished, Qt::QueuedConnection);
}

}  // namespace launch
