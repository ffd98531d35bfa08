#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Base of every error the program raises on purpose. The error box shows what();
// the last-resort report also names the class.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "Exception"; }
};

// Replaces each "%s" in the format with the argument, for the system's message texts.
std::string FormatMessage(const std::string& format, const std::string& argument);

}  // namespace platform
