/*
 * Appends history lines for textures and failed automatic changes, and passes each write's outcome
 * through ReportedWrite, which shares its set of already reported paths with
 * SetWriteFailureReporter.
 */
#include "run/texture_record.h"

#include <set>

#include "run/trace.h"
#include "system/ascii.h"
#include "system/folders.h"
#include "toolkit/application.h"

namespace app {
namespace {

std::function<void(const std::string&)> write_failure_reporter;
std::set<std::string> reported_files;

// A reporter that was set replaces both defaults; otherwise the trace line is printed only when no
// box could be queued.
void ShowWriteFailure(const std::string& message) {
  if (write_failure_reporter) {
    write_failure_reporter(message);
    return;
  }
  if (!ShowBoxAfterTheRun(message)) PrintTrace(message);
}

}  // namespace

history::Store TextureHistory() { return history::Store(platform::StateFolder()); }

void RecordTexture(std::uint16_t seed, bool became_wallpaper, bool automatic,
                   const std::vector<std::string>& monitors) {
  ReportedWrite(TextureHistory().Record(
      {seed, history::Now(), became_wallpaper, automatic, false, monitors}));
}

void RecordFailedChange(std::uint16_t seed) {
  ReportedWrite(TextureHistory().Record({seed, history::Now(), false, true, true}));
}

bool ReportedWrite(const std::optional<history::WriteFailure>& failure) {
  if (!failure) return true;
  // insert() gives true in second only for a new path, so a repeated failure on one file still
  // returns false but shows nothing.
  if (reported_files.insert(failure->path).second) ShowWriteFailure(failure->message);
  return false;
}

void SetWriteFailureReporter(std::function<void(const std::string&)> reporter) {
  write_failure_reporter = std::move(reporter);
  reported_files.clear();
}

}  // namespace app
