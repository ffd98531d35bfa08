// rndqvr-recipe: prints or writes the texture recipe for a seed.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "recipe/generator.h"
#include "recipe/recipe_writer.h"
#include "system/text_file.h"

namespace {

constexpr const char* kUsage =
    "usage: rndqvr-recipe SEED [FOLDER]\n"
    "  SEED    decimal 0..65535; 0 draws a seed from the clock\n"
    "  FOLDER  write FOLDER + \"random.tex\" instead of printing the recipe\n";

std::optional<std::uint16_t> ParseSeed(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > 5) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::optional<std::uint16_t> seed =
      argc == 2 || argc == 3 ? ParseSeed(argv[1]) : std::nullopt;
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
  try {
    recipe::WriteRecipe(argv[2], run_seed);
  } catch (const platform::EInOutError& error) {
    std::fprintf(stderr, "rndqvr-recipe: %s%s: %s\n", argv[2], recipe::kRecipeFileName,
                 error.what());
    return 1;
  }
  return 0;
}
