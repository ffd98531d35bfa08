// The renderer's command lines, run by the real renderer: what it makes of them is the
// picture asked for, in the file named, with nothing on standard output.
#include "launch/renderer_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "testing/test_support.h"

namespace launch {
namespace {

using test_support::ReadFile;

std::uint32_t Little32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t Big32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The format and the size the file's header says, "BMP 256x256" or "PNG 300x200".
std::string FormatAndSize(const std::string& bytes) {
  if (bytes.size() >= 26 && bytes.compare(0, 2, "BM") == 0) {
    return "BMP " + std::to_string(Little32(bytes, 18)) + "x" + std::to_string(Little32(bytes, 22));
  }
  if (bytes.size() >= 24 && bytes.compare(1, 3, "PNG") == 0) {
    return "PNG " + std::to_string(Big32(bytes, 16)) + "x" + std::to_string(Big32(bytes, 20));
  }
  return "neither";
}

// A renderer folder as a user may name it, holding the recipe and a link to the renderer.
class RendererCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.Path() + "my renderer; $(x) 'q\"/";
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    ASSERT_EQ(symlink(QVR_PROGRAM, (folder_ + kRendererProgramName).c_str()), 0);
    recipe::GeneratorState = 77;
    recipe::WriteRecipe(folder_, 77);
  }

  test_support::ProgramResult Run(const RendererCommand& command) const {
    std::vector<std::string> argv = {command.program};
    argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
    return test_support::RunProgram(command.program, argv);
  }

  test_support::TempDir dir_;
  std::string folder_;
};

TEST_F(RendererCommandTest, ThePreviewsCommandMakesTheBitmapInTheOutputFolder) {
  const std::string output = dir_.Path() + "out folder/";
  ASSERT_EQ(mkdir(output.c_str(), 0755), 0);
  const RendererCommand command = PreviewCommand(folder_, output);
  EXPECT_EQ(command.program, folder_ + "qvr");

  const auto result = Run(command);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string picture = ReadFile(output + kBitmapFileName);
  EXPECT_EQ(picture.size(), 196662u);
  EXPECT_EQ(FormatAndSize(picture), "BMP 256x256");
}

TEST_F(RendererCommandTest, APictureOfItsOwnComesInTheFormatAndSizeAskedFor) {
  struct Case {
    PictureSpec picture;
    std::string made;
  };
  const Case cases[] = {
      {{dir_.Path() + "a.png", PictureFormat::kPng, 300, 200}, "PNG 300x200"},
      {{dir_.Path() + "b.bmp", PictureFormat::kBmp, 64, 512}, "BMP 64x512"},
      {{dir_.Path() + "c.bmp", PictureFormat::kBmp, 0, 0}, "BMP 256x256"},
  };
  for (const Case& c : cases) {
    const auto result = Run(BuildRendererCommand(folder_ + kRendererProgramName, c.picture));
    EXPECT_EQ(result.exit_code, 0) << c.made << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.made;
    EXPECT_EQ(FormatAndSize(ReadFile(c.picture.file)), c.made);
  }
}

}  // namespace
}  // namespace launch
