#include "system/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string InOutErrorMessage(int code) {
  switch (code) {
    case io_code::kFileNotFound:
      return "File not found";
    case io_code::kInvalidFilename:
      return "Invalid filename";
    case io_code::kTooManyOpenFiles:
      return "Too many open files";
    case io_code::kAccessDenied:
      return "File access denied";
    case io_code::kInvalidDrive:
      return "Invalid drive";
    case io_code::kReadBeyondEnd:
      return "Read beyond end of file";
    case io_code::kDiskFull:
      return "Disk full";
    case io_code::kInvalidNumericInput:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int InOutCodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return io_code::kInvalidFilename;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return io_code::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return io_code::kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return io_code::kDiskFull;
    default:
      return error_number;
  }
}

EInOutError EInOutError::FromErrno(int error_number, const std::string& subject) {
  const int code = InOutCodeFromErrno(error_number);
  if (code == error_number) {
    return EInOutError(code, "I/O error " + std::to_string(code), subject);
  }
  return EInOutError(code, subject);
}

TextFileWriter::TextFileWriter(const std::string& path) : path_(path) {
  // The system takes a name up to its first NUL: "/a\0/random.tex" would truncate "/a".
  if (path.find('\0') != std::string::npos) throw EInOutError(io_code::kInvalidFilename, path_);
  // Opening does not wait: a FIFO in the file's place that nobody reads would otherwise
  // hold the caller, and with it the windows, for good. Writes then block as usual.
  do {
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ < 0) throw EInOutError::FromErrno(errno, path_);
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error_number = errno;
    ::close(descriptor_);
    descriptor_ = -1;
    throw EInOutError::FromErrno(error_number, path_);
  }
}

TextFileWriter::~TextFileWriter() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void TextFileWriter::WriteLine(const std::string& text) {
  const std::string line = text + "\r\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t result = ::write(descriptor_, line.data() + written, line.size() - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      throw EInOutError::FromErrno(errno, path_);
    }
    // A write that the disk takes only in part and then refuses counts as a full disk.
    if (result == 0) throw EInOutError(io_code::kDiskFull, path_);
    written += static_cast<std::size_t>(result);
  }
}

void TextFileWriter::Close() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (::close(descriptor) != 0 && errno != EINTR) throw EInOutError::FromErrno(errno, path_);
}

}  // namespace platform
