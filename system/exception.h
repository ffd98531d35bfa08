#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// Base of every error the program raises on purpose. The error box shows what();
// the last-resort report also names the class.
class Exception : public std::runtime_error {
 public:
  // Records the code address that raised the error, for the last-resort report. The
  // subject is the file or folder that the error concerns where the message does not
  // name it; the error box leaves it out, the unattended mode's report names it.
  explicit Exception(const std::string& message, const std::string& subject = std::string());
  virtual const char* ClassName() const { return "Exception"; }
  const void* RaiseAddress() const { return raise_address_; }
  const std::string& Subject() const { return subject_; }

 private:
  const void* raise_address_;
  std::string subject_;
};

// The subject of one of our errors, or the empty text.
std::string SubjectOf(const std::exception& error);

// Where code lies: the file name of its module, without folder, and its offset there.
struct CodeLocation {
  std::string module;
  std::uintptr_t offset = 0;
  bool known = false;
};
CodeLocation LocateCode(const void* address);

// Replaces each "%s" in the format with the argument, for the system's message texts.
std::string FormatMessage(const std::string& format, const std::string& argument);

}  // namespace platform
