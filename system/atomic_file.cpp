#include "system/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "system/ascii.h"
#include "system/own_file.h"

namespace platform {
namespace {

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kRandomLetters = 6;
// The settings store's earlier writer named its temporaries with up to nine digits; those
// it left are recognised too.
constexpr std::size_t kMostEarlierDigits = 9;
// Room for the dots, the letters and the ending within the system's longest file name.
constexpr std::size_t kLongestStemName = NAME_MAX - 2 - kMostEarlierDigits - kTemporaryEnd.size();
constexpr int kNameAttempts = 100;
// A temporary link lives for the moment between its making and its rename; one this many
// seconds old was left by a writer that ended in between.
constexpr std::time_t kLeftoverLinkAge = 10;

std::atomic<ReplaceStageHook> stage_hook{nullptr};

void ReachStage(ReplaceStage stage, const std::string& temporary) {
  if (const ReplaceStageHook hook = stage_hook.load()) hook(stage, temporary);
}

ReplaceResult Refused(std::string reason) { return {false, std::move(reason), 0}; }
ReplaceResult SystemError(int error_number) {
  return {false, std::strerror(error_number), error_number};
}

// The one temporary that the termination signals remove, in static storage so that the
// signal handler may read it: its name, and how far it is. A signal that comes while the
// temporary is being made waits for the outcome, so that it neither misses the new file nor
// removes one of that name that another writer made.
enum LiveState : int { kFree, kNaming, kMaking, kMakingSignalled, kLive };
char live_temporary[PATH_MAX];
std::atomic<int> live_state{kFree};
std::atomic<int> pending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Ends the program by the signal, as its default action does.
void EndBySignal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  // Inside the handler the signal is blocked and ends the program once the handler returns.
  ::raise(signal_number);
}

void RemoveLiveTemporaryAndEnd(int signal_number) {
  pending_signal.store(signal_number);
  int state = kMaking;
  if (live_state.compare_exchange_strong(state, kMakingSignalled)) return;
  if (state == kLive) ::unlink(live_temporary);
  EndBySignal(signal_number);
}

// Makes a temporary known to the signal handler from just before it is made for as long as
// it lives. A second replacement at the same time in the same process is not made known;
// the next write of its target removes what it leaves.
class LiveTemporary {
 public:
  LiveTemporary() = default;
  ~LiveTemporary() { Forget(); }
  LiveTemporary(const LiveTemporary&) = delete;
  LiveTemporary& operator=(const LiveTemporary&) = delete;

  // Just before the temporary of that name is made.
  void Watch(const std::string& name) {
    Forget();
    int expected = kFree;
    if (name.size() >= sizeof live_temporary ||
        !live_state.compare_exchange_strong(expected, kNaming)) {
      return;
    }
    std::memcpy(live_temporary, name.c_str(), name.size() + 1);
    live_state.store(kMaking);
    owner_ = true;
  }

  // After the attempt to make the temporary: ends the program now if a signal came meanwhile.
  void Made(bool made) {
    if (!owner_) return;
    int expected = kMaking;
    if (!live_state.compare_exchange_strong(expected, made ? kLive : kFree)) {
      if (made) ::unlink(live_temporary);
      EndBySignal(pending_signal.load());
    }
    owner_ = made;
  }

  // Once the temporary is gone: renamed into place or removed.
  void Forget() {
    if (owner_) live_state.store(kFree);
    owner_ = false;
  }

 private:
  bool owner_ = false;
};

struct PathParts {
  std::string folder;  // ends with '/', or is empty for the current folder
  std::string name;
};

PathParts SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// ".NAME." for the temporaries of a target, its name cut so that theirs stay within the
// system's longest file name.
std::string TemporaryStem(const std::string& name) {
  return "." + name.substr(0, kLongestStemName) + ".";
}

// ".NAME." followed by six letters or digits, as this writer makes them, or by up to nine
// digits, as the earlier one did, and ".tmp".
bool IsTemporaryOf(std::string_view name, const std::string& stem) {
  if (name.size() <= stem.size() + kTemporaryEnd.size()) return false;
  if (name.substr(0, stem.size()) != stem) return false;
  if (name.substr(name.size() - kTemporaryEnd.size()) != kTemporaryEnd) return false;
  const std::string_view letters =
      name.substr(stem.size(), name.size() - stem.size() - kTemporaryEnd.size());
  const auto all = [letters](bool (*test)(char)) {
    for (const char c : letters) {
      if (!test(c)) return false;
    }
    return true;
  };
  return (letters.size() == kRandomLetters && all(IsAsciiLetterOrDigit)) ||
         (letters.size() <= kMostEarlierDigits && all(IsAsciiDigit));
}

std::string RandomLetters() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandomLetters];
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Early in boot the pool may not be ready; the exclusive create still keeps names apart.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                             static_cast<unsigned long long>(::getpid()) << 20;
    for (unsigned char& byte : random) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string letters;
  for (const unsigned char byte : random) letters += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return letters;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a temporary folder with the files in it.
void RemoveFolderAndFiles(const std::string& folder) {
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
      }
    }
    ::closedir(listing);
  }
  ::rmdir(folder.c_str());
}

// Removes the temporaries of `stem` in the folder that no live writer holds: files and
// folders whose lock can be taken, and links old enough to be left over. Best effort:
// whatever cannot be looked at stays.
void RemoveLeftoverTemporaries(const std::string& folder, const std::string& stem) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  const int folder_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (!IsTemporaryOf(name, stem)) continue;
    struct stat seen {};
    if (::fstatat(folder_fd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(seen.st_mode)) {
      if (std::time(nullptr) - seen.st_mtime >= kLeftoverLinkAge) ::unlinkat(folder_fd, name, 0);
      continue;
    }
    const bool is_folder = S_ISDIR(seen.st_mode);
    if (!S_ISREG(seen.st_mode) && !is_folder) continue;
    const int open_flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::openat(folder_fd, name, O_RDONLY | open_flags);
    if (fd < 0 && !is_folder) fd = ::openat(folder_fd, name, O_WRONLY | open_flags);
    if (fd < 0) continue;
    // The lock is free once its writer has ended. A writer that has just made its file and
    // not yet locked it finds, once it holds the lock, that its name is gone, and makes
    // another; so removing what is unlocked never costs a live writer its work.
    struct stat locked {};
    struct stat still {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
        ::fstatat(folder_fd, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(locked, still)) {
      if (is_folder) {
        RemoveFolderAndFiles(folder + name);
      } else {
        ::unlinkat(folder_fd, name, 0);
      }
    }
    ::close(fd);
  }
  ::closedir(listing);
}

// The file that a replacement of `path` writes: the path itself, or the file that a
// symbolic link there leads to, as `links` says. `existing` says whether a file is there to
// be replaced, and its status; a link that is itself replaced counts as none.
ReplaceResult ResolveTarget(const std::string& path, Links links, std::string& target,
                            bool& existing, struct stat& status) {
  if (path.find('\0') != std::string::npos) return SystemError(EINVAL);
  if (path.empty() || path.back() == '/') return SystemError(EISDIR);
  target = path;
  existing = false;
  if (::lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? ReplaceResult{} : SystemError(errno);
  }
  if (S_ISLNK(status.st_mode) && links == Links::kReplaceLink) return {};
  if (S_ISLNK(status.st_mode)) {
    // Written through to the file it leads to, whose folder then holds the temporary: a
    // temporary beside the link may lie on another file system, where no rename reaches.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      return errno == ENOENT ? Refused("Is a symbolic link that leads nowhere")
                             : SystemError(errno);
    }
    target = resolved;
    std::free(resolved);
    if (::stat(target.c_str(), &status) != 0) return SystemError(errno);
    // What is no regular file is refused below, in the same words as where no link stands.
    if (links == Links::kFollowToOwnFile && S_ISREG(status.st_mode)) {
      if (std::string refusal = RefusalOfLinkedFile(status); !refusal.empty()) {
        return Refused(std::move(refusal));
      }
    }
  }
  if (S_ISDIR(status.st_mode)) return SystemError(EISDIR);
  if (!S_ISREG(status.st_mode)) return Refused(NotARegularFile(status.st_mode));
  existing = true;
  return {};
}

bool WriteAll(int fd, std::string_view data, int& error_number) {
  while (!data.empty()) {
    const ssize_t count = ::write(fd, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A write that the disk takes in part and then refuses counts as a full disk.
      error_number = count < 0 ? errno : ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // A failure here still leaves a whole file, old or new.
  ::fsync(fd);
  ::close(fd);
}

enum class TemporaryKind { kFile, kFolder };

// Makes a new temporary for the stem in the folder, a file or a folder, and locks it.
// Returns its descriptor (for a file, open for writing), or -1 with `error_number` set.
int MakeLockedTemporary(const PathParts& parts, const std::string& stem, TemporaryKind kind,
                        std::string& temporary, LiveTemporary& live, int& error_number) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = parts.folder + stem + RandomLetters() + std::string(kTemporaryEnd);
    live.Watch(temporary);
    int fd = -1;
    if (kind == TemporaryKind::kFile) {
      fd = ::open(temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    } else if (::mkdir(temporary.c_str(), 0700) == 0) {
      fd = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) ::rmdir(temporary.c_str());
    }
    const int make_error = errno;
    live.Made(fd >= 0);
    if (fd < 0) {
      if (make_error == EEXIST || make_error == EINTR) continue;
      error_number = make_error;
      return -1;
    }
    int locked = 0;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      error_number = errno;
      kind == TemporaryKind::kFile ? ::unlink(temporary.c_str()) : ::rmdir(temporary.c_str());
      live.Forget();
      ::close(fd);
      return -1;
    }
    // Another writer's sweep may have taken it in the moment before the lock.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
        SameFile(opened, named)) {
      return fd;
    }
    live.Forget();
    ::close(fd);
  }
  error_number = EEXIST;
  return -1;
}

// Gives the new file the permission bits (and, where the process may, the owner) of the
// file it replaces.
bool TakeOverMode(int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    // Only a privileged process may hand the file back to its owner; without that the
    // file keeps its bits and becomes ours.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Writes the new contents into the temporary `fd`; false with `error_number` set when they
// cannot be written.
using WriteContents = std::function<bool(int fd, int& error_number)>;

ReplaceResult Replace(const std::string& path, const WriteContents& write_contents,
                      Durability durability, Links links, const std::string& family) {
  std::string target;
  bool existing = false;
  struct stat old {};
  if (ReplaceResult refused = ResolveTarget(path, links, target, existing, old); !refused.ok) {
    return refused;
  }
  const PathParts parts = SplitPath(target);
  const std::string stem = TemporaryStem(family.empty() ? parts.name : family);
  RemoveLeftoverTemporaries(parts.folder, stem);

  std::string temporary;
  LiveTemporary live;
  int fd = -1;
  int lock_fd = -1;
  const auto fail = [&](int error_number) {
    // Still locked, so still ours: no other writer removes it meanwhile.
    ::unlink(temporary.c_str());
    live.Forget();
    if (fd >= 0) ::close(fd);
    if (lock_fd >= 0) ::close(lock_fd);
    return SystemError(error_number);
  };
  int error_number = 0;
  fd = MakeLockedTemporary(parts, stem, TemporaryKind::kFile, temporary, live, error_number);
  if (fd < 0) return SystemError(error_number);
  ReachStage(ReplaceStage::kTemporaryMade, temporary);
  if (existing && !TakeOverMode(fd, old)) return fail(errno);
  if (!write_contents(fd, error_number)) return fail(error_number);
  ReachStage(ReplaceStage::kContentsWritten, temporary);
  if (durability == Durability::kOnDisk && ::fsync(fd) != 0) return fail(errno);
  // The lock stays with a second descriptor of the same open file, while closing the first
  // reports what the disk refused late (network file systems write back on close).
  lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_fd < 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) return fail(errno);
  ReachStage(ReplaceStage::kBeforeRename, temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  live.Forget();
  ::close(lock_fd);
  if (durability == Durability::kOnDisk) FlushFolder(parts.folder);
  return {};
}

}  // namespace

ReplaceResult ReplaceFileAtomically(const std::string& path, std::string_view contents,
                                    Durability durability, Links links, const std::string& family) {
  return Replace(
      path, [contents](int fd, int& error_number) { return WriteAll(fd, contents, error_number); },
      durability, links, family);
}

ReplaceResult ReplaceFileAtomicallyInParts(const std::string& path, const NextPart& next,
                                           Durability durability) {
  return Replace(
      path,
      [&next](int fd, int& error_number) {
        for (std::string_view part = next(); !part.empty(); part = next()) {
          if (!WriteAll(fd, part, error_number)) return false;
        }
        return true;
      },
      durability, Links::kFollow, "");
}

namespace {

// Puts a new link in the place of `path` in one step: `make_link` makes it under a fresh
// temporary name beside it (false with errno set when it cannot), and that name is renamed
// over the path. A link cannot be locked: one that a killed writer left is removed by age.
ReplaceResult RenameNewLinkOver(const std::string& path,
                                const std::function<bool(const std::string&)>& make_link) {
  const PathParts parts = SplitPath(path);
  const std::string stem = TemporaryStem(parts.name);
  RemoveLeftoverTemporaries(parts.folder, stem);
  std::string temporary;
  LiveTemporary live;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kNameAttempts) return SystemError(EEXIST);
    temporary = parts.folder + stem + RandomLetters() + std::string(kTemporaryEnd);
    live.Watch(temporary);
    const bool made = make_link(temporary);
    const int make_error = errno;
    live.Made(made);
    if (made) break;
    if (make_error != EEXIST) return SystemError(make_error);
  }
  ReachStage(ReplaceStage::kTemporaryMade, temporary);
  ReachStage(ReplaceStage::kBeforeRename, temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return SystemError(error_number);
  }
  return {};
}

}  // namespace

ReplaceResult ReplaceWithSymbolicLink(const std::string& path, const std::string& link_text) {
  if (path.find('\0') != std::string::npos || link_text.find('\0') != std::string::npos) {
    return SystemError(EINVAL);
  }
  if (path.empty() || path.back() == '/') return SystemError(EISDIR);
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) return SystemError(EISDIR);
    return Refused("Is not a symbolic link");
  }
  return RenameNewLinkOver(path, [&link_text](const std::string& temporary) {
    return ::symlink(link_text.c_str(), temporary.c_str()) == 0;
  });
}

ReplaceResult ReplaceWithHardLink(const std::string& path, const std::string& existing) {
  if (path.find('\0') != std::string::npos || existing.find('\0') != std::string::npos) {
    return SystemError(EINVAL);
  }
  if (path.empty() || path.back() == '/') return SystemError(EISDIR);
  struct stat status {};
  if (::lstat(existing.c_str(), &status) != 0) return SystemError(errno);
  if (!S_ISREG(status.st_mode)) return Refused("Is not a regular file");
  if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) return SystemError(EISDIR);
    return Refused("Is not a regular file");
  }
  return RenameNewLinkOver(path, [&existing](const std::string& temporary) {
    return ::link(existing.c_str(), temporary.c_str()) == 0;
  });
}

PendingReplacement::~PendingReplacement() { Abandon(); }

ReplaceResult PendingReplacement::Begin(const std::string& path, Links links) {
  Abandon();
  if (ReplaceResult refused = ResolveTarget(path, links, target_, existing_, old_); !refused.ok) {
    return refused;
  }
  const PathParts parts = SplitPath(target_);
  const std::string stem = TemporaryStem(parts.name);
  RemoveLeftoverTemporaries(parts.folder, stem);
  // Not made known to the termination signals: the program that writes here has its own.
  LiveTemporary unwatched;
  int error_number = 0;
  lock_fd_ =
      MakeLockedTemporary(parts, stem, TemporaryKind::kFolder, folder_, unwatched, error_number);
  unwatched.Forget();
  if (lock_fd_ < 0) return SystemError(error_number);
  new_file_ = folder_ + "/" + parts.name;
  return {};
}

ReplaceResult PendingReplacement::Commit() {
  if (lock_fd_ < 0) return SystemError(EBADF);
  // The other program may have left anything under the name; only a regular file goes in.
  const int fd = ::open(new_file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    const int error_number = errno;
    if (fd >= 0) ::close(fd);
    return SystemError(error_number);
  }
  const bool regular = S_ISREG(status.st_mode);
  const bool moded = regular && (!existing_ || TakeOverMode(fd, old_));
  const int mode_error = errno;
  ::close(fd);
  if (!regular) return Refused(NotARegularFile(status.st_mode));
  if (!moded) return SystemError(mode_error);
  if (::rename(new_file_.c_str(), target_.c_str()) != 0) return SystemError(errno);
  Abandon();
  return {};
}

void PendingReplacement::Abandon() {
  if (lock_fd_ < 0) return;
  RemoveFolderAndFiles(folder_);
  ::close(lock_fd_);
  lock_fd_ = -1;
  folder_.clear();
  new_file_.clear();
}

void RemoveTemporaryOnTerminationSignals() {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveLiveTemporaryAndEnd;
    // One handler at a time: a SIGINT that comes during the SIGTERM waits for it.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void SetReplaceStageHook(ReplaceStageHook hook) { stage_hook.store(hook); }

}  // namespace platform
