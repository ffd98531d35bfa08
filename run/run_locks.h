#pragma once

// One generation run at a time for each folder that a run writes to, across every process
// of the user: a run holds a lock on each from writing the recipe to setting the wallpaper,
// and a run that finds one held waits for it with the window still working.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "system/exception.h"
#include "system/file_lock.h"

namespace app {

// A folder stayed locked by another run for the whole time limit, or its lock file cannot
// be used.
class ERunLockError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const override { return "ERunLockError"; }
};

class RunLocks {
 public:
  // Takes the lock of each folder, in one order for every run so that two runs never
  // wait for each other. When another run holds one, calls `waiting` once and then
  // dispatches the application's events between tries. True once every lock is held;
  // false when the application is asked to end during the wait (nothing is held then).
  // Raises ERunLockError when the time limit passes or a lock file cannot be used.
  bool Take(const std::vector<std::string>& folders, const std::function<void()>& waiting);

 private:
  std::vector<platform::FileLock> held_;
};

// How long a run waits for another run's folders; 60 seconds unless changed (tests
// shorten it).
std::chrono::milliseconds RunLockTimeLimit();
void SetRunLockTimeLimit(std::chrono::milliseconds limit);

}  // namespace app
