/*
 * Puts this program's own fsync, fdatasync and rename calls in front of the C library's. Each
 * wrapper first notes the file's device and inode in a fixed array, then passes the call to the
 * next definition and returns its result. Notes are taken only between StartRecordingFileCalls and
 * StopRecordingFileCalls, which copies them out.
 */
#include "testing/file_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace test_support {
namespace {

// Static storage, so that recording allocates nothing inside the calls it records.
struct RawCall {
  FileCall::Kind kind;
  dev_t device;
  ino_t inode;
  char to[PATH_MAX];
};
constexpr int kMostCalls = 1024;
RawCall calls[kMostCalls];
std::atomic<int> call_count{0};
std::atomic<bool> recording{false};

// fetch_add gives each caller a slot of its own, also across threads. Calls past the last slot are
// counted but not kept: after 1030 calls the count is 1030, and StopRecordingFileCalls returns the
// first 1024.
void Record(FileCall::Kind kind, const struct stat& status, const char* to) {
  if (!recording.load()) return;
  const int index = call_count.fetch_add(1);
  if (index >= kMostCalls) return;
  RawCall& call = calls[index];
  call.kind = kind;
  call.device = status.st_dev;
  call.inode = status.st_ino;
  std::snprintf(call.to, sizeof call.to, "%s", to != nullptr ? to : "");
}

void RecordFlush(int fd) {
  struct stat status {};
  if (recording.load() && ::fstat(fd, &status) == 0)
    Record(FileCall::Kind::kFlush, status, nullptr);
}

// Must run before the real rename, while `from` still names the file. A symbolic link is noted as
// itself, since a rename moves the link and not its target. A rename that then fails stays
// recorded.
void RecordRename(int folder, const char* from, const char* to) {
  struct stat status {};
  if (recording.load() && ::fstatat(folder, from, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    Record(FileCall::Kind::kRename, status, to);
  }
}

template <class Function>
Function Next(const char* name) {
  // RTLD_NEXT looks past this definition; calling the function by its plain name would come back
  // to the wrapper without end.
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void StartRecordingFileCalls() {
  recording.store(false);
  call_count.store(0);
  recording.store(true);
}

std::vector<FileCall> StopRecordingFileCalls() {
  recording.store(false);
  std::vector<FileCall> recorded;
  const int count = std::min(call_count.load(), kMostCalls);
  for (int i = 0; i < count; ++i) {
    recorded.push_back({calls[i].kind, calls[i].device, calls[i].inode, calls[i].to});
  }
  return recorded;
}

}  // namespace test_support

extern "C" {

int fsync(int fd) {
  static const auto next = test_support::Next<int (*)(int)>("fsync");
  test_support::RecordFlush(fd);
  return next(fd);
}

int fdatasync(int fd) {
  static const auto next = test_support::Next<int (*)(int)>("fdatasync");
  test_support::RecordFlush(fd);
  return next(fd);
}

int rename(const char* from, const char* to) noexcept {
  static const auto next = test_support::Next<int (*)(const char*, const char*)>("rename");
  test_support::RecordRename(AT_FDCWD, from, to);
  return next(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) noexcept {
  static const auto next =
      test_support::Next<int (*)(int, const char*, int, const char*)>("renameat");
  test_support::RecordRename(from_folder, from, to);
  return next(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) noexcept {
  static const auto next =
      test_support::Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  test_support::RecordRename(from_folder, from, to);
  return next(from_folder, from, to_folder, to, flags);
}

}  // extern "C"
