/*
 * Puts messages where the user can see them: as a line on standard error, or as an error box
 * queued on the event loop while a window is visible. TraceReporter sends errors to standard error
 * alone.
 */
#include "run/trace.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include "system/ascii.h"
#include "toolkit/application.h"

namespace app {

// The subject replaces a final full stop: "Cannot open." with "a.ini" becomes "Cannot open:
// a.ini".
std::string TraceText(const std::string& text, const std::string& subject) {
  if (subject.empty()) return text;
  const std::size_t end = !text.empty() && text.back() == '.' ? text.size() - 1 : text.size();
  // The line stays one line, and a NUL in a name from the settings file stays visible.
  return text.substr(0, end) + ": " + platform::WithBytesEscaped(subject, [](unsigned char byte) {
           // Bytes from 128 up pass unchanged, so names in UTF-8 stay readable.
           return byte >= 32 && byte != 127;
         });
}

void PrintTrace(const std::string& text) {
  const platform::TApplication* application = platform::TApplication::Instance();
  const std::string title = application != nullptr ? application->Title() : "rndqvr";
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

bool ShowBoxAfterTheRun(const std::string& text) {
  platform::TApplication* application = platform::TApplication::Instance();
  if (application == nullptr) return false;
  bool window_on_screen = false;
  for (const QWindow* window : QGuiApplication::topLevelWindows()) {
    window_on_screen |= window->isVisible();
  }
  if (!window_on_screen) return false;
  std::string sentence = text;
  if (!sentence.empty()) sentence[0] = platform::AsciiUpper(sentence[0]);
  // True means queued, not yet shown. The text is captured by value because the caller's string
  // may be gone by then, and with application as context the call is dropped if that object is
  // destroyed first.
  QTimer::singleShot(0, application, [application, sentence] {
    application->Reporter().ShowError(application->Title(), platform::WithFullStop(sentence), "");
  });
  return true;
}

void TraceReporter::ShowError(const std::string&, const std::string& text,
                              const std::string& subject) {
  PrintTrace(TraceText(text, subject));
}

}  // namespace app
