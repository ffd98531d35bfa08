#include "history/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "system/atomic_file.h"
#include "system/descriptor.h"
#include "system/folders.h"
#include "system/own_file.h"
#include "system/whole_file.h"

namespace history {
namespace {

// The history and the favourites are the user's own: a link in their place is followed
// only to a regular file of ours (system/own_file.h).
constexpr platform::FileKinds kOwnFiles = platform::FileKinds::kOwnRegularOnly;

WriteFailure Failure(const std::string& verb, const std::string& path, const std::string& reason) {
  return {path, "cannot " + verb + " " + path + ": " + reason};
}

// The text of a file's last `limit` bytes, from the start of a whole line.
struct TailRead {
  bool read = false;  // false: missing (with no reason) or unreadable
  std::string text;
  std::string reason;  // why it could not be read
};

TailRead ReadTail(const std::string& path, std::size_t limit) {
  platform::WholeFile file = platform::ReadFileEnd(path, limit, kOwnFiles);
  TailRead tail;
  switch (file.status) {
    case platform::WholeFile::Status::kRead:
      break;
    case platform::WholeFile::Status::kMissing:
      return tail;
    case platform::WholeFile::Status::kNotRegular:
      tail.reason = file.refusal.empty() ? "not a regular file" : file.refusal;
      return tail;
    case platform::WholeFile::Status::kTooLarge:
    case platform::WholeFile::Status::kFailed:
      tail.reason = std::strerror(file.error_number != 0 ? file.error_number : EIO);
      return tail;
  }
  tail.read = true;
  tail.text = std::move(file.bytes);
  if (static_cast<unsigned long long>(file.info.st_size) > tail.text.size()) {
    // The first line read is most likely the end of a longer one.
    const std::size_t line_end = tail.text.find('\n');
    tail.text.erase(0, line_end == std::string::npos ? tail.text.size() : line_end + 1);
  }
  return tail;
}

// Makes the folder and its parents; returns "" or why it cannot be made.
std::string MakeFolder(const std::string& folder) {
  if (platform::MakeFolders(folder)) return "";
  return std::strerror(errno);
}

bool WriteAll(int descriptor, std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = write(descriptor, data.data(), data.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Appends one line in a single write, after a line end of its own when the file's last
// line was left without one (a write cut short), so that the new line reads whole.
// Returns "" or why it failed; `size_after` is the file's size then.
std::string AppendLine(const std::string& path, const std::string& line,
                       std::uint64_t& size_after) {
  platform::OwnFileOpen opened =
      platform::OpenOwnFile(path, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC);
  const platform::Descriptor file(opened.descriptor);
  if (!opened.refusal.empty()) return opened.refusal;
  if (file.Get() < 0) return std::strerror(opened.error_number);
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  std::string text = line + '\n';
  char last = '\n';
  if (status.st_size > 0 && pread(file.Get(), &last, 1, status.st_size - 1) == 1 && last != '\n') {
    text.insert(text.begin(), '\n');
  }
  if (!WriteAll(file.Get(), text)) return std::strerror(errno);
  size_after = static_cast<std::uint64_t>(status.st_size) + text.size();
  return "";
}

// Replaces the file in one step; returns "" or why it failed.
std::string Replace(const std::string& path, const std::string& text) {
  const platform::ReplaceResult result = platform::ReplaceFileAtomically(
      path, text, platform::Durability::kOnDisk, platform::Links::kFollowToOwnFile);
  return result.ok ? "" : result.reason;
}

}  // namespace

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

Store::Store(std::string folder) : folder_(std::move(folder)) {}

std::vector<Entry> Store::History() const {
  std::vector<Entry> entries = ParseHistory(ReadTail(HistoryPath(), kReadLimit).text).entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const Entry& entry) { return entry.failed; }),
                entries.end());
  return entries;
}

std::optional<Entry> Store::LastAutomaticChange() const {
  const std::vector<Entry> entries = ParseHistory(ReadTail(HistoryPath(), kReadLimit).text).entries;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->automatic) return *entry;
  }
  return std::nullopt;
}

std::optional<WriteFailure> Store::Record(const Entry& entry) {
  const std::string path = HistoryPath();
  if (std::string reason = MakeFolder(folder_); !reason.empty()) {
    return Failure("write", path, reason);
  }
  std::uint64_t size = 0;
  if (std::string reason = AppendLine(path, FormatEntry(entry), size); !reason.empty()) {
    return Failure("write", path, reason);
  }
  if (size <= kHistoryCompactBytes) return std::nullopt;
  const TailRead read = ReadTail(path, kReadLimit);
  if (!read.read) return std::nullopt;  // the entry is in; keep the rest
  const std::string reason = Replace(path, FormatHistory(ParseHistory(read.text).entries));
  if (reason.empty()) return std::nullopt;
  // The entry is in all the same; only the file stays longer than it should.
  return WriteFailure{path, "the texture is recorded, but " + path +
                                " cannot be cut back to its newest entries: " + reason};
}

std::vector<Favourite> Store::Favourites() const {
  return ParseFavourites(ReadTail(FavouritesPath(), kReadLimit).text).favourites;
}

bool Store::IsFavourite(std::uint16_t seed) const {
  const std::vector<Favourite> favourites = Favourites();
  return std::any_of(favourites.begin(), favourites.end(),
                     [seed](const Favourite& favourite) { return favourite.seed == seed; });
}

std::optional<WriteFailure> Store::SetFavourite(std::uint16_t seed, bool favourite,
                                                std::int64_t time) {
  const std::string path = FavouritesPath();
  const TailRead read = ReadTail(path, kReadLimit);
  if (!read.read && !read.reason.empty()) return Failure("read", path, read.reason);
  std::vector<Favourite> favourites = ParseFavourites(read.text).favourites;
  const auto found = std::find_if(favourites.begin(), favourites.end(),
                                  [seed](const Favourite& item) { return item.seed == seed; });
  if (favourite == (found != favourites.end())) return std::nullopt;
  if (favourite) {
    favourites.push_back({seed, time});
  } else {
    favourites.erase(found);
  }
  if (std::string reason = MakeFolder(folder_); !reason.empty()) {
    return Failure("write", path, reason);
  }
  if (std::string reason = Replace(path, FormatFavourites(favourites)); !reason.empty()) {
    return Failure("write", path, reason);
  }
  return std::nullopt;
}

}  // namespace history
