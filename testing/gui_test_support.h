#pragma once

// Helpers for the tests of windows and of the message loop.
#include <string>
#include <vector>

#include "toolkit/application.h"

namespace test_support {

struct ShownError {
  std::string caption;
  std::string text;
  std::string subject;
};

// Records what the error box would show, so that no test waits on a real box.
class RecordingReporter : public platform::ErrorReporter {
 public:
  explicit RecordingReporter(std::vector<ShownError>* shown) : shown_(shown) {}
  void ShowError(const std::string& caption, const std::string& text,
                 const std::string& subject) override {
    shown_->push_back({caption, text, subject});
  }

 private:
  std::vector<ShownError>* shown_;
};

// The texts of the boxes shown, in order.
std::vector<std::string> Texts(const std::vector<ShownError>& shown);

// The test process's one application object, made on first use as if the program had
// been started as `program_path` (which gives its title).
platform::TApplication& TestApplication(const char* program_path = "rndqvr");

// The same, with one offscreen screen of `width` x `height` pixels, where placement on the
// screen matters. Only the call that makes the application sets the screen: a test binary
// that needs one asks for it in each of its suites.
platform::TApplication& TestApplicationOnScreen(int width, int height);

}  // namespace test_support
