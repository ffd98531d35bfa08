// qvr: renders a texture recipe into a picture file.
#include <cstdio>
#include <string>
#include <vector>

#include "qvr/command_line.h"
#include "system/atomic_file.h"

int main(int argc, char** argv) {
  // The window ends a run that it no longer waits for with SIGTERM; the picture being
  // written then leaves no temporary behind.
  platform::RemoveTemporaryOnTerminationSignals();
  const std::vector<std::string> arguments(argv, argv + argc);
  return qvr::RunCommandLine(arguments, stdout, stderr);
}
