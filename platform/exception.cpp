/*
 * Builds the result in one pass over the format, so a "%s" within the argument itself is not
 * replaced again.
 */
#include "platform/exception.h"

namespace platform {

std::string FormatMessage(const std::string& format, const std::string& argument) {
  std::string result;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      result += argument;
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

}  // namespace platform
