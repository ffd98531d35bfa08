#include "run/texture_record.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <set>

#include "run/trace.h"
#include "system/ascii.h"
#include "system/folders.h"
#include "toolkit/application.h"

namespace app {
namespace {

std::function<void(const std::string&)> write_failure_reporter;
std::set<std::string> reported_files;

bool WindowOnScreen() {
  for (const QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) return true;
  }
  return false;
}

void ShowWriteFailure(const std::string& message) {
  if (write_failure_reporter) {
    write_failure_reporter(message);
    return;
  }
  platform::TApplication* application = platform::TApplication::Instance();
  if (application == nullptr || !WindowOnScreen()) {
    PrintTrace(message);
    return;
  }
  // After the run that wrote has ended, so that the box holds up nothing of it.
  std::string text = message;
  if (!text.empty()) text[0] = platform::AsciiUpper(text[0]);
  QTimer::singleShot(0, application, [application, text] {
    application->Reporter().ShowError(application->Title(), platform::WithFullStop(text), "");
  });
}

}  // namespace

history::Store TextureHistory() { return history::Store(platform::StateFolder()); }

void RecordTexture(std::uint16_t seed, bool became_wallpaper, bool automatic) {
  ReportedWrite(TextureHistory().Record({seed, history::Now(), became_wallpaper, automatic}));
}

void RecordFailedChange(std::uint16_t seed) {
  ReportedWrite(TextureHistory().Record({seed, history::Now(), false, true, true}));
}

bool ReportedWrite(const std::optional<history::WriteFailure>& failure) {
  if (!failure) return true;
  if (reported_files.insert(failure->path).second) ShowWriteFailure(failure->message);
  return false;
}

void SetWriteFailureReporter(std::function<void(const std::string&)> reporter) {
  write_failure_reporter = std::move(reporter);
  reported_files.clear();
}

}  // namespace app
