#include "window/readme.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "system/folders.h"

namespace app {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The path without "..", as the system resolves it; empty when it leads nowhere.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

}  // namespace

std::string ReadmeFile() {
  const std::string beside = Resolved(platform::ProgramFolder() + RNDQVR_README_FROM_BINDIR);
  if (!beside.empty() && IsRegularFile(beside)) return beside;
  if (IsRegularFile(RNDQVR_SOURCE_README)) return RNDQVR_SOURCE_README;
  return RNDQVR_INSTALLED_README;
}

}  // namespace app
