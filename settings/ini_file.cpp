/*
 * Passes each read and write straight to the platform store with the held file name as the last
 * argument, so no open file or cached text outlives a call.
 */
#include "settings/ini_file.h"

#include "settings/profile.h"

namespace settings {

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& default_value) const {
  return platform::ReadProfileString(section, ident, default_value, file_name_);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) const {
  platform::WriteProfileString(section, ident, value, file_name_);
}

}  // namespace settings
