#include "testing/gui_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace test_support {

std::vector<std::string> Texts(const std::vector<ShownError>& shown) {
  std::vector<std::string> texts;
  for (const ShownError& error : shown) texts.push_back(error.text);
  return texts;
}

platform::TApplication& TestApplication(const char* program_path) {
  if (platform::TApplication* existing = platform::TApplication::Instance()) return *existing;
  // The application keeps argc and argv for its whole life.
  static int argc = 1;
  static char* argv[] = {strdup(program_path), nullptr};
  return *new platform::TApplication(argc, argv);
}

platform::TApplication& TestApplicationOnScreen(int width, int height) {
  if (platform::TApplication* existing = platform::TApplication::Instance()) return *existing;
  // The offscreen platform reads its screens from a file named in its options, once, as
  // the application is made.
  const std::filesystem::path config = std::filesystem::temp_directory_path() /
                                       ("rndqvr-screen-" + std::to_string(::getpid()) + ".json");
  std::ofstream(config) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": "
                        << width << ", \"height\": " << height
                        << ", \"logicalDpi\": 96, \"dpr\": 1}]}\n";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
  platform::TApplication& application = TestApplication();
  std::filesystem::remove(config);
  return application;
}

}  // namespace test_support
