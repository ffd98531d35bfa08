#pragma once

// Character tests and case folding for the ASCII letters alone: names, options and file
// names are compared byte by byte, whatever the locale says, and bytes above 0x7F (UTF-8)
// are never changed.
#include <string>
#include <string_view>

namespace platform {

constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLetter(char c) { return IsAsciiUpper(c) || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

constexpr char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLowered(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// `text` with every byte that `shown_as_is` refuses written as \xNN (lower-case hex), so
// that a name or word from outside stays on one line and its odd bytes stay visible.
template <class ShownAsIs>
std::string WithBytesEscaped(std::string_view text, ShownAsIs shown_as_is) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (shown_as_is(byte)) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  return shown;
}

// `text` with every byte that `stands_as_is(byte, index)` refuses written as %NN (upper-case
// hex), so that any name becomes a word, or a part of a file name, of plain characters alone.
template <class StandsAsIs>
std::string WithBytesPercentEscaped(std::string_view text, StandsAsIs stands_as_is) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (stands_as_is(byte, i)) {
      escaped += text[i];
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

}  // namespace platform
