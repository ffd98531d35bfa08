#pragma once

// The renderer's command line. Every start of the renderer builds it here.
#include <string>
#include <vector>

namespace launch {

// The renderer program's file name, appended to the renderer folder.
inline constexpr const char* kRendererProgramName = "qvr";
// The bitmap that the renderer writes into the output folder.
inline constexpr const char* kBitmapFileName = "qvr_wall.bmp";

enum class PictureFormat { kBmp, kPng };

// "PNG" or "BMP", for messages.
const char* FormatName(PictureFormat format);

// A picture for the renderer to write.
struct PictureSpec {
  std::string file;
  PictureFormat format = PictureFormat::kBmp;
  // The size; 0 by 0 leaves it to the renderer (256 x 256), and the command names none.
  int width = 0;
  int height = 0;
};

// A start of the renderer: the program and its arguments, each kept whole.
struct RendererCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// `program` with the arguments "random.tex", the picture's file, "/bmp" or "/png", "/q"
// and, with a size, "/size" and "WxH". The renderer finds random.tex beside the program.
RendererCommand BuildRendererCommand(const std::string& program, const PictureSpec& picture);

// The generation run's command: renderer_folder + "qvr" writing output_folder +
// "qvr_wall.bmp" as a bitmap of the renderer's own size. Folders are used as they stand.
RendererCommand PreviewCommand(const std::string& renderer_folder,
                               const std::string& output_folder);

}  // namespace launch
