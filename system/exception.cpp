/*
 * Records where an error was raised and turns such an address into a module name and an offset,
 * which stays the same wherever the module is loaded.
 */
#include "system/exception.h"

#include <dlfcn.h>

namespace platform {

// Not inlined, so that the return address is in the code that raised the error.
__attribute__((noinline))
Exception::Exception(const std::string& message, const std::string& subject)
    : std::runtime_error(message),
      raise_address_(__builtin_extract_return_addr(__builtin_return_address(0))),
      subject_(subject) {}

std::string SubjectOf(const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  return own != nullptr ? own->Subject() : std::string();
}

CodeLocation LocateCode(const void* address) {
  CodeLocation location;
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
    return location;
  const std::string file = info.dli_fname != nullptr ? info.dli_fname : "";
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  location.module = file.substr(file.find_last_of('/') + 1);
  location.offset =
      reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  location.known = true;
  return location;
}

std::string FormatMessage(const std::string& format, const std::string& argument) {
  std::string result;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // The argument is not scanned itself, so a "%s" inside it stays; any other '%', even a final
    // one, is copied as it is.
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
