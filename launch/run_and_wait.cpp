#include "launch/run_and_wait.h"

#include "toolkit/application.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <memory>

namespace launch {
namespace {

// Watches one of the program's handles while it is open.
class Watch {
 public:
  explicit Watch(int handle) : handle_(handle) {
    if (handle >= 0) notifier_ = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
  }
  // Lets the loop end when the handle turns readable.
  void EndOnActivity(QEventLoop& loop) {
    if (notifier_) {
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
  }
  // Stops watching once the handle is no longer the one watched (a stream at its end).
  void Follow(int handle) {
    if (handle != handle_) notifier_.reset();
  }

 private:
  int handle_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

bool RendererRun::RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                             const platform::StartOptions& options) {
  how_ended_ = WaitEnd::kNotStarted;
  start_result_ = process_.Start(program, arguments, options);
  if (start_result_ != platform::StartResult::kStarted) return false;

  platform::TApplication* application = platform::TApplication::Instance();
  if (application == nullptr) {
    // No windows to keep alive: wait for the program alone.
    process_.WaitForEnd(-1);
    how_ended_ = WaitEnd::kProgramEnded;
    return true;
  }

  // What wakes the sleeping loop besides the application's own events.
  Watch end(process_.EndHandle());
  Watch output(process_.CapturedOutputHandle());
  Watch error(process_.CapturedErrorHandle());

  // The waiting events are dispatched once even if the program has already ended.
  application->ProcessMessages();
  for (;;) {
    process_.ReadCaptured();
    // Before the event loop runs again, so that no closed handle is watched.
    output.Follow(process_.CapturedOutputHandle());
    error.Follow(process_.CapturedErrorHandle());
    if (application->Terminated()) {
      how_ended_ = WaitEnd::kTerminating;
      return true;
    }
    if (!process_.StillRunning()) {
      how_ended_ = WaitEnd::kProgramEnded;
      return true;
    }
    // Dispatches events as they come and sleeps in between, until the program ends or
    // the application is asked to end. Handlers that fail are reported by the
    // application's error box and do not end the wait. Ending the application leaves
    // every running loop, this one too, and makes new ones end at once.
    QEventLoop loop;
    QObject::connect(application, &platform::TApplication::terminating, &loop, &QEventLoop::quit);
    end.EndOnActivity(loop);
    output.EndOnActivity(loop);
    error.EndOnActivity(loop);
    if (loop.exec() == -1) {
      // The application's loops are being left: a loop started now ends at once.
      how_ended_ = WaitEnd::kTerminating;
      return true;
    }
  }
}

bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                std::uint16_t show) {
  RendererRun run;
  return run.RunAndWait(program, arguments, show);
}

}  // namespace launch
