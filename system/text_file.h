#pragma once

#include <string>

#include "system/exception.h"

namespace platform {

// System error codes that the input/output error carries, as the program has always
// reported them.
namespace io_code {
constexpr int kFileNotFound = 2;
constexpr int kInvalidFilename = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidDrive = 15;
constexpr int kReadBeyondEnd = 100;
constexpr int kDiskFull = 101;
constexpr int kInvalidNumericInput = 106;
}  // namespace io_code

// The message for an input/output error code: "File not found", ..., "I/O error %d".
std::string InOutErrorMessage(int code);

// Maps a Linux errno to the input/output error code.
int InOutCodeFromErrno(int error_number);

// The subject is the file that failed.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code, const std::string& subject = std::string())
      : Exception(InOutErrorMessage(code), subject), code_(code) {}
  // An errno that maps to none of the table's causes keeps its own number in the
  // message ("I/O error 5" for EIO), even where that number is also a table code.
  static EInOutError FromErrno(int error_number, const std::string& subject = std::string());
  const char* ClassName() const override { return "EInOutError"; }
  int Code() const { return code_; }

 private:
  EInOutError(int code, const std::string& message, const std::string& subject)
      : Exception(message, subject), code_(code) {}
  int code_;
};

}  // namespace platform
