#pragma once

// The settings-file store: INI text read and edited in place, key by key.
//
// A file name without a folder lives in ConfigFolder(), its name folded to lower case, so
// "qvr_wall.Ini" and "QVR_WALL.INI" are one file. A name with a folder is used as given.
//
// Reading compares section and key names without regard to case, drops blanks around
// names, around the equals sign and at the ends of the value, and strips one pair of
// matching double or single quotes that wrap the whole value. The first matching section
// and the first matching key in it win. Writing changes only the key's own line (or adds
// it, its section or the file) and replaces the file atomically.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "system/exception.h"

namespace platform {

// Values read from a settings file are cut to this many characters.
inline constexpr std::size_t kProfileValueLimit = 255;

// A settings file larger than this is not read (its values read as missing) and not
// written: settings files are small, and a huge one would hold the program up.
inline constexpr std::size_t kProfileFileLimit = 64 * 1024 * 1024;

// Raised when a settings file cannot be written: "Unable to write to %s".
class EProfileWriteError : public Exception {
 public:
  explicit EProfileWriteError(const std::string& file_name);
};

// One line of settings text, as byte offsets into the text.
struct ProfileLine {
  enum class Kind { kOther, kSection, kKey };
  Kind kind = Kind::kOther;
  std::size_t begin = 0;        // first byte of the line
  std::size_t end = 0;          // one past the last byte before the line end
  std::size_t next = 0;         // one past the line end (equals `end` on a last line without one)
  std::string_view name;        // section or key name, blanks dropped
  std::size_t value_begin = 0;  // for keys: the value's bytes as stored, blanks dropped
  std::size_t value_end = 0;
};

// Splits settings text into lines and classifies them. A UTF-8 byte-order mark at the
// start is skipped. Takes any bytes; never fails.
std::vector<ProfileLine> ParseProfile(std::string_view text);

// The value of `key` in `section` of the settings text, unquoted and not cut; the default
// when the section or the key is missing.
std::string ProfileValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view default_value);

// The settings text with `key` in `section` set to `value`: the key's line replaced, or the
// key added at the end of its section, or the section appended at the end of the text.
// Every other byte stays. A key added to its section ends as the line before it; other
// new lines take the text's first line end (CR LF when it has none).
// A value that would not read back as itself (blanks at its ends, or wrapped in quotes)
// is written inside double quotes. The caller has refused CR, LF and NUL.
std::string ProfileWithValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);

// `text` cut to its first `limit` characters, counting a UTF-8 sequence as one.
std::string CutToCharacters(std::string_view text, std::size_t limit);

// The path on disk for a settings file name.
std::string ProfilePath(const std::string& file_name);

// Reads one value from the settings file: the default when the file, the section or the
// key is missing or the file cannot be read. A symbolic link in the file's place is
// followed only to a regular file of the process's own user. Cut to kProfileValueLimit characters.
// Never raises.
std::string ReadProfileString(const std::string& section, const std::string& key,
                              const std::string& default_value, const std::string& file_name);

// Writes one value into the settings file, creating the folder (for a name without one),
// the file, the section and the key as needed. Raises EProfileWriteError, naming
// `file_name` as passed, when a name or the value holds CR, LF or NUL, or when the file
// cannot be read, written (we lack write permission on it) or replaced, or is a link to
// anything but a regular file of our own user; the file is then left as it was.
void WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file_name);

}  // namespace platform
