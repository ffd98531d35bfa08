#include "run/run_locks.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <map>
#include <thread>

#include "toolkit/application.h"

namespace app {
namespace {

// How often a waiting run tries again; the lock gives no signal when it is let go.
constexpr int kRetryMs = 50;

std::chrono::milliseconds time_limit{60000};

std::string LimitText() {
  const long long ms = time_limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " ms";
}

// Sleeps until the next try while the application's events are dispatched. False when the
// application is asked to end.
bool DispatchUntilNextTry() {
  platform::TApplication* application = platform::TApplication::Instance();
  if (application == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    return true;
  }
  if (application->Terminated()) return false;
  QEventLoop loop;
  QTimer::singleShot(kRetryMs, &loop, &QEventLoop::quit);
  QObject::connect(application, &platform::TApplication::terminating, &loop, &QEventLoop::quit);
  // -1: the application's loops are being left, and a loop started now ends at once.
  if (loop.exec() == -1) return false;
  return !application->Terminated();
}

}  // namespace

bool RunLocks::Take(const std::vector<std::string>& folders, const std::function<void()>& waiting) {
  held_.clear();
  // By lock file, so that two spellings of one folder take one lock, in one order.
  std::map<std::string, std::string> folder_of_file;
  for (const std::string& folder : folders) {
    folder_of_file.emplace(platform::FolderLockFile(folder), folder);
  }
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  bool told = false;
  for (const auto& [file, folder] : folder_of_file) {
    platform::FileLock lock;
    for (;;) {
      const platform::FileLock::Outcome outcome = lock.TryTake(file);
      if (outcome == platform::FileLock::Outcome::kTaken) break;
      if (outcome == platform::FileLock::Outcome::kFailed) {
        held_.clear();
        throw ERunLockError("Cannot lock the folder " + folder + ": " + lock.Failure());
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        held_.clear();
        throw ERunLockError("Another run has been using the folder " + folder + " for " +
                            LimitText() + "; try again when it has ended");
      }
      if (!told) {
        told = true;
        if (waiting) waiting();
      }
      if (!DispatchUntilNextTry()) {
        held_.clear();
        return false;
      }
    }
    held_.push_back(std::move(lock));
  }
  return true;
}

std::chrono::milliseconds RunLockTimeLimit() { return time_limit; }

void SetRunLockTimeLimit(std::chrono::milliseconds limit) { time_limit = limit; }

}  // namespace app
