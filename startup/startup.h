#pragma once

// Start-up of the program as a whole.
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace platform {
class TApplication;
}

namespace app {

// What a test build of the program puts in place at start-up; the shipped program sets
// none of them.
struct StartupSeams {
  // Shows an error box (caption, text) in place of the message box, so that nothing waits
  // for a click.
  std::function<void(const std::string&, const std::string&)> show_box;
  // Runs just before the main window is created; may raise, as a failed creation would.
  std::function<void()> creating_window;
  // Runs once the main window is up, from the message loop.
  std::function<void()> window_up;
};

// From now on, for as long as the returned watch lives, a request to end the program
// (SIGTERM, SIGINT, SIGHUP: a logout, a stopped timer, Ctrl+C) ends the application as
// closing its window does, also in the middle of a run: a renderer still running is asked
// to end. Null when the requests cannot be watched; they then end the program at once.
std::unique_ptr<QSocketNotifier> EndOnTerminationRequests(platform::TApplication& application);

// The program's entry: initialises the application, creates the main window (whose
// creation handler holds the command-line mode), then the Configuration dialog hidden,
// runs the message loop and ends with exit code 0; 1 when a window cannot be created, or
// when there is no display to show it on (the command-line mode runs without one). The
// command-line mode ends with its run's exit code (ExitCode), also after an error box and
// the window it brought up.
int RNDQVR(int argc, char** argv, const StartupSeams& seams = {});

// The last-resort report's text for an error that escaped the creation of a window:
// "Exception <class> in\nmodule <file> at <segment>:<offset>.\n<message><full stop>\n".
std::string LastResortText(const std::exception& error);

}  // namespace app
