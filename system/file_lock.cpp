#include "system/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "system/folders.h"

namespace platform {
namespace {

// The folder's path with links, "." and ".." resolved. Of a folder that does not exist
// yet, the part that exists is resolved and the rest kept as it stands.
std::string Resolved(const std::string& folder) {
  std::string head = folder;
  while (head.size() > 1 && head.back() == kPathSeparator) head.pop_back();
  std::string tail;
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(head.c_str(), resolved) != nullptr) return resolved + tail;
    const std::size_t cut = head.find_last_of(kPathSeparator);
    if (cut == std::string::npos || cut == 0) return folder;
    tail = head.substr(cut) + tail;
    head.erase(cut);
  }
}

// FNV-1a: short, stable file names for paths of any length and any bytes.
std::string HashText(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string digits(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return digits;
}

bool IsFolder(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), failure_(std::move(other.failure_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    descriptor_ = std::exchange(other.descriptor_, -1);
    failure_ = std::move(other.failure_);
  }
  return *this;
}

FileLock::Outcome FileLock::TryTake(const std::string& lock_file) {
  Release();
  failure_.clear();
  // Close-on-exec: a renderer or a swaybg that outlives the run must not keep it locked.
  const int descriptor = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    const int error = errno;
    // A folder that is missing says less than why it could not be made.
    const std::string folder = lock_file.substr(0, lock_file.find_last_of(kPathSeparator) + 1);
    if (error == ENOENT && !folder.empty() && !MakeFolders(folder)) {
      failure_ = "cannot make the folder " + folder + ": " + std::strerror(errno);
    } else {
      failure_ = "cannot open " + lock_file + ": " + std::strerror(error);
    }
    return Outcome::kFailed;
  }
  int result;
  while ((result = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) return Outcome::kBusy;
    failure_ = "cannot lock " + lock_file + ": " + std::strerror(error);
    return Outcome::kFailed;
  }
  descriptor_ = descriptor;
  return Outcome::kTaken;
}

FileLock::Outcome FileLock::Take(const std::string& lock_file, std::chrono::milliseconds limit) {
  // The lock gives no sign when it is let go: it is tried again at short intervals.
  constexpr auto kRetry = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const Outcome outcome = TryTake(lock_file);
    if (outcome != Outcome::kBusy || std::chrono::steady_clock::now() >= deadline) return outcome;
    std::this_thread::sleep_for(kRetry);
  }
}

void FileLock::Release() noexcept {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

std::string FolderLockFile(const std::string& folder) {
  const std::string name = "rndqvr-" + HashText(Resolved(folder)) + ".lock";
  // Always the data folder's, whatever the environment: a run from a login session and
  // one from cron or a timer, which has no runtime folder, must find the same file.
  const std::string locks = DataFolder() + "locks" + kPathSeparator;
  if (MakeFolders(locks)) return locks + name;
  // Where the data folder cannot hold it (a read-only home), every run of the session
  // meets the same obstacle and turns to the session's runtime folder.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsFolder(runtime)) {
    std::string path = runtime;
    if (path.back() != kPathSeparator) path += kPathSeparator;
    return path + name;
  }
  return locks + name;  // opening it names the cause
}

}  // namespace platform
