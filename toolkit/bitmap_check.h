#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Whether a file's bytes hold a Windows bitmap that can be decoded without reading past
// its end: the "BM" signature, a core (12-byte) or information (40-byte) header, sane
// dimensions and bit depth, and a palette and pixel data that lie wholly inside the file.
bool IsLoadableBitmap(const std::uint8_t* data, std::size_t size);

}  // namespace platform
