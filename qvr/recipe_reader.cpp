/*
 * Reads a recipe in one forward pass: the bytes are cut into lines, each line into words, and the
 * first word selects a row of a syntax table. That row drives the count check, the default, the
 * clamping and the error text, so the parsing loop has no branch per operation apart from the
 * glued first number of "weird". Operation lines become steps in recipe order, while the color
 * line only sets the recipe's color. The first problem found throws, so a caller gets either a
 * complete recipe or none. The words are views into the caller's buffer, which must stay alive
 * during the call; the returned recipe keeps none of them.
 */
#include "qvr/recipe_reader.h"

#include <algorithm>
#include <string_view>

#include "system/ascii.h"

namespace qvr {
namespace {

// Both ends are inclusive, and low must not exceed high, as std::clamp requires.
struct Range {
  int low;
  int high;
};

// What each keyword takes: how many numbers, the default of an optional one, and the safe
// range that each number is clamped into. The ranges hold every value that recipes are
// written with and bound the work of each operation.
struct Syntax {
  const char* keyword;
  Operation operation;
  std::size_t min_count;
  // Must not exceed kMaxNumbers, because it bounds the indexes into `ranges` and into a step's
  // numbers.
  std::size_t max_count;
  // Only the last slot is ever filled in, so min_count may be at most one below max_count.
  int default_number;  // for an optional last number
  std::array<Range, kMaxNumbers> ranges;
};

constexpr Range kByte{0, 255};

// Lookups scan from the top and match exactly, so the order of the rows is free. An operation
// without a row cannot be read, and its name comes out as "?".
const Syntax kSyntax[] = {
    {"basetex1", Operation::kBaseTex, 2, 2, 0, {{{2, 128}, {1, 3}}}},
    {"weird",
     Operation::kWeird,
     9,
     9,
     0,
     {{{1, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}}}},
    {"smooth", Operation::kSmooth, 0, 1, 1, {{{0, 32}}}},
    {"noise", Operation::kNoise, 1, 1, 0, {{kByte}}},
    {"intpol", Operation::kIntpol, 2, 2, 0, {{{2, 128}, {2, 128}}}},
    {"rasterize", Operation::kRasterize, 4, 4, 0, {{{2, 128}, {1, 64}, kByte, kByte}}},
    {"whirl", Operation::kWhirl, 4, 4, 0, {{kByte, kByte, {1, 512}, {-1080, 1080}}}},
    {"ripple", Operation::kRipple, 4, 4, 0, {{kByte, kByte, {1, 512}, {1, 64}}}},
    {"invert", Operation::kInvert, 0, 0, 0, {}},
    {"turbulence",
     Operation::kTurbulence,
     6,
     6,
     0,
     {{{0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 128}, {0, 128}}}},
    {"supertur", Operation::kSuperTur, 2, 2, 0, {{{0, 64}, {0, 64}}}},
    {"emboss", Operation::kEmboss, 3, 3, 0, {{{-1, 1}, {-1, 1}, kByte}}},
    {"scratch", Operation::kScratch, 0, 0, 0, {}},
    {"scratch2", Operation::kScratch2, 0, 0, 0, {}},
};

constexpr std::string_view kColorKeyword = "#color";
constexpr std::string_view kWeirdKeyword = "weird";
constexpr std::size_t kColorCount = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A word as it may be shown in a message: at most 40 characters, other bytes than
// printable ASCII written as \xNN.
std::string Quoted(std::string_view word) {
  // The cut comes before the escaping, so the limit counts bytes of the word and never splits an
  // escape.
  const std::size_t shown = std::min<std::size_t>(word.size(), 40);
  return "\"" +
         platform::WithBytesEscaped(word.substr(0, shown),
                                    [](unsigned char byte) {
                                      // The quote and the backslash are escaped too, so a word
                                      // cannot seem to end early or imitate an escape.
                                      return byte >= 32 && byte < 127 && byte != '"' &&
                                             byte != '\\';
                                    }) +
         (shown < word.size() ? "..." : "") + "\"";
}

// A whole number: an optional sign and at least one digit. Values beyond +-10^9 are held
// at that bound, which is far outside every safe range and so clamps like any other.
bool ParseWholeNumber(std::string_view word, int& value) {
  // `value` is written only on success; on false the caller's number is untouched.
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
  // Catches both an empty word and a sign with no digit after it.
  if (i == word.size()) return false;
  long long magnitude = 0;
  for (; i < word.size(); ++i) {
    if (!IsDigit(word[i])) return false;
    // Capping at every digit keeps the product near 10^10 at most, so no length of input
    // overflows. The loop still runs to the end, so a bad character after many digits is found.
    magnitude = std::min<long long>(magnitude * 10 + (word[i] - '0'), 1000000000LL);
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // Blanks at the end of a line leave i equal to start, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string CountText(std::size_t count) {
  return count == 0 ? "no numbers" : count == 1 ? "1 number" : std::to_string(count) + " numbers";
}

std::string NeedsText(const char* keyword, std::size_t min_count, std::size_t max_count,
                      std::size_t got) {
  std::string need = min_count == max_count ? CountText(min_count)
                     : min_count == 0       ? "at most " + CountText(max_count)
                                      : std::to_string(min_count) + " to " + CountText(max_count);
  return std::string(keyword) + " needs " + need + ", got " + std::to_string(got);
}

std::uint64_t HashBytes(const char* data, std::size_t size) {
  // FNV-1a over the bytes, then a final mix so that nearby recipes get unrelated seeds.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Every byte counts, including comments and line ends, so changing LF to CR LF gives another
  // seed.
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast, bytes above 127 would be sign-extended where char is signed, and the seed
    // would depend on the platform.
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001b3ULL;
  }
  // Multiplication carries only upwards; the shifts bring the high bits back down into the low
  // ones.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

// The syntax of a keyword; nullptr for a word that is none.
const Syntax* FindSyntax(std::string_view keyword) {
  for (const Syntax& candidate : kSyntax) {
    if (keyword == candidate.keyword) return &candidate;
  }
  return nullptr;
}

}  // namespace

const char* OperationName(Operation operation) {
  for (const Syntax& syntax : kSyntax) {
    if (syntax.operation == operation) return syntax.keyword;
  }
  return "?";
}

RecipeError::RecipeError(const std::string& name, int line, const std::string& reason)
    : std::runtime_error(name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                         reason),
      line_(line),
      reason_(reason) {}

RecipeError RecipeTooLarge(const std::string& name) {
  return RecipeError(name, 0,
                     "recipe is larger than " + std::to_string(kMaxRecipeBytes) + " bytes");
}

Recipe ReadRecipe(const char* data, std::size_t size, const std::string& name) {
  if (size > kMaxRecipeBytes) throw RecipeTooLarge(name);
  Recipe recipe;
  recipe.seed = HashBytes(data, size);
  bool have_color = false;
  int line_number = 0;
  std::size_t position = 0;
  const std::string_view text(data, size);
  while (position < size) {
    // One line: up to CR LF, LF or CR.
    std::size_t end = position;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(position, end - position);
    position = end;
    // The order of these two checks takes CR LF as one line end, while LF CR counts as two. An
    // empty line still consumes its end, so the loop always advances.
    if (position < size && text[position] == '\r') ++position;
    if (position < size && text[position] == '\n') ++position;
    ++line_number;
    // Blank and comment lines count towards the limit too.
    if (static_cast<std::size_t>(line_number) > kMaxRecipeLines) {
      throw RecipeError(name, line_number,
                        "recipe has more than " + std::to_string(kMaxRecipeLines) + " lines");
    }

    std::vector<std::string_view> words = SplitWords(line);
    // Comments are recognized only at the start of a line: "invert // x" fails with two surplus
    // words.
    if (words.empty() || words[0].substr(0, 2) == "//") continue;

    std::string_view keyword = words[0];
    std::vector<std::string_view> number_words(words.begin() + 1, words.end());
    const Syntax* syntax = nullptr;
    bool is_color = keyword == kColorKeyword;
    if (!is_color) {
      syntax = FindSyntax(keyword);
      // "weird" carries its first number directly after the keyword: "weird2 1 4 ...".
      if (syntax == nullptr && keyword.size() > kWeirdKeyword.size() &&
          keyword.substr(0, kWeirdKeyword.size()) == kWeirdKeyword) {
        // "weird2 1 4" becomes the numbers 2, 1, 4. The suffix is not checked here; the number
        // parser rejects it later if it is no number.
        number_words.insert(number_words.begin(), keyword.substr(kWeirdKeyword.size()));
        keyword = kWeirdKeyword;
        syntax = FindSyntax(keyword);
      }
      if (syntax == nullptr)
        throw RecipeError(name, line_number, "unknown keyword " + Quoted(words[0]));
    }

    const char* keyword_text = is_color ? "#color" : syntax->keyword;
    const std::size_t min_count = is_color ? kColorCount : syntax->min_count;
    const std::size_t max_count = is_color ? kColorCount : syntax->max_count;
    // Must come before the parsing below, which writes into a fixed array without a bounds check
    // of its own.
    if (number_words.size() < min_count || number_words.size() > max_count) {
      throw RecipeError(name, line_number,
                        NeedsText(keyword_text, min_count, max_count, number_words.size()));
    }
    std::array<int, kMaxNumbers> numbers{};
    for (std::size_t i = 0; i < number_words.size(); ++i) {
      if (!ParseWholeNumber(number_words[i], numbers[i])) {
        throw RecipeError(name, line_number, Quoted(number_words[i]) + " is not a whole number");
      }
    }
    if (is_color) {
      for (std::size_t i = 0; i < kColorCount; ++i) {
        // A later color line replaces an earlier one, and the line may stand anywhere among the
        // operations.
        recipe.color[i] = std::clamp(numbers[i], kByte.low, kByte.high);
      }
      have_color = true;
      continue;
    }
    Step step;
    step.operation = syntax->operation;
    step.line = line_number;
    step.count = syntax->max_count;
    // A bare "smooth" has 0 of 1 numbers, so numbers[0] becomes 1. This precedes the clamping, so
    // defaults are held to the range as well.
    if (number_words.size() < syntax->max_count)
      numbers[syntax->max_count - 1] = syntax->default_number;
    for (std::size_t i = 0; i < step.count; ++i) {
      step.numbers[i] = std::clamp(numbers[i], syntax->ranges[i].low, syntax->ranges[i].high);
    }
    recipe.steps.push_back(step);
  }
  if (!have_color) {
    throw RecipeError(name, std::max(line_number, 1), "missing \"#color\" line");
  }
  return recipe;
}

}  // namespace qvr
