/*
 * Splits the renderer's messages into lines without trailing blanks, then searches them from the
 * end for the one that gives the reason.
 */
#include "launch/renderer_messages.h"

#include <cctype>
#include <vector>

#include "launch/renderer_command.h"

namespace launch {

std::string RendererReason(const std::string& messages) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    bool blank = true;
    for (const char c : line) blank = blank && std::isspace(static_cast<unsigned char>(c));
    if (!blank) lines.push_back(line);
    start = end + 1;
  }
  const std::string own = std::string(kRendererProgramName) + ": ";
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    // rfind with position 0 matches only at the line's start, so "x qvr: y" is passed over.
    if (line->rfind(own, 0) == 0) return *line;
  }
  return lines.empty() ? "" : lines.back();
}

}  // namespace launch
