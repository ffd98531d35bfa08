#pragma once

#include <string>
#include <vector>

namespace renderer {

// The renderer program's file name, appended to the renderer folder.
inline constexpr const char* kRendererProgramName = "qvr";
// The bitmap that the renderer writes into the output folder.
inline constexpr const char* kBitmapFileName = "qvr_wall.bmp";

// What the generation run starts: the program and its arguments, each kept whole.
struct RendererCommand {
  std::string program;
  std::vector<std::string> arguments;

  // The whole command line as one text, for messages: the items joined by blanks.
  std::string DisplayText() const;
};

// The renderer's command line: renderer_folder + "qvr" with the arguments "random.tex",
// output_folder + "qvr_wall.bmp", "/bmp" and "/q". Folders are used as they stand.
RendererCommand BuildRendererCommand(const std::string& renderer_folder,
                                     const std::string& output_folder);

}  // namespace renderer
