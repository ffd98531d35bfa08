#include "settings/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "system/ascii.h"
#include "system/atomic_file.h"
#include "system/folders.h"
#include "system/whole_file.h"

namespace platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Narrows [begin, end) of the text past blanks at both ends.
void TrimBlanks(std::string_view text, std::size_t& begin, std::size_t& end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsWrappedInQuotes(std::string_view value) {
  return value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
}

void Classify(std::string_view text, ProfileLine& line) {
  std::size_t begin = line.begin;
  std::size_t end = line.end;
  TrimBlanks(text, begin, end);
  if (begin == end || text[begin] == ';') return;
  if (text[begin] == '[') {
    const std::size_t close = text.find(']', begin + 1);
    if (close < end) {
      std::size_t name_begin = begin + 1;
      std::size_t name_end = close;
      TrimBlanks(text, name_begin, name_end);
      line.kind = ProfileLine::Kind::kSection;
      line.name = text.substr(name_begin, name_end - name_begin);
      return;
    }
  }
  const std::size_t equals = text.find('=', begin);
  if (equals >= end) return;
  std::size_t key_end = equals;
  TrimBlanks(text, begin, key_end);
  std::size_t value_begin = equals + 1;
  std::size_t value_end = end;
  TrimBlanks(text, value_begin, value_end);
  line.kind = ProfileLine::Kind::kKey;
  line.name = text.substr(begin, key_end - begin);
  line.value_begin = value_begin;
  line.value_end = value_end;
}

bool IsBlankLine(std::string_view text, const ProfileLine& line) {
  for (std::size_t i = line.begin; i < line.end; ++i) {
    if (!IsBlank(text[i])) return false;
  }
  return true;
}

// Where a key stands in parsed text: the index of its first matching section, of the key's
// line in that section, and of the section's last line that is not blank. -1 when absent.
struct Location {
  long section = -1;
  long key = -1;
  long last_in_section = -1;
};

Location Locate(std::string_view text, const std::vector<ProfileLine>& lines,
                std::string_view section, std::string_view key) {
  Location found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ProfileLine& line = lines[i];
    const long index = static_cast<long>(i);
    if (line.kind == ProfileLine::Kind::kSection) {
      if (found.section >= 0) break;
      if (EqualIgnoringAsciiCase(line.name, section)) found.section = found.last_in_section = index;
      continue;
    }
    if (found.section < 0) continue;
    if (!IsBlankLine(text, line)) found.last_in_section = index;
    if (line.kind == ProfileLine::Kind::kKey && EqualIgnoringAsciiCase(line.name, key)) {
      found.key = index;
      break;
    }
  }
  return found;
}

// The text's own line end: the first one in it, else CR LF.
std::string_view LineEndOf(std::string_view text) {
  const std::size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\r\n";
  if (text[at] == '\n') return "\n";
  return (at + 1 < text.size() && text[at + 1] == '\n') ? "\r\n" : "\r";
}

bool HoldsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// Reads a whole regular settings file. A FIFO or a device in its place counts as
// unreadable, and is never waited for; so does a symbolic link to anything but a regular
// file of our own user (system/own_file.h).
WholeFile ReadSettingsFile(const std::string& path) {
  return ReadWholeFile(path, kProfileFileLimit, FileKinds::kOwnRegularOnly);
}

bool HasFolder(const std::string& file_name) { return file_name.find('/') != std::string::npos; }

}  // namespace

EProfileWriteError::EProfileWriteError(const std::string& file_name)
    : Exception(FormatMessage("Unable to write to %s", file_name)) {}

std::vector<ProfileLine> ParseProfile(std::string_view text) {
  std::vector<ProfileLine> lines;
  std::size_t position = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? 3 : 0;
  while (position < text.size()) {
    ProfileLine line;
    line.begin = position;
    line.end = text.find_first_of("\r\n", position);
    if (line.end == std::string_view::npos) line.end = text.size();
    line.next = line.end;
    if (line.next < text.size()) {
      const bool crlf =
          text[line.next] == '\r' && line.next + 1 < text.size() && text[line.next + 1] == '\n';
      line.next += crlf ? 2 : 1;
    }
    Classify(text, line);
    lines.push_back(line);
    position = line.next;
  }
  return lines;
}

std::string ProfileValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view default_value) {
  const std::vector<ProfileLine> lines = ParseProfile(text);
  const Location found = Locate(text, lines, section, key);
  if (found.key < 0) return std::string(default_value);
  const ProfileLine& line = lines[static_cast<std::size_t>(found.key)];
  std::string_view value = text.substr(line.value_begin, line.value_end - line.value_begin);
  if (IsWrappedInQuotes(value)) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::string ProfileWithValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
  std::string stored(value);
  if (!value.empty() &&
      (IsBlank(value.front()) || IsBlank(value.back()) || IsWrappedInQuotes(value))) {
    stored = "\"" + stored + "\"";
  }
  const std::string_view line_end = LineEndOf(text);
  const std::vector<ProfileLine> lines = ParseProfile(text);
  const Location found = Locate(text, lines, section, key);
  std::string result;
  if (found.key >= 0) {
    const ProfileLine& line = lines[static_cast<std::size_t>(found.key)];
    result.append(text.substr(0, line.value_begin));
    result.append(stored);
    result.append(text.substr(line.value_end));
  } else if (found.section >= 0) {
    const ProfileLine& last = lines[static_cast<std::size_t>(found.last_in_section)];
    // The new line ends as the line before it does: with the text's first line end, a CR
    // put in front of a blank LF line would join it into one CR LF and lose that line.
    std::string_view new_line_end = text.substr(last.end, last.next - last.end);
    result.append(text.substr(0, last.next));
    if (new_line_end.empty()) {
      result.append(line_end);  // the text's last line, which had no line end
      new_line_end = line_end;
    }
    result.append(key).append("=").append(stored).append(new_line_end);
    result.append(text.substr(last.next));
  } else {
    result.append(text);
    if (!lines.empty() && lines.back().next == lines.back().end) result.append(line_end);
    result.append("[").append(section).append("]").append(line_end);
    result.append(key).append("=").append(stored).append(line_end);
  }
  return result;
}

std::string CutToCharacters(std::string_view text, std::size_t limit) {
  std::size_t position = 0;
  for (std::size_t count = 0; count < limit && position < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    if (position + length > text.size()) length = 1;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[position + i]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    position += length;
  }
  return std::string(text.substr(0, position));
}

std::string ProfilePath(const std::string& file_name) {
  if (HasFolder(file_name)) return file_name;
  return ConfigFolder() + AsciiLowered(file_name);
}

std::string ReadProfileString(const std::string& section, const std::string& key,
                              const std::string& default_value, const std::string& file_name) {
  const WholeFile file = ReadSettingsFile(ProfilePath(file_name));
  const std::string_view text =
      file.status == WholeFile::Status::kRead ? std::string_view(file.bytes) : std::string_view();
  return CutToCharacters(ProfileValue(text, section, key, default_value), kProfileValueLimit);
}

void WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file_name) {
  // A line break or NUL in any part would add lines of its own to the file.
  if (HoldsLineBreakOrNul(section) || HoldsLineBreakOrNul(key) || HoldsLineBreakOrNul(value)) {
    throw EProfileWriteError(file_name);
  }
  const std::string target = ProfilePath(file_name);
  if (!HasFolder(file_name)) {
    std::error_code error;
    std::filesystem::create_directories(ConfigFolder(), error);
    if (error) throw EProfileWriteError(file_name);
  }
  // A symbolic link is read and written through to the file it names, which is then
  // replaced; the link itself stays. A link that leads nowhere, or to a file of another
  // owner, is refused.
  const WholeFile old = ReadSettingsFile(target);
  if (old.status != WholeFile::Status::kRead && old.status != WholeFile::Status::kMissing) {
    throw EProfileWriteError(file_name);
  }
  const bool existing = old.status == WholeFile::Status::kRead;
  // A file that we may not write in place is not replaced either: its missing write bits
  // are its owner's word that it stays as it is.
  if (existing && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    throw EProfileWriteError(file_name);
  }
  const std::string new_text = ProfileWithValue(old.bytes, section, key, value);
  // Flushed to the disk, file and folder: the settings are the user's own, and nothing
  // makes them again.
  if (!ReplaceFileAtomically(target, new_text, Durability::kOnDisk, Links::kFollowToOwnFile).ok) {
    throw EProfileWriteError(file_name);
  }
}

}  // namespace platform
