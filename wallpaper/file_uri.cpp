/*
 * Escapes a path byte by byte into a file URI; "a b" becomes "a%20b", and slashes remain as
 * separators.
 */
#include "wallpaper/file_uri.h"

#include "system/ascii.h"

namespace platform {

std::string FileUri(const std::string& path) {
  return "file://" + WithBytesPercentEscaped(path, [](unsigned char byte, std::size_t) {
           return IsAsciiLetterOrDigit(static_cast<char>(byte)) || byte == '-' || byte == '.' ||
                  byte == '_' || byte == '~' || byte == '/';
         });
}

}  // namespace platform
