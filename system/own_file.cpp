/*
 * Opens a file by its path and follows a symbolic link in the last place only to a regular file of
 * the effective user. OpenOwnFile first tries without following links; only a link found there
 * leads on to stat, a second open and fstat, with RefusalOfLinkedFile judging both statuses. The
 * result holds a descriptor, an error number or a refusal, never two of them.
 */
#include "system/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string NotARegularFile(mode_t mode) {
  const char* kind = S_ISFIFO(mode)   ? "Is a FIFO"
                     : S_ISCHR(mode)  ? "Is a character device"
                     : S_ISBLK(mode)  ? "Is a block device"
                     : S_ISSOCK(mode) ? "Is a socket"
                     : S_ISDIR(mode)  ? "Is a directory"
                                      : "Is something else";
  return std::string(kind) + ", not a regular file";
}

std::string RefusalOfLinkedFile(const struct stat& linked) {
  if (!S_ISREG(linked.st_mode)) return NotARegularFile(linked.st_mode);
  if (linked.st_uid != ::geteuid()) return "Is a symbolic link to a file of another owner";
  return "";
}

OwnFileOpen OpenOwnFile(const std::string& path, int flags, mode_t mode) {
  OwnFileOpen opened;
  // c_str() would end at the zero byte and name a different file.
  if (path.find('\0') != std::string::npos) {
    opened.error_number = EINVAL;
    return opened;
  }
  do {
    opened.descriptor = ::open(path.c_str(), flags | O_NOFOLLOW, mode);
  } while (opened.descriptor < 0 && errno == EINTR);
  if (opened.descriptor >= 0) return opened;
  opened.error_number = errno;
  // O_NOFOLLOW refuses a link in the last place with ELOOP.
  struct stat status {};
  // A loop among the folders before the last place gives ELOOP too; lstat then fails as well, and
  // the error stands.
  if (opened.error_number != ELOOP || ::lstat(path.c_str(), &status) != 0 ||
      !S_ISLNK(status.st_mode)) {
    return opened;
  }
  opened.error_number = 0;
  // Looked at before it is opened, so that no device or FIFO is ever opened through it.
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) {
      opened.refusal = "Is a symbolic link that leads nowhere";
    } else {
      opened.error_number = errno;
    }
    return opened;
  }
  if (opened.refusal = RefusalOfLinkedFile(status); !opened.refusal.empty()) return opened;
  do {
    // Without O_CREAT, a target that has vanished since stat is not made anew; O_NONBLOCK keeps
    // the open from waiting on a FIFO put there meanwhile.
    opened.descriptor = ::open(path.c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_NONBLOCK, mode);
  } while (opened.descriptor < 0 && errno == EINTR);
  if (opened.descriptor < 0) {
    opened.error_number = errno;
    return opened;
  }
  // What was opened, in case the link changed meanwhile.
  if (::fstat(opened.descriptor, &status) != 0) {
    opened.error_number = errno;
  } else {
    opened.refusal = RefusalOfLinkedFile(status);
  }
  if (opened.error_number != 0 || !opened.refusal.empty()) {
    ::close(opened.descriptor);
    opened.descriptor = -1;
    return opened;
  }
  // O_NONBLOCK was added for the open alone, so it is taken off again unless the caller asked for
  // it.
  if ((flags & O_NONBLOCK) == 0) {
    const int status_flags = ::fcntl(opened.descriptor, F_GETFL);
    if (status_flags >= 0) ::fcntl(opened.descriptor, F_SETFL, status_flags & ~O_NONBLOCK);
  }
  return opened;
}

}  // namespace platform
