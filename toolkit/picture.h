#pragma once

#include <QImage>

#include <string>

#include "system/exception.h"

namespace platform {

class EFOpenError : public Exception {
 public:
  explicit EFOpenError(const std::string& path)
      : Exception(FormatMessage("Cannot open file %s", path)) {}
  const char* ClassName() const override { return "EFOpenError"; }
};

// The subject is the bitmap file.
class EInvalidGraphic : public Exception {
 public:
  explicit EInvalidGraphic(const std::string& path)
      : Exception("Bitmap image is not valid", path) {}
  const char* ClassName() const override { return "EInvalidGraphic"; }
};

// Loads a picture from a Windows bitmap file, read whole. A file of length 0 gives an
// empty picture (a null image). Raises EFOpenError when the file cannot be opened and
// EInvalidGraphic when it is no bitmap that decodes within its own bytes.
QImage LoadBitmapPicture(const std::string& path);

}  // namespace platform
