#pragma once

#include <string>

namespace app {

// The README that came with this program, as the window and the usage name it: the one
// installed beside the program (its prefix's documentation folder, wherever that prefix
// is), else, for a program run from its build tree, the source tree's, else the one in the
// documentation folder the build installs to.
std::string ReadmeFile();

}  // namespace app
