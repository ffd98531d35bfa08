/*
 * Chooses the renderer to run by default and keeps a symbolic link to it in the bundled renderer's
 * folder. BundledRenderer takes the override, else an executable beside the program, else the
 * installed path, which it does not check. DefaultRendererFolder compares the link with that
 * choice and replaces it when they differ.
 */
#include "launch/default_renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "launch/renderer_command.h"
#include "system/atomic_file.h"
#include "system/exception.h"
#include "system/folders.h"

namespace launch {
namespace {

std::string& BundledOverride() {
  static std::string path;
  return path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a program passes; a folder is refused although X_OK may hold
  // for it.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string LinkTarget(const std::string& path) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
  return length < 0 ? "" : std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string BundledRenderer() {
  if (!BundledOverride().empty()) return BundledOverride();
  const std::string beside = platform::ProgramFolder() + launch::kRendererProgramName;
  if (IsExecutableFile(beside)) return beside;
  return std::string(RNDQVR_INSTALLED_BINDIR "/") + launch::kRendererProgramName;
}

void SetBundledRenderer(const std::string& path) { BundledOverride() = path; }

std::string DefaultRendererFolder() {
  const std::string folder = platform::BundledRendererFolder();
  if (!platform::MakeFolders(folder)) {
    throw platform::Exception("Cannot make the folder " + folder + ": " + std::strerror(errno));
  }
  const std::string link = folder + launch::kRendererProgramName;
  const std::string target = BundledRenderer();
  struct stat info {};
  // lstat sees the link itself, so a dangling one is still found and compared.
  if (::lstat(link.c_str(), &info) == 0) {
    // Targets compare as text: another path to the same program counts as stale.
    if (!S_ISLNK(info.st_mode) || LinkTarget(link) == target) return folder;
  }
  // Replaced in one step, so that the folder never lacks a renderer while another run may
  // be starting it. A failure shows as a renderer that cannot be started.
  platform::ReplaceWithSymbolicLink(link, target);
  return folder;
}

}  // namespace launch
