// rndqvr-recipe: prints or writes the texture recipe for a seed.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "command_line/command_line.h"
#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "system/folders.h"
#include "system/text_file.h"

namespace {

constexpr const char* kUsage =
    "usage: rndqvr-recipe SEED [FOLDER]\n"
    "  SEED    an integer as rndqvr takes it (decimal, or $ and hexadecimal digits, within\n"
    "          32 bits); its low 16 bits are the seed, and 0 draws a seed from the clock\n"
    "  FOLDER  write FOLDER/random.tex instead of printing the recipe\n"
    "rndqvr-recipe --help (also -h) shows this text, --version the version.\n";

constexpr const char* kVersion = "rndqvr-recipe " RNDQVR_VERSION "\n";

// Help and the version go to standard output; a failure to write them is no success.
int PrintInformation(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "rndqvr-recipe: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

// The seed as rndqvr takes it from its argument, or nothing for a text that is no integer.
std::optional<std::uint16_t> ParseSeed(const char* text) {
  try {
    return app::SeedFromArgument(text);
  } catch (const app::EConvertError& error) {
    std::fprintf(stderr, "rndqvr-recipe: %s\n", error.what());
    return std::nullopt;
  }
}

// A folder is a folder with or without its final separator.
std::string AsFolder(std::string folder) {
  if (folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return PrintInformation(kUsage);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return PrintInformation(kVersion);
  const bool arguments_fit = (argc == 2 || argc == 3) && (argc == 2 || argv[2][0] != '\0');
  const std::optional<std::uint16_t> seed = arguments_fit ? ParseSeed(argv[1]) : std::nullopt;
  if (!seed) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::uint16_t run_seed = recipe::ApplySeedRule(*seed);
  if (argc == 2) {
    std::string text;
    recipe::ComposeRecipe(run_seed, [&text](const std::string& line) { text += line + "\r\n"; });
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "rndqvr-recipe: cannot write the recipe to standard output\n");
      return 1;
    }
    return 0;
  }
  const std::string folder = AsFolder(argv[2]);
  try {
    recipe::WriteRecipe(folder, run_seed);
  } catch (const platform::EInOutError& error) {
    std::fprintf(stderr, "rndqvr-recipe: %s: %s\n", error.what(), error.Subject().c_str());
    return 1;
  }
  return 0;
}
