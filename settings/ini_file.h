#pragma once

#include <string>

namespace settings {

// The settings object: holds a copy of a settings-file name and reads or writes one value
// through the settings-file store. Creating it touches no file; each use creates one,
// performs one read or one write, and releases it.
class TIniFile {
 public:
  explicit TIniFile(const std::string& file_name) : file_name_(file_name) {}

  const std::string& FileName() const { return file_name_; }

  // The stored value, or the default when the file, the section or the key is missing;
  // at most 255 characters. Never raises.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& default_value) const;

  // Stores the value, creating the file, the section and the key as needed. Raises
  // "Unable to write to %s" with the file name as passed when it cannot.
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) const;

 private:
  const std::string file_name_;
};

}  // namespace settings
