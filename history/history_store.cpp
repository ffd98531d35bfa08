#include "history/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>

#include "system/descriptor.h"
#include "system/folders.h"

namespace history {
namespace {

enum class ReadResult { kRead, kMissing, kFailed };

struct TailRead {
  ReadResult result = ReadResult::kMissing;
  std::string text;
  int error = 0;
};

// Stands for an errno where the file is a FIFO, a device or a folder.
constexpr int kNotRegularFile = -1;

std::string Reason(int error) {
  return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

WriteFailure Failure(const std::string& verb, const std::string& path, int error) {
  return {path, "cannot " + verb + " " + path + ": " + Reason(error)};
}

// At most `limit` bytes at the end of a regular file, from the start of a whole line.
// Opening does not block on a FIFO or a device, which then counts as unreadable.
TailRead ReadTail(const std::string& path, std::size_t limit) {
  TailRead read;
  const platform::Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    read.error = errno;
    read.result = errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    return read;
  }
  struct stat status {};
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    read.error = kNotRegularFile;
    read.result = ReadResult::kFailed;
    return read;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const bool cut = size > limit;
  off_t offset = cut ? static_cast<off_t>(size - limit) : 0;
  char buffer[65536];
  while (read.text.size() < limit) {
    const ssize_t count =
        pread(file.Get(), buffer, std::min(sizeof buffer, limit - read.text.size()), offset);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      read.error = errno;
      read.result = ReadResult::kFailed;
      return read;
    }
    read.text.append(buffer, static_cast<std::size_t>(count));
    offset += count;
  }
  if (cut) {
    // The first line read is most likely the end of a longer one.
    const std::size_t line_end = read.text.find('\n');
    read.text.erase(0, line_end == std::string::npos ? read.text.size() : line_end + 1);
  }
  read.result = ReadResult::kRead;
  return read;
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

// Writes the text into a fresh file beside the target, flushes it and renames it over the
// target, so that the target holds either its old or its new text. Returns 0 or an errno.
int ReplaceFile(const std::string& target, std::string_view text) {
  static std::mt19937_64 random{std::random_device{}()};
  const std::size_t slash = target.rfind('/');
  const std::string folder = target.substr(0, slash + 1);
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporary = folder + "." + target.substr(slash + 1) + "." +
                std::to_string(random() % 1000000000) + ".tmp";
    descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (descriptor < 0 && errno != EEXIST) return errno;
  }
  if (descriptor < 0) return EEXIST;
  int error = 0;
  if (!WriteAll(descriptor, text) || fsync(descriptor) != 0) error = errno;
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

}  // namespace

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

Store::Store(std::string folder) : folder_(std::move(folder)) {}

std::vector<Entry> Store::History() const {
  return ParseHistory(ReadTail(HistoryPath(), kReadLimit).text).entries;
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
  if (read.result != ReadResult::kRead) return std::nullopt;  // the entry is in; keep the rest
  if (const int error = ReplaceFile(path, FormatHistory(ParseHistory(read.text).entries));
      error != 0) {
    return Failure("write", path, error);
  }
  return std::nullopt;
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
  if (read.result == ReadResult::kFailed) return Failure("read", path, read.error);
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
  if (const int error = ReplaceFile(path, FormatFavourites(favourites)); error != 0) {
    return Failure("write", path, error);
  }
  return std::nullopt;
}

}  // namespace history
