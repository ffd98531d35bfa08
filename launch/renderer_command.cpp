/*
 * Builds the renderer's argument list; the preview goes through the same builder with size 0 by 0,
 * so its command has no /size.
 */
#include "launch/renderer_command.h"

#include "recipe/recipe_writer.h"

namespace launch {

const char* FormatName(PictureFormat format) {
  return format == PictureFormat::kPng ? "PNG" : "BMP";
}

RendererCommand BuildRendererCommand(const std::string& program, const PictureSpec& picture) {
  RendererCommand command{program,
                          {recipe::kRecipeFileName, picture.file,
                           picture.format == PictureFormat::kPng ? "/png" : "/bmp", "/q"}};
  // One positive side is enough to name a size; 300 by 200 adds "/size" and "300x200".
  if (picture.width > 0 || picture.height > 0) {
    command.arguments.push_back("/size");
    command.arguments.push_back(std::to_string(picture.width) + "x" +
                                std::to_string(picture.height));
  }
  return command;
}

RendererCommand PreviewCommand(const std::string& renderer_folder,
                               const std::string& output_folder) {
  // Plain joining, so folders must end with a separator: "/a/" gives "/a/qvr", but "/a" gives
  // "/aqvr".
  return BuildRendererCommand(renderer_folder + kRendererProgramName,
                              {output_folder + kBitmapFileName, PictureFormat::kBmp, 0, 0});
}

}  // namespace launch
