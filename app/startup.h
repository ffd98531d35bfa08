#pragma once

// Start-up of the program as a whole, and how it reports in the unattended mode.
#include <exception>
#include <string>

namespace app {

// The program's entry: initialises the application, creates the main window (whose
// creation handler holds the command-line mode), then the Configuration dialog hidden,
// runs the message loop and ends with exit code 0; 1 when a window cannot be created, or
// when there is no display to show it on (the command-line mode runs without one).
int RNDQVR(int argc, char** argv);

// The last-resort report's text for an error that escaped the creation of a window:
// "Exception <class> in\nmodule <file> at <segment>:<offset>.\n<message><full stop>\n".
std::string LastResortText(const std::exception& error);

// Writes "<title>: <text>" on standard error: the unattended mode's trace.
void PrintTrace(const std::string& text);

// Whether a test hook is switched on in RNDQVR_TEST_HOOKS (a comma-separated list).
bool TestHook(const std::string& name);

}  // namespace app
