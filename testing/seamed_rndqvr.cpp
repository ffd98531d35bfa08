// The program as the tests run it: the shipped start-up with its seams set from
// RNDQVR_TEST_HOOKS, a comma-separated list of
//   boxes-to-stderr  error boxes are written as "box: <caption>: <text>" on standard error;
//   close-window     once the window is up, "window: shown=<0|1> set-wallpaper=<0|1>" is
//                    written on standard error and the window is closed, as a user would;
//   fail-create      the main window's creation fails as when its form data is missing.
// It is built as "rndqvr" in a folder of its own, beside a link to the renderer, so that
// its title, its module name and where it finds the renderer are those of the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "startup/startup.h"
#include "system/exception.h"
#include "window/randqvr.h"

namespace {

bool HookIsOn(const char* name) {
  const char* hooks = std::getenv("RNDQVR_TEST_HOOKS");
  if (hooks == nullptr) return false;
  return (std::string(",") + hooks + ",").find(std::string(",") + name + ",") != std::string::npos;
}

// A window's form data could not be found.
class EResNotFound : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const override { return "EResNotFound"; }
};

}  // namespace

int main(int argc, char** argv) {
  app::StartupSeams seams;
  if (HookIsOn("boxes-to-stderr")) {
    seams.show_box = [](const std::string& caption, const std::string& text) {
      std::fprintf(stderr, "box: %s: %s\n", caption.c_str(), text.c_str());
    };
  }
  if (HookIsOn("fail-create")) {
    seams.creating_window = [] { throw EResNotFound("Resource Tform1 not found"); };
  }
  if (HookIsOn("close-window")) {
    seams.window_up = [] {
      std::fprintf(stderr, "window: shown=%d set-wallpaper=%d\n", form1->isVisible() ? 1 : 0,
                   form1->CheckBox1->isChecked() ? 1 : 0);
      form1->close();
    };
  }
  return app::RNDQVR(argc, argv, seams);
}
