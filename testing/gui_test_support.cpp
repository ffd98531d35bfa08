#include "testing/gui_test_support.h"

#include <cstring>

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

}  // namespace test_support
