#pragma once

// The reader of texture recipes: turns the bytes of a recipe into the list of steps that
// the renderer applies. It works on a byte buffer and touches no file, so that it can be
// fed anything (tests, the fuzzer).
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvr {

// At most this many lines and bytes are read; a larger recipe is a recipe error.
inline constexpr std::size_t kMaxRecipeLines = 10000;
inline constexpr std::size_t kMaxRecipeBytes = 1024 * 1024;

enum class Operation {
  kBaseTex,     // "basetex1 S T"
  kWeird,       // "weirdA b1 .. b8"
  kSmooth,      // "smooth" or "smooth N"
  kNoise,       // "noise A"
  kIntpol,      // "intpol X Y"
  kRasterize,   // "rasterize S B L H"
  kWhirl,       // "whirl X Y R A"
  kRipple,      // "ripple X Y R L"
  kInvert,      // "invert"
  kTurbulence,  // "turbulence a1 a2 a3 a4 SX SY"
  kSuperTur,    // "supertur A F"
  kEmboss,      // "emboss DX DY L"
  kScratch,     // "scratch"
  kScratch2,    // "scratch2"
};

// The keyword of an operation as it stands in a recipe ("basetex1", "weird", ...).
const char* OperationName(Operation operation);

inline constexpr std::size_t kMaxNumbers = 9;

// One operation line: its numbers already clamped into their safe ranges. Operations whose
// number is optional ("smooth") get their default filled in, so `count` is always the full
// count of the operation.
struct Step {
  Operation operation = Operation::kInvert;
  int line = 0;  // 1-based line in the recipe, for messages
  std::size_t count = 0;
  std::array<int, kMaxNumbers> numbers{};
};

struct Recipe {
  std::vector<Step> steps;
  std::array<int, 3> color{};
  // Seeds every random choice of the renderer: a hash of the recipe's bytes, so the same
  // recipe always renders the same picture.
  std::uint64_t seed = 0;
};

// A recipe that cannot be read. what() is "NAME:LINE: reason" (or "NAME: reason" when no
// line is to blame); the command line puts "qvr: " in front.
class RecipeError : public std::runtime_error {
 public:
  RecipeError(const std::string& name, int line, const std::string& reason);
  int Line() const { return line_; }
  const std::string& Reason() const { return reason_; }

 private:
  int line_;
  std::string reason_;
};

// The error for a recipe of more than kMaxRecipeBytes.
RecipeError RecipeTooLarge(const std::string& name);

// Reads a recipe from `size` bytes at `data`. `name` is used in messages only. Lines may end
// with CR LF, LF or CR; blank lines, "//" comment lines and blanks around words are
// allowed. Numbers outside an operation's range are clamped into its safe range (see
// RECIPES.md). Raises RecipeError for an unknown keyword, a wrong count of numbers, a word
// that is not a whole number, a missing "#color" line, or a recipe over the limits.
Recipe ReadRecipe(const char* data, std::size_t size, const std::string& name);

}  // namespace qvr
