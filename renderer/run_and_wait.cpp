#include "renderer/run_and_wait.h"

#include "toolkit/application.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace renderer {
namespace {

// How often the wait looks at the program when the system gives no handle that signals
// its end.
constexpr int kFallbackCheckMs = 50;

}  // namespace

bool RendererRun::RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                             std::uint16_t show) {
  how_ended_ = WaitEnd::kNotStarted;
  start_result_ = process_.Start(program, arguments, show);
  if (start_result_ != platform::StartResult::kStarted) return false;

  platform::TApplication* application = platform::TApplication::Instance();
  if (application == nullptr) {
    // No windows to keep alive: wait for the program alone.
    process_.WaitForEnd(-1);
    how_ended_ = WaitEnd::kProgramEnded;
    return true;
  }

  // What wakes the sleeping loop besides the application's own events.
  std::unique_ptr<QSocketNotifier> end_notifier;
  std::unique_ptr<QTimer> end_check;
  if (process_.EndHandle() >= 0) {
    end_notifier = std::make_unique<QSocketNotifier>(process_.EndHandle(), QSocketNotifier::Read);
  } else {
    end_check = std::make_unique<QTimer>();
    end_check->start(kFallbackCheckMs);
  }

  // The waiting events are dispatched once even if the program has already ended.
  application->ProcessMessages();
  for (;;) {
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
    if (end_notifier) {
      QObject::connect(end_notifier.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    } else {
      QObject::connect(end_check.get(), &QTimer::timeout, &loop, &QEventLoop::quit);
    }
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

}  // namespace renderer
