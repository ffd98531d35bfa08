#include "launch/renderer_command.h"

#include <gtest/gtest.h>

namespace launch {
namespace {

TEST(RendererCommand, NamesTheProgramRecipeAndBitmap) {
  const RendererCommand command = PreviewCommand("/opt/render/", "/opt/render/");
  EXPECT_EQ(command.program, "/opt/render/qvr");
  EXPECT_EQ(command.arguments,
            (std::vector<std::string>{"random.tex", "/opt/render/qvr_wall.bmp", "/bmp", "/q"}));
  EXPECT_EQ(command.DisplayText(), "/opt/render/qvr random.tex /opt/render/qvr_wall.bmp /bmp /q");
}

TEST(RendererCommand, KeepsFoldersWholeWithBlanksShellCharactersAndAnyLength) {
  const std::string folder = "/tmp/a b;$(touch x) 'q\"/" + std::string(300, 'l') + "/";
  const RendererCommand command = PreviewCommand(folder, "/data/");
  EXPECT_EQ(command.program, folder + "qvr");
  ASSERT_EQ(command.arguments.size(), 4u);
  EXPECT_EQ(command.arguments[1], "/data/qvr_wall.bmp");
  // A folder without a final separator is used as it stands.
  EXPECT_EQ(PreviewCommand("/opt/r", "").program, "/opt/rqvr");
  EXPECT_EQ(PreviewCommand("/opt/r", "").arguments[1], "qvr_wall.bmp");
}

}  // namespace
}  // namespace launch
