#include "system/folders.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

// An XDG variable counts only when it holds an absolute path, as the base-directory
// rules say; otherwise the fallback under the home folder applies.
std::string XdgFolder(const char* variable, const char* fallback_under_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return WithSeparator(value);
  return WithSeparator(HomeFolder()) + fallback_under_home;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

std::string ProgramFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  // readlink writes no terminating zero, so its length alone bounds the text.
  const std::string program(buffer.data(), static_cast<std::size_t>(length));
  return program.substr(0, program.find_last_of(kPathSeparator) + 1);
}

std::string ProgramFile(const std::string& started_as) {
  const std::string folder = ProgramFolder();
  const std::string name = started_as.substr(started_as.find_last_of(kPathSeparator) + 1);
  if (!folder.empty() && !name.empty() && ::access((folder + name).c_str(), X_OK) == 0) {
    return folder + name;
  }
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : "";
}

bool MakeFolders(const std::string& folder) {
  // Each part in turn: one that is there already ends the attempt only when it is no
  // folder, and the next part's mkdir then says so (ENOTDIR).
  for (std::size_t at = folder.find('/', 1); at != std::string::npos;
       at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), 0755) != 0 &&
      errno != EEXIST) {
    return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

std::string ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config/"); }

std::string DataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share/") + "rndqvr/"; }

std::string BundledRendererFolder() { return DataFolder() + "renderer" + kPathSeparator; }

std::string StateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state/") + "rndqvr/"; }

}  // namespace platform
