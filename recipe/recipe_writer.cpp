#include "recipe/recipe_writer.h"

#include <initializer_list>

#include "recipe/generator.h"
#include "system/atomic_file.h"
#include "system/text_file.h"

namespace recipe {
namespace {

// Builds one line: the literal followed by its numbers, separated by single spaces. The
// literal supplies what precedes the first number: a space, or nothing for "weird".
std::string Line(const char* literal, std::initializer_list<int> numbers) {
  std::string text = literal;
  bool first = true;
  for (int number : numbers) {
    if (!first) text += ' ';
    text += std::to_string(number);
    first = false;
  }
  return text;
}

int R(std::uint16_t n) { return RandomBelow(n); }

}  // namespace

void ComposeRecipe(std::uint16_t seed, const std::function<void(const std::string&)>& sink) {
  // Numbers are drawn into named values before the line is built: the draws must
  // follow the line's left-to-right order, and that order is then plain to see.
  sink("// Random QVR Texture");
  sink("// Seed #" + std::to_string(seed));

  switch (R(3)) {
    case 0: {
      const int scale = R(32) + 8;
      const int style = R(3) + 1;
      sink(Line("basetex1 ", {scale, style}));
      sink(Line("smooth ", {R(4)}));
      break;
    }
    case 1: {
      std::string weird = Line("weird", {R(5) + 1});
      // The first number, 1..5, is joined to the word and eight numbers in 1..4 follow, as in
      // "weird3 1 4 2 2 1 3 4 1".
      for (int i = 0; i < 8; ++i) weird += ' ' + std::to_string(R(4) + 1);
      sink(weird);
      sink(Line("smooth ", {R(2)}));
      break;
    }
    default: {
      sink(Line("noise ", {R(64) + 32}));
      const int first = R(8) + 8;
      const int second = R(8) + 8;
      sink(Line("intpol ", {first, second}));
      break;
    }
  }

  const int passes = R(9) + 1;
  for (int pass = 0; pass < passes; ++pass) {
    // Each effect's test takes its draw whether or not the effect is written, so a pass that adds
    // no line still uses eleven draws.
    if (R(8) == 0) sink("smooth");
    if (R(16) == 0) {
      // Declarators in one declaration are evaluated left to right, so a gets the first draw.
      // Ordinary call arguments would carry no such guarantee.
      const int a = R(16) + 8, b = R(64) + 1, c = R(128), d = R(128) + 128;
      sink(Line("rasterize ", {a, b, c, d}));
      sink("smooth");
    }
    if (R(8) == 0) {
      // The count, 1..3, is drawn once before the loop; each line then takes four draws of its
      // own.
      const int lines = R(3) + 1;
      for (int i = 0; i < lines; ++i) {
        const int x = R(256), y = R(256), radius = R(256) + 32, angle = R(256) + 32;
        sink(Line("whirl ", {x, y, radius, angle}));
      }
    }
    if (R(8) == 0) {
      const int lines = R(3) + 1;
      for (int i = 0; i < lines; ++i) {
        const int x = R(256), y = R(256), radius = R(256) + 32, wave = R(16) + 2;
        sink(Line("ripple ", {x, y, radius, wave}));
      }
    }
    if (R(5) == 0) {
      sink(Line("noise ", {R(64)}));
      sink(Line("smooth ", {R(5)}));
    }
    if (R(5) == 0) sink("invert");
    if (R(8) == 0) {
      const int a = R(5), b = R(5), c = R(5), d = R(5), e = R(64), f = R(64);
      sink(Line("turbulence ", {a, b, c, d, e, f}));
      sink("smooth");
    }
    if (R(16) == 0) {
      const int a = R(32), b = R(32);
      sink(Line("supertur ", {a, b}));
    }
    if (R(8) == 0) {
      // dx and dy lie in -1..1, the only recipe numbers that can be negative; level lies in
      // 190..253.
      const int dx = R(3) - 1, dy = R(3) - 1, level = R(64) + 190;
      sink(Line("emboss ", {dx, dy, level}));
    }
    if (R(16) == 0) sink("scratch");
    if (R(16) == 0) sink("scratch2");
  }

  const int red = R(256), green = R(256), blue = R(256);
  sink(Line("#color ", {red, green, blue}));
}

void WriteRecipe(const std::string& folder, std::uint16_t seed) {
  const std::string path = folder + kRecipeFileName;
  // The system takes a name up to its first NUL: "/a\0/random.tex" would write "/a".
  if (path.find('\0') != std::string::npos) {
    throw platform::EInOutError(platform::io_code::kInvalidFilename, path);
  }
  std::string text;
  ComposeRecipe(seed, [&text](const std::string& line) { text += line + "\r\n"; });
  // Replaced in one step, so that a renderer, or a run after a killed one, never reads half
  // a recipe. It is made again at will: a link in its place is replaced, never written
  // through, and losing it in a crash costs nothing, so it is not flushed.
  const platform::ReplaceResult written = platform::ReplaceFileAtomically(
      path, text, platform::Durability::kWhenTheSystemFlushes, platform::Links::kReplaceLink);
  if (written.ok) return;
  // What the writer refuses on its own (a FIFO or a device in the file's place) may not be
  // written.
  if (written.error_number == 0) {
    throw platform::EInOutError(platform::io_code::kAccessDenied, path);
  }
  throw platform::EInOutError::FromErrno(written.error_number, path);
}

}  // namespace recipe
