#pragma once

// Reading a whole file into memory, never more than a limit.
#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace platform {

enum class FileKinds {
  // Only a regular file is read. The open never waits: a FIFO or a device in the file's
  // place is refused at once instead of holding the caller.
  kRegularOnly,
  // As kRegularOnly, and a symbolic link in the file's place is followed only to a regular
  // file of the process's own user (own_file.h): for the user's data at a fixed name.
  kOwnRegularOnly,
  // Whatever the path names is read as it stands, as a program reads the file it was given:
  // a pipe (waiting for its writer), a device, a regular file.
  kAny,
};

struct WholeFile {
  enum class Status {
    kRead,        // `bytes` holds the whole file
    kMissing,     // nothing of that name (ENOENT)
    kNotRegular,  // only a regular file would do, and the path names something else, or
                  // (kOwnRegularOnly) a link that is refused: `refusal` then says why
    kTooLarge,    // more than the limit; nothing is kept
    kFailed,      // the open or a read failed: `error_number` says why
  };
  Status status = Status::kFailed;
  int error_number = 0;  // the system's error, for kMissing and kFailed
  std::string bytes;
  struct stat info {};  // the status of what was opened, for kRead
  std::string refusal;  // for a refused link
};

// Reads the file whole when it holds at most `limit` bytes. A regular file larger than the
// limit is refused before any byte is read; one that grows past it while it is read, and
// anything else that gives more, is refused once it has given limit + 1 bytes.
WholeFile ReadWholeFile(const std::string& path, std::size_t limit,
                        FileKinds kinds = FileKinds::kRegularOnly);

// Reads the end of a regular file, for files whose newest part is at their end: the whole
// file when it holds at most `limit` bytes, else its last `limit` bytes (never kTooLarge).
// `info.st_size` then tells how much came before. A FIFO or a device is refused at once
// (kAny counts as kRegularOnly: only a regular file has an end to read).
WholeFile ReadFileEnd(const std::string& path, std::size_t limit,
                      FileKinds kinds = FileKinds::kRegularOnly);

}  // namespace platform
