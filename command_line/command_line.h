#pragma once

// The argument text that the program is started with, split into arguments, and the
// conversion of an argument to an integer.
#include <cstdint>
#include <string>
#include <vector>

#include "system/exception.h"

namespace app {

class EConvertError : public platform::Exception {
 public:
  explicit EConvertError(const std::string& message) : platform::Exception(message) {}
  const char* ClassName() const override { return "EConvertError"; }
};

// The command line as the system would hand it over: the arguments joined by single
// blanks.
std::string ArgumentText(const std::vector<std::string>& arguments);

// Splits the argument text: it ends at its first NUL; runs of characters with codes 1 to
// 32 separate arguments; there is no quoting and no escape.
std::vector<std::string> SplitArguments(const std::string& argument_text);

// The argument text's argument at `index` (0 is the first), or the empty text.
std::string ArgumentAt(const std::string& argument_text, std::size_t index);

// Converts a text to a signed 32-bit integer: blanks at the start, an optional sign, then
// decimal digits or "$" and hexadecimal digits, and nothing after them. Decimal values
// must lie in the 32-bit range; hexadecimal ones may have at most 32 significant bits,
// taken as signed. A minus sign negates in two's complement. Raises EConvertError with
// "'%s' is not a valid integer value" for any other text.
std::int32_t StrToInt(const std::string& text);

// The seed that an argument gives: the low 16 bits of its integer value.
std::uint16_t SeedFromArgument(const std::string& argument);

// What a start asks for besides a run: a first argument of "--help" or "-h" asks for the
// usage, "--version" for the version. Any other first argument is a seed.
enum class InformationRequest { kNone, kHelp, kVersion };
InformationRequest InformationRequestOf(const std::string& argument_text);

// Whether an argument is written as an option, "-" and a letter or "--" (such as "-v" or
// "--list"): one that is not a word the program knows was no seed either, and its error
// line points to the usage.
bool WrittenAsOption(const std::string& argument);

}  // namespace app
