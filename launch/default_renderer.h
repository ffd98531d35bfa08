#pragma once

#include <string>

namespace launch {

// The renderer that came with this program: the `qvr` beside the running program,
// else the one in the folder the build installs programs to.
std::string BundledRenderer();

// Points BundledRenderer at another program; an empty path restores the normal search.
void SetBundledRenderer(const std::string& path);

// Sets up the bundled renderer's folder (platform::BundledRendererFolder), which a run
// uses when the settings name none or name that folder: the folder is made, and holds
// as `qvr` a symbolic link to the bundled renderer; a missing or stale link is replaced,
// and a program that the user put there is left alone. Returns the folder, ending with
// the separator; raises platform::Exception naming the folder when it cannot be made.
std::string DefaultRendererFolder();

}  // namespace launch
