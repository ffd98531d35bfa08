#pragma once

#include <string>

namespace platform {

// "file://" and the path, every byte but letters, digits and "-._~/" percent-encoded.
std::string FileUri(const std::string& path);

}  // namespace platform
