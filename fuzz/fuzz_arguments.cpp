// The argument text: splitting into arguments and the conversion of each to an integer,
// each checked against a plain model of its rules written out here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "fuzz/fuzz_check.h"

namespace {

// The text up to its first NUL, cut into the runs of bytes above 32.
std::vector<std::string> ModelSplit(const std::string& text) {
  std::vector<std::string> arguments;
  std::string current;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code == 0) break;
    if (code <= 32) {
      if (!current.empty()) arguments.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(current);
  return arguments;
}

std::optional<int> DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (value < 0) return std::nullopt;
  return value;
}

// Blanks, a sign, then decimal digits within the 32-bit range or "$" and at most eight
// significant hexadecimal digits read as a signed 32-bit pattern; a minus sign negates
// modulo 2^32. Worked out in 64 bits after dropping leading zeros.
std::optional<std::int32_t> ModelStrToInt(const std::string& text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  std::string digits = text.substr(at);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (!DigitValue(c, base)) return std::nullopt;
  }
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) value = value * base + *DigitValue(c, base);
  if (base == 10) {
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  if (negative) value = (std::int64_t{1} << 32) - value;
  value %= std::int64_t{1} << 32;
  if (value > INT32_MAX) value -= std::int64_t{1} << 32;
  return static_cast<std::int32_t>(value);
}

void CheckConversion(const std::string& text) {
  const std::optional<std::int32_t> expected = ModelStrToInt(text);
  try {
    const std::int32_t value = app::StrToInt(text);
    FUZZ_CHECK(expected.has_value() && *expected == value);
    const std::uint16_t seed = app::SeedFromArgument(text);
    FUZZ_CHECK(seed == (static_cast<std::uint32_t>(value) & 0xFFFFu));
  } catch (const app::EConvertError& error) {
    FUZZ_CHECK(!expected.has_value());
    // The message is a C text, so it can show the text only up to a NUL.
    if (text.find('\0') == std::string::npos) {
      FUZZ_CHECK(std::string(error.what()) == "'" + text + "' is not a valid integer value");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = app::SplitArguments(text);
  FUZZ_CHECK(arguments == ModelSplit(text));
  // Joining the arguments and splitting again gives them back.
  FUZZ_CHECK(app::SplitArguments(app::ArgumentText(arguments)) == arguments);
  FUZZ_CHECK(app::ArgumentAt(text, 0) == (arguments.empty() ? "" : arguments[0]));
  for (const std::string& argument : arguments) CheckConversion(argument);
  CheckConversion(text);
  return 0;
}
