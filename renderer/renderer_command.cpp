/*
 * Puts the renderer's command together as separate items, so a folder with blanks stays one
 * argument; the joined text adds no quotes and cannot be split back.
 */
#include "renderer/renderer_command.h"

#include "recipe/recipe_writer.h"

namespace renderer {

std::string RendererCommand::DisplayText() const {
  std::string text = program;
  for (const std::string& argument : arguments) text += ' ' + argument;
  return text;
}

RendererCommand BuildRendererCommand(const std::string& renderer_folder,
                                     const std::string& output_folder) {
  return {renderer_folder + kRendererProgramName,
          {recipe::kRecipeFileName, output_folder + kBitmapFileName, "/bmp", "/q"}};
}

}  // namespace renderer
