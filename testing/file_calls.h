#pragma once

// Records the calls that put a file's contents on the disk (fsync, fdatasync) or a file in
// its place (rename, renameat, renameat2), made anywhere in a test program that links this
// library: its definitions of them take the place of the C library's in that program,
// note each call and pass it on. Link it only into a program of its own.
#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

struct FileCall {
  enum class Kind { kFlush, kRename };
  Kind kind = Kind::kFlush;
  // The file flushed, or the one renamed (as it was just before the rename).
  dev_t device = 0;
  ino_t inode = 0;
  std::string to;  // a rename's new name, as passed
};

// Forgets what was recorded and records from now on.
void StartRecordingFileCalls();
// Stops recording and returns the calls since the start, in their order.
std::vector<FileCall> StopRecordingFileCalls();

}  // namespace test_support
