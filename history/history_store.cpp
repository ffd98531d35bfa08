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
#include "system/whole_file.h"

namespace history {
namespace {

// Stands for an errno where the file is a FIFO, a device or a folder.
constexpr int kNotRegularFile = -1;

std::string Reason(int error) {
  return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

WriteFailure Failure(const std::string& verb, const std::string& path, int error) {
  return {path, "cannot " + verb + " " + path + ": " + Reason(error)};
}

// The text of a file's last `limit` bytes, from the start of a whole line.
struct TailRead {
  bool read = false;  // false: missing (with no error) or unreadable
  std::string text;
  int error = 0;
};

TailRead ReadTail(const std::string& path, std::size_t limit) {
  platform::WholeFile file = platform::ReadFileEnd(path, limit);
  TailRead tail;
  switch (file.status) {
    case platform::WholeFile::Status::kRead:
      break;
    case platform::WholeFile::Status::kMissing:
      return tail;
    case platform::WholeFile::Status::kNotRegular:
      tail.error = kNotRegularFile;
      return tail;
    case platform::WholeFile::Status::kTooLarge:
    case platform::WholeFile::Status::kFailed:
      tail.error = file.error_number != 0 ? file.error_number : EIO;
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

// Makes the folder and its parents; returns 0 or the errno of the failure. A path that is
// there but no folder leaves "it exists" behind, which says less than "not a folder".
int MakeFolder(const std::string& folder) {
  errno = 0;
  if (platform::MakeFolders(folder)) return 0;
  return errno == 0 || errno == EEXIST ? ENOTDIR : errno;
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
// Returns 0 or the errno of the failure; `size_after` is the file's size then.
int AppendLine(const std::string& path, const std::string& line, std::uint64_t& size_after) {
  const platform::Descriptor file(
      open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  if (file.Get() < 0) return errno;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return kNotRegularFile;
  std::string text = line + '\n';
  char last = '\n';
  if (status.st_size > 0 && pread(file.Get(), &last, 1, status.st_size - 1) == 1 && last != '\n') {
    text.insert(text.begin(), '\n');
  }
  if (!WriteAll(file.Get(), text)) return errno;
  size_after = static_cast<std::uint64_t>(status.st_size) + text.size();
  return 0;
}

std::optional<WriteFailure> Replace(const std::string& path, const std::string& text) {
  const platform::ReplaceResult result =
      platform::ReplaceFileAtomically(path, text, platform::Durability::kOnDisk);
  if (result.ok) return std::nullopt;
  return WriteFailure{path, "cannot write " + path + ": " + result.reason};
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
  if (const int error = MakeFolder(folder_); error != 0) return Failure("write", path, error);
  std::uint64_t size = 0;
  if (const int error = AppendLine(path, FormatEntry(entry), size); error != 0) {
    return Failure("write", path, error);
  }
  if (size <= kHistoryCompactBytes) return std::nullopt;
  const TailRead read = ReadTail(path, kReadLimit);
  if (!read.read) return std::nullopt;  // the entry is in; keep the rest
  return Replace(path, FormatHistory(ParseHistory(read.text).entries));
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
  if (!read.read && read.error != 0) return Failure("read", path, read.error);
  std::vector<Favourite> favourites = ParseFavourites(read.text).favourites;
  const auto found = std::find_if(favourites.begin(), favourites.end(),
                                  [seed](const Favourite& item) { return item.seed == seed; });
  if (favourite == (found != favourites.end())) return std::nullopt;
  if (favourite) {
    favourites.push_back({seed, time});
  } else {
    favourites.erase(found);
  }
  if (const int error = MakeFolder(folder_); error != 0) return Failure("write", path, error);
  return Replace(path, FormatFavourites(favourites));
}

}  // namespace history
