#include "testing/gui_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace test_support {

std::vector<std::string> Texts(const std::vector<ShownError>& shown) {
  std::vector<std::string> texts;
  for (const ShownError& error : shown) texts.push_back(error.text);
  return texts;
}

namespace {

// What the current application was made with. The application keeps argc and argv for its
// whole life, so they live here.
struct MadeWith {
  std::string program_path;
  std::optional<std::pair<int, int>> screen;
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
};

MadeWith& Made() {
  static MadeWith made;
  return made;
}

platform::TApplication& Make(const std::string& program_path,
                             std::optional<std::pair<int, int>> screen) {
  MadeWith& made = Made();
  if (platform::TApplication* existing = platform::TApplication::Instance()) {
    if (!existing->Terminated() && made.program_path == program_path) return *existing;
    delete existing;
  }
  if (!screen) screen = made.screen;
  made.program_path = program_path;
  made.screen = screen;
  made.argc = 1;
  made.argv[0] = made.program_path.data();
  if (!screen) return *new platform::TApplication(made.argc, made.argv);

  // The offscreen platform reads its screens from a file named in its options, once, as
  // the application is made.
  const std::filesystem::path config = std::filesystem::temp_directory_path() /
                                       ("rndqvr-screen-" + std::to_string(::getpid()) + ".json");
  std::ofstream(config) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": "
                        << screen->first << ", \"height\": " << screen->second
                        << ", \"logicalDpi\": 96, \"dpr\": 1}]}\n";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
  auto* application = new platform::TApplication(made.argc, made.argv);
  std::filesystem::remove(config);
  return *application;
}

}  // namespace

platform::TApplication& TestApplication(const char* program_path) {
  return Make(program_path, std::nullopt);
}

platform::TApplication& TestApplicationOnScreen(int width, int height) {
  return Make(Made().program_path.empty() ? "rndqvr" : Made().program_path,
              std::make_pair(width, height));
}

}  // namespace test_support
