// qvr: renders a texture recipe into a picture file.
#include <cstdio>
#include <string>
#include <vector>

#include "qvr/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  return qvr::RunCommandLine(arguments, stdout, stderr);
}
