#pragma once

#include <string>

namespace platform {

// Whether the X display shows a window of the desktop type (the window that a desktop
// program draws the desktop in) whose class is `window_class`, or of any class when it is
// empty. A display that cannot be opened shows none.
bool DesktopWindowShown(const std::string& display_name, const std::string& window_class);

}  // namespace platform
