#pragma once

// The picture in an X image's pixel layout, for the plain X11 background.
#include <X11/Xlib.h>

#include <cstdint>

namespace platform {

// Writes `argb` (0xAARRGGBB, image->width pixels a row, image->height rows, top row first)
// into the ZPixmap `image`, each colour channel placed into the image's channel mask.
void FillImage(XImage* image, const std::uint32_t* argb);

}  // namespace platform
