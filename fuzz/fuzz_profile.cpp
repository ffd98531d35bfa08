// The settings-file reader and writer over any bytes. The first byte picks the section and
// the key, the bytes up to the next LF are the value (CR and NUL dropped, as the writer
// refuses them), and the rest is the settings text. After a write, a read gives the value
// back, every line but the key's own (and those added for it) stays byte for byte, and a
// second write of the same value changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "settings/profile.h"

namespace {

// Names as callers pass them: no blanks at their ends, no line break, no "[" or "]", "="
// or ";" where they would change what the line is.
const char* const kSections[] = {"Paths", "paths", "PATHS", "Other", "a b", "s=1", "a;b", "X"};
const char* const kKeys[] = {"QVR", "qvr", "Qvr", "Wallpaper", "k", "x y", "k;1", "x]y"};

// The lines of a text with their line ends (CR LF, LF or CR), byte for byte.
std::vector<std::string_view> RawLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      end = text.size();
    } else {
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return lines;
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

void CheckParse(std::string_view text) {
  const std::vector<platform::ProfileLine> lines = platform::ParseProfile(text);
  std::size_t expected_begin = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (const platform::ProfileLine& line : lines) {
    FUZZ_CHECK(line.begin == expected_begin);
    FUZZ_CHECK(line.begin <= line.end && line.end <= line.next && line.next <= text.size());
    FUZZ_CHECK(line.next > line.begin);
    if (line.kind == platform::ProfileLine::Kind::kKey) {
      FUZZ_CHECK(line.begin <= line.value_begin && line.value_begin <= line.value_end &&
                 line.value_end <= line.end);
    }
    if (line.kind != platform::ProfileLine::Kind::kOther) {
      FUZZ_CHECK(line.name.data() >= text.data() + line.begin &&
                 line.name.data() + line.name.size() <= text.data() + line.end);
    }
    expected_begin = line.next;
  }
  FUZZ_CHECK(expected_begin == text.size() || (lines.empty() && expected_begin == 3));
}

// The new text is the old one with the key's line changed in its value only, or with
// lines for the key (and its section) put in at one place; a last line that had no line
// end may have got one in front of them.
void CheckOtherLinesKept(std::string_view old_text, std::string_view new_text,
                         std::string_view section, std::string_view key) {
  if (new_text == old_text) return;  // the key held the value already
  // A byte-order mark stays in front and is no part of the first line.
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (old_text.substr(0, 3) == kMark) {
    FUZZ_CHECK(new_text.substr(0, 3) == kMark);
    old_text.remove_prefix(3);
    new_text.remove_prefix(3);
  }
  const std::vector<std::string_view> old_lines = RawLines(old_text);
  const std::vector<std::string_view> new_lines = RawLines(new_text);
  std::size_t prefix = 0;
  while (prefix < old_lines.size() && prefix < new_lines.size() &&
         old_lines[prefix] == new_lines[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < old_lines.size() - prefix && suffix < new_lines.size() - prefix &&
         old_lines[old_lines.size() - 1 - suffix] == new_lines[new_lines.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::size_t old_middle = old_lines.size() - prefix - suffix;
  const std::size_t new_middle = new_lines.size() - prefix - suffix;
  FUZZ_CHECK(old_middle <= 1);
  FUZZ_CHECK(new_middle >= 1 && new_middle <= 3);
  std::size_t first_added = prefix;
  if (old_middle == 1) {
    const std::string_view old_line = old_lines[prefix];
    const std::string_view new_line = new_lines[prefix];
    if (WithoutLineEnd(new_line) == old_line && old_line == WithoutLineEnd(old_line)) {
      ++first_added;  // the old last line, now with a line end
    } else {
      // The key's own line: the same bytes before and after its value.
      FUZZ_CHECK(new_middle == 1);
      const std::vector<platform::ProfileLine> parsed = platform::ParseProfile(old_line);
      FUZZ_CHECK(!parsed.empty() && parsed[0].kind == platform::ProfileLine::Kind::kKey);
      const std::size_t value_begin = parsed[0].value_begin;
      const std::size_t after_value = old_line.size() - parsed[0].value_end;
      FUZZ_CHECK(new_line.substr(0, value_begin) == old_line.substr(0, value_begin));
      FUZZ_CHECK(new_line.size() >= value_begin + after_value);
      FUZZ_CHECK(new_line.substr(new_line.size() - after_value) ==
                 old_line.substr(old_line.size() - after_value));
      return;
    }
  }
  // What was put in: the section's line and the key's line, nothing else.
  for (std::size_t i = first_added; i < prefix + new_middle; ++i) {
    const std::string_view line = WithoutLineEnd(new_lines[i]);
    const std::string section_line = "[" + std::string(section) + "]";
    FUZZ_CHECK(line == section_line || line.substr(0, key.size() + 1) == std::string(key) + "=");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view section = kSections[data[0] & 7];
  const std::string_view key = kKeys[(data[0] >> 3) & 7];
  std::size_t value_end = input.find('\n', 1);
  if (value_end == std::string_view::npos) value_end = size;
  std::string value;
  for (const char c : input.substr(1, value_end - 1)) {
    if (c != '\r' && c != '\0') value += c;
  }
  const std::string_view text = input.substr(std::min(value_end + 1, size));

  CheckParse(text);
  const std::string before = platform::ProfileValue(text, section, key, "");
  const std::string cut = platform::CutToCharacters(before, platform::kProfileValueLimit);
  FUZZ_CHECK(std::string_view(before).substr(0, cut.size()) == cut);

  const std::string written = platform::ProfileWithValue(text, section, key, value);
  CheckParse(written);
  FUZZ_CHECK(platform::ProfileValue(written, section, key, "\x01none") == value);
  CheckOtherLinesKept(text, written, section, key);
  FUZZ_CHECK(platform::ProfileWithValue(written, section, key, value) == written);
  return 0;
}
