#include "system/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system/descriptor.h"
#include "system/own_file.h"

namespace platform {
namespace {

constexpr std::size_t kFirstChunk = 64 * 1024;

WholeFile Failure(WholeFile::Status status, int error_number) {
  WholeFile file;
  file.status = status;
  file.error_number = error_number;
  return file;
}

// Opens the path for reading, never waiting for a FIFO's writer when only a regular file
// will do, and takes its status.
WholeFile Open(const std::string& path, FileKinds kinds, Descriptor& file) {
  // The system takes a name up to its first NUL: "a\0b" would read "a".
  if (path.find('\0') != std::string::npos) return Failure(WholeFile::Status::kFailed, EINVAL);
  const bool regular_only = kinds != FileKinds::kAny;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NONBLOCK : 0);
  if (kinds == FileKinds::kOwnRegularOnly) {
    OwnFileOpen opened = OpenOwnFile(path, flags);
    file.Reset(opened.descriptor);
    if (!opened.refusal.empty()) {
      WholeFile refused = Failure(WholeFile::Status::kNotRegular, 0);
      refused.refusal = std::move(opened.refusal);
      return refused;
    }
    errno = opened.error_number;
  } else {
    do {
      file.Reset(::open(path.c_str(), flags));
    } while (file.Get() < 0 && errno == EINTR);
  }
  if (file.Get() < 0) {
    return Failure(errno == ENOENT ? WholeFile::Status::kMissing : WholeFile::Status::kFailed,
                   errno);
  }
  WholeFile result;
  if (::fstat(file.Get(), &result.info) != 0) return Failure(WholeFile::Status::kFailed, errno);
  if (regular_only && !S_ISREG(result.info.st_mode)) {
    return Failure(WholeFile::Status::kNotRegular, 0);
  }
  result.status = WholeFile::Status::kRead;
  return result;
}

}  // namespace

WholeFile ReadFileEnd(const std::string& path, std::size_t limit, FileKinds kinds) {
  Descriptor file;
  WholeFile result = Open(path, kinds == FileKinds::kAny ? FileKinds::kRegularOnly : kinds, file);
  if (result.status != WholeFile::Status::kRead) return result;
  const auto size = static_cast<unsigned long long>(result.info.st_size);
  off_t offset = size > limit ? static_cast<off_t>(size - limit) : 0;
  std::string& bytes = result.bytes;
  bytes.resize(static_cast<std::size_t>(std::min<unsigned long long>(size, limit)));
  std::size_t used = 0;
  // A file that grows meanwhile is read as far as it was when it was opened.
  while (used < bytes.size()) {
    const ssize_t count = ::pread(file.Get(), bytes.data() + used, bytes.size() - used, offset);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return Failure(WholeFile::Status::kFailed, errno);
    }
    used += static_cast<std::size_t>(count);
    offset += count;
  }
  bytes.resize(used);
  return result;
}

WholeFile ReadWholeFile(const std::string& path, std::size_t limit, FileKinds kinds) {
  Descriptor file;
  WholeFile result = Open(path, kinds, file);
  if (result.status != WholeFile::Status::kRead) return result;
  result.status = WholeFile::Status::kFailed;
  const bool regular = S_ISREG(result.info.st_mode);
  // The size that the system reports is only a first guess: files under /proc report 0.
  if (regular && static_cast<unsigned long long>(result.info.st_size) > limit) {
    return Failure(WholeFile::Status::kTooLarge, 0);
  }
  // Room for one byte past the limit tells a file that is larger than it.
  const std::size_t most = limit + (limit < static_cast<std::size_t>(-1) ? 1 : 0);
  std::string& bytes = result.bytes;
  std::size_t used = 0;
  bytes.resize(
      std::min(most, regular ? static_cast<std::size_t>(result.info.st_size) + 1 : kFirstChunk));
  for (;;) {
    if (used == bytes.size()) {
      if (used >= most) return Failure(WholeFile::Status::kTooLarge, 0);
      bytes.resize(std::min(most, std::max(kFirstChunk, used * 2)));
    }
    const ssize_t count = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return Failure(WholeFile::Status::kFailed, errno);
    }
    used += static_cast<std::size_t>(count);
  }
  if (used > limit) return Failure(WholeFile::Status::kTooLarge, 0);
  bytes.resize(used);
  result.status = WholeFile::Status::kRead;
  return result;
}

}  // namespace platform
