#pragma once

// An exclusive lock that every process of the user sees: a lock taken with flock on a lock
// file. The system lets go of it when the holder closes it or ends, however it ends, so a
// run that crashes never leaves a folder locked. Programs started while it is held do not
// inherit it.
#include <chrono>
#include <string>

namespace platform {

class FileLock {
 public:
  enum class Outcome {
    kTaken,   // this object holds the lock now
    kBusy,    // another holder has it
    kFailed,  // the lock file cannot be made or opened; Failure() says why
  };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Tries once, without waiting, to take the lock on `lock_file`, which is made when
  // missing. A lock already held by this object is let go first.
  Outcome TryTake(const std::string& lock_file);
  // Tries until the lock is taken or `limit` has passed (then kBusy). For holders that
  // keep it briefly; a wait that must keep windows working tries with TryTake instead.
  Outcome Take(const std::string& lock_file, std::chrono::milliseconds limit);
  void Release() noexcept;
  bool Held() const { return descriptor_ >= 0; }
  // Why the last TryTake failed: "cannot open <file>: <reason>".
  const std::string& Failure() const { return failure_; }

 private:
  int descriptor_ = -1;
  std::string failure_;
};

// The lock file that stands for a folder. Paths that name the same folder (through a link,
// with or without the final separator) give the same file. It lies in the data folder's
// "locks/", made on demand, so that runs with and without a session's runtime folder take
// turns; only where that folder cannot be made, in the runtime folder ($XDG_RUNTIME_DIR).
std::string FolderLockFile(const std::string& folder);

}  // namespace platform
