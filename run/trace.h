#pragma once

// The trace of a run without a window to show it: one line on standard error for each
// problem, starting with the program's title.
#include <string>

#include "toolkit/application.h"

namespace app {

// An error's line in the trace: the box's text, or with a subject the text without its
// full stop, a colon and the subject ("Invalid filename: /x/random.tex"), its control
// characters written as \xNN.
std::string TraceText(const std::string& text, const std::string& subject);

// Writes "<title>: <text>" on standard error.
void PrintTrace(const std::string& text);

// While a window of the program is on the screen, shows the text in an error box once the
// run that found it has ended (so that the box holds up nothing of it), and gives true;
// false, with nothing shown, when no window is on the screen.
bool ShowBoxAfterTheRun(const std::string& text);

// Errors as the trace's lines, where no one is there to answer a box.
class TraceReporter : public platform::ErrorReporter {
 public:
  void ShowError(const std::string& caption, const std::string& text,
                 const std::string& subject) override;
};

}  // namespace app
