#pragma once

// The user's own data at a fixed name (the settings, the history, the favourites) may be
// kept elsewhere through a symbolic link, but only in a regular file of the process's own
// user. A link to anything else is refused: a program run for another user (root with the
// user's home) would otherwise read or overwrite that user's files through a link planted
// in the home folder.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform {

// "Is a FIFO, not a regular file" and the like, for what is no regular file.
std::string NotARegularFile(mode_t mode);

// Why a symbolic link whose end has this status may not be followed, as one phrase ("Is a
// symbolic link to a file of another owner"), or "" when it may.
std::string RefusalOfLinkedFile(const struct stat& linked);

struct OwnFileOpen {
  int descriptor = -1;   // the open file, or -1
  int error_number = 0;  // the system's error, when the open failed
  std::string refusal;   // or why a link in the file's place was refused
};

// Opens `path` with `flags` and `mode` as open() does where no link stands, the rule above
// applied to a link: it is followed only to an existing regular file of ours (O_CREAT
// creates nothing through it), and nothing else is ever opened through it. What is opened
// where no link stands is the caller's to check.
OwnFileOpen OpenOwnFile(const std::string& path, int flags, mode_t mode = 0666);

}  // namespace platform
