/*
 * Turns Linux errnos into the program's own input/output codes, and those codes into message
 * texts. FromErrno chains the two: a mapped errno gets its message through the public constructor,
 * an unmapped one brings its own text to the private constructor.
 */
#include "system/text_file.h"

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
  // Equality means "not mapped", which holds only while no case above maps an errno to its own
  // number: ENOENT, 2, becomes 3, and EACCES, 13, becomes 5.
  if (code == error_number) {
    return EInOutError(code, "I/O error " + std::to_string(code), subject);
  }
  return EInOutError(code, subject);
}

}  // namespace platform
