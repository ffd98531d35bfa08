/*
 * Turns the argument words into a set of options, renders the recipe they name and writes the
 * picture, reducing the outcome to an exit code. Parsing comes first and touches no file, so a
 * malformed command line is refused before anything is read. The recipe then passes through
 * reading, a work limit, rendering and encoding in that order, and the output is written only when
 * the whole field has been rendered. The parsing helpers report mistakes by throwing, and the
 * entry point turns those, the recipe and file errors and a lack of memory into messages and
 * codes.
 */
#include "qvr/command_line.h"

#include <optional>

#include "qvr/image_file.h"
#include "qvr/recipe_reader.h"
#include "qvr/texture.h"
#include "system/ascii.h"

namespace qvr {
namespace {

// The limits and defaults are plain text here, so a change to kMaxThreads, kMaxSize or
// kDefaultSize has to be repeated by hand.
constexpr const char* kUsage =
    "usage: qvr RECIPE OUTPUT [options]\n"
    "Renders the texture recipe RECIPE into the picture OUTPUT.\n"
    "A relative RECIPE is read from the folder of the qvr program as it was started.\n"
    "  /bmp        write a Windows bitmap, 24 bits a pixel (the default)\n"
    "  /png        write PNG\n"
    "  /q          quiet: print nothing but errors\n"
    "  /size WxH   render W x H pixels, 1 to 8192 on a side (default 256x256)\n"
    "  /threads N  render on N threads, 1 to 256 (default: by the size, up to every\n"
    "              processor this process may run on); the picture is the same for any N\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "Options may also be written with \"-\" (-bmp, -png, -q, -size, -threads).\n"
    "Exit codes: 0 rendered, 1 a file could not be read or written, 2 a usage or recipe "
    "error.\n";

enum class Format { kBmp, kPng };

// ParseThreads reads at most three digits, so a limit above 999 would need that check widened too.
constexpr int kMaxThreads = 256;

// The initial values stand for options that were not given. After a request for help or the
// version, recipe and output stay empty.
struct Options {
  std::string recipe;
  std::string output;
  Format format = Format::kBmp;
  bool quiet = false;
  bool help = false;
  bool version = false;
  int width = kDefaultSize;
  int height = kDefaultSize;
  int threads = 0;  // 0: DefaultThreads
};

// Kept apart from RecipeError, which gives the same exit code, because only a usage mistake is
// followed by the usage text.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "/size" and friends: the word without its "/" or "-" when it is one of our options.
std::optional<std::string> OptionName(const std::string& word) {
  if (word == "--help") return std::string("help");
  if (word == "--version") return std::string("version");
  // A lone "-" is too short to be an option and ends up as a file name.
  if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return std::nullopt;
  // Only one leading character is dropped and case is ignored: "/PNG" gives "png", but "--png"
  // gives "-png", which matches nothing and is later refused as unknown.
  const std::string name = platform::AsciiLowered(word.substr(1));
  if (name == "bmp" || name == "png" || name == "q" || name == "size" || name == "threads" ||
      name == "h" || name == "?" || name == "help") {
    return name == "h" || name == "?" ? std::string("help") : name;
  }
  return std::nullopt;
}

// Returns false for anything but 1 to 4 digits within range. `side` may already be overwritten by
// then, so a caller must not use it after a failure.
bool ParseSide(const std::string& text, int& side) {
  // Four digits reach 9999 at most, so the sum below cannot overflow.
  if (text.empty() || text.size() > 4) return false;
  side = 0;
  for (char c : text) {
    if (!platform::IsAsciiDigit(c)) return false;
    side = side * 10 + (c - '0');
  }
  return side >= 1 && side <= kMaxSize;
}

void ParseThreads(const std::string& text, Options& options) {
  int threads = 0;
  bool digits = !text.empty() && text.size() <= 3;
  for (char c : text) {
    // Once false, this stays false: "12a" stops adding at 12 and is refused below. Zero is refused
    // as well, which keeps it free to mean that no count was given.
    digits = digits && platform::IsAsciiDigit(c);
    if (digits) threads = threads * 10 + (c - '0');
  }
  if (!digits || threads < 1 || threads > kMaxThreads) {
    throw UsageError("bad thread count \"" + text + "\": give 1 to " + std::to_string(kMaxThreads));
  }
  options.threads = threads;
}

void ParseSize(const std::string& text, Options& options) {
  // The search runs on a lowered copy so that "640X480" works too. The split is at the first x, so
  // in "1x2x3" the second side is "2x3", which ParseSide refuses.
  const std::size_t x = platform::AsciiLowered(text).find('x');
  if (x == std::string::npos || !ParseSide(text.substr(0, x), options.width) ||
      !ParseSide(text.substr(x + 1), options.height)) {
    throw UsageError("bad size \"" + text + "\": give WxH with sides of 1 to " +
                     std::to_string(kMaxSize));
  }
}

// Names and options may come in any order, and a repeated option overrides the earlier one: "/png
// /bmp" writes a bitmap.
Options ParseArguments(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> names;
  bool only_names = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (!only_names && word == "--") {
      only_names = true;
      continue;
    }
    // After "--" nothing is looked up, so "/png" or even a second "--" is then a file name.
    const std::optional<std::string> option = only_names ? std::nullopt : OptionName(word);
    if (!option) {
      // A word with "-" in front that is none of ours is a mistake, not a file name
      // (write "--" first for a file name that begins with "-"). A word that holds a "/"
      // names a file in a folder, whatever it begins with: no option holds one, and the
      // system names the output as a folder followed by the file name ("-x/qvr_wall.bmp").
      if (!only_names && word.size() > 1 && word[0] == '-' && word.find('/') == std::string::npos) {
        throw UsageError("unknown option " + word);
      }
      names.push_back(word);
    } else if (*option == "help") {
      options.help = true;
    } else if (*option == "version") {
      options.version = true;
    } else if (*option == "bmp") {
      options.format = Format::kBmp;
    } else if (*option == "png") {
      options.format = Format::kPng;
    } else if (*option == "q") {
      options.quiet = true;
    } else if (*option == "threads") {
      if (i + 1 >= arguments.size()) throw UsageError(word + " needs a number after it");
      // The next word is consumed as the value whatever it looks like, so "/threads /q" fails as a
      // bad count rather than setting quiet.
      ParseThreads(arguments[++i], options);
    } else {  // size
      if (i + 1 >= arguments.size()) throw UsageError(word + " needs WxH after it");
      ParseSize(arguments[++i], options);
    }
  }
  // Help and version need no file names, so they leave before the count. The loop has seen every
  // word by now, so an unknown option beside "--help" is still an error.
  if (options.help || options.version) return options;
  if (names.size() < 2) throw UsageError("give a RECIPE and an OUTPUT file");
  if (names.size() > 2) throw UsageError("unexpected argument " + names[2]);
  // An empty argument is no option and is collected as a name, so it has to be caught here.
  if (names[0].empty() || names[1].empty()) throw UsageError("empty file name");
  options.recipe = names[0];
  options.output = names[1];
  return options;
}

}  // namespace

std::string RecipePath(const std::string& program, const std::string& recipe) {
  if (!recipe.empty() && recipe[0] == '/') return recipe;
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return recipe;
  // The slash is kept: "/opt/qvr/qvr" and "wall.tex" give "/opt/qvr/wall.tex". The output path
  // does not go through here and stays as typed.
  return program.substr(0, slash + 1) + recipe;
}

int RunCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
  Options options;
  try {
    options = ParseArguments(arguments);
  } catch (const UsageError& error) {
    std::fprintf(err, "qvr: %s\n%s", error.what(), kUsage);
    return kExitUsageError;
  }
  if (options.help || options.version) {
    // Help that nobody receives is no success: a full disk or a closed pipe says so.
    const bool written = std::fputs(options.help ? kUsage : "qvr " RNDQVR_VERSION "\n", out) >= 0 &&
                         std::fflush(out) == 0;
    if (written) return kExitRendered;
    std::fputs("qvr: cannot write to standard output\n", err);
    return kExitFileError;
  }
  const std::string program = arguments.empty() ? std::string() : arguments[0];
  try {
    const std::string path = RecipePath(program, options.recipe);
    std::string text;
    // FileTooLarge is a FileError, so without this inner handler it would reach the file error
    // handler below and exit with 1.
    try {
      text = ReadFileLimited(path, kMaxRecipeBytes);
    } catch (const FileTooLarge&) {
      throw RecipeTooLarge(options.recipe);
    }
    const Recipe recipe = ReadRecipe(text.data(), text.size(), options.recipe);
    const double work = EstimatedWork(recipe, options.width, options.height);
    // Checked before rendering, so a refused recipe costs no render and leaves the output
    // untouched. Work exactly at the limit passes.
    if (work > kMaxWork) {
      char reason[160];
      std::snprintf(reason, sizeof reason,
                    "too much work at %dx%d pixels: %.1f times the most that qvr renders; "
                    "render it smaller or with fewer steps",
                    options.width, options.height, work / kMaxWork);
      throw RecipeError(options.recipe, 0, reason);
    }
    const int threads =
        options.threads > 0 ? options.threads : DefaultThreads(options.width, options.height);
    const Field field = RenderField(recipe, options.width, options.height, threads);
    // A PNG is built whole in memory before it is written, while a bitmap is coloured and written
    // in parts. Either way the file at the output path is replaced only once the new one is
    // complete.
    if (options.format == Format::kPng) {
      const FileBytes bytes = EncodePng(field, recipe.color, threads);
      WriteFileAtomically(options.output, bytes.data(), bytes.size());
    } else {
      WriteBmpFile(options.output, field, recipe.color, threads);
    }
    // Reported only after the write has succeeded, since a failure throws past this line.
    if (!options.quiet) {
      std::fprintf(out, "qvr: wrote %s, %dx%d pixels\n", options.output.c_str(), field.width,
                   field.height);
    }
    return kExitRendered;
  } catch (const RecipeError& error) {
    std::fprintf(err, "qvr: %s\n", error.what());
    return kExitUsageError;
  } catch (const FileError& error) {
    std::fprintf(err, "qvr: %s\n", error.what());
    // Running out of memory shares this exit code. Exceptions of other kinds are not caught here
    // and reach the caller.
    return kExitFileError;
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "qvr: not enough memory for %dx%d pixels\n", options.width, options.height);
    return kExitFileError;
  }
}

}  // namespace qvr
