#pragma once

// What a renderer said on its error output, reduced to the one line that tells why it
// failed.
#include <string>

namespace launch {

// The renderer's reason: the last line that begins with the renderer's name and a colon
// ("qvr: random.tex:7: whirl needs 4 numbers"), as its error lines do, also when usage
// text follows one; else the last line that holds more than blanks; else empty.
std::string RendererReason(const std::string& messages);

}  // namespace launch
