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

// The test process's application object, as if the program had been started as
// `program_path` (which gives its title). One that has been asked to end, or that was made
// for another program path, is deleted and made anew, as the program would start again:
// fixtures call this in SetUp, so that no case sees the end or the title of another.
platform::TApplication& TestApplication(const char* program_path = "rndqvr");

// The same, with one offscreen screen of `width` x `height` pixels, where placement on the
// screen matters. An application made anew keeps the screen it was first made with.
platform::TApplication& TestApplicationOnScreen(int width, int height);

}  // namespace test_support
