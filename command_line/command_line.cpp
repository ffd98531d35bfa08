/*
 * Turns the program's arguments into a seed or a request for information. The arguments are joined
 * to one text and split again at blanks and control characters, so boundaries between the original
 * arguments are not kept. StrToInt then converts strictly and raises an error for a bad text, and
 * SeedFromArgument cuts its result to 16 bits.
 */
#include "command_line/command_line.h"

#include "system/ascii.h"

namespace app {
namespace {

// The cast makes bytes above 127 count as 128 to 255, so they stay part of an argument.
bool IsSeparator(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

int HexDigit(char c) {
  if (platform::IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ArgumentText(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    text += arguments[i];
  }
  return text;
}

std::vector<std::string> SplitArguments(const std::string& argument_text) {
  // Without a NUL find gives npos, and substr keeps the whole text.
  const std::string text = argument_text.substr(0, argument_text.find('\0'));
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsSeparator(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !IsSeparator(text[at])) ++at;
    // Separators at the end leave an empty piece, which is dropped here.
    if (at > start) arguments.push_back(text.substr(start, at - start));
  }
  return arguments;
}

std::string ArgumentAt(const std::string& argument_text, std::size_t index) {
  const std::vector<std::string> arguments = SplitArguments(argument_text);
  return index < arguments.size() ? arguments[index] : std::string();
}

std::int32_t StrToInt(const std::string& text) {
  // Holds the text as given, so the message includes leading blanks.
  const auto invalid = [&text] {
    return EConvertError(platform::FormatMessage("'%s' is not a valid integer value", text));
  };
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  // Steps over one sign at most; a second one fails as a digit.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

  std::uint32_t magnitude = 0;
  if (at < text.size() && text[at] == '$') {
    ++at;
    if (at == text.size()) throw invalid();
    for (; at < text.size(); ++at) {
      const int digit = HexDigit(text[at]);
      if (digit < 0) throw invalid();
      // Counts bits, not digits, so leading zeros are free. "$FFFFFFFF" passes, as the value
      // before its last digit is 0FFFFFFF; a ninth F is refused.
      if (magnitude > 0x0FFFFFFFu) throw invalid();  // a 33rd significant bit
      magnitude = magnitude << 4 | static_cast<std::uint32_t>(digit);
    }
  } else {
    if (at == text.size()) throw invalid();
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') throw invalid();
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      // Checked at each digit, so the 64-bit value cannot overflow however long the text is.
      if (value > 2147483648u) throw invalid();
    }
    if (!negative && value > 2147483647u) throw invalid();
    magnitude = static_cast<std::uint32_t>(value);
  }
  // Unsigned subtraction wraps: a magnitude of 1 becomes FFFFFFFF, read as -1, and "-$FFFFFFFF"
  // becomes 1.
  const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
  // Two's complement reading of the 32 bits, without implementation-defined casts.
  return bits <= 0x7FFFFFFFu ? static_cast<std::int32_t>(bits)
                             : -static_cast<std::int32_t>(~bits) - 1;
}

std::uint16_t SeedFromArgument(const std::string& argument) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(StrToInt(argument)) & 0xFFFFu);
}

InformationRequest InformationRequestOf(const std::string& argument_text) {
  const std::string first = ArgumentAt(argument_text, 0);
  if (first == "--help" || first == "-h") return InformationRequest::kHelp;
  if (first == "--version") return InformationRequest::kVersion;
  return InformationRequest::kNone;
}

bool WrittenAsOption(const std::string& argument) {
  // A digit after a single minus is not an option, so "-1" stays a number.
  return argument.size() >= 2 && argument[0] == '-' &&
         (argument[1] == '-' || platform::IsAsciiLetter(argument[1]));
}

}  // namespace app
