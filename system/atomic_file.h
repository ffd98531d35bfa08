#pragma once

// Replacing a file in one step, so that a reader sees the old file or the new one, whole,
// and never a mixture or a part.
//
// The new contents go into a temporary file beside the target, in the target's own folder
// and so on its file system, named ".NAME.XXXXXX.tmp"; it is renamed over the target once
// it is complete. The writer holds a lock on its temporary until the rename, and every
// write first removes the temporaries of the same name that no writer holds any more: those
// that a killed writer left. A failure removes the temporary and leaves the target as it was.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class Durability {
  // The file and its folder are on the disk when the call returns: for what the user would
  // lose with them (the settings).
  kOnDisk,
  // The system writes it back in its own time: for what is made again from the user's data
  // when a crash loses it (pictures, process records).
  kWhenTheSystemFlushes,
};

// What a replacement does with a symbolic link in the file's place.
enum class Links {
  // Written through: the file it leads to is replaced and the link stays; a link that
  // leads nowhere is refused. For a file that the user names.
  kFollow,
  // Followed only to a regular file of the process's own user, any other link refused
  // (own_file.h): for the user's data at a fixed name, the settings and the history.
  kFollowToOwnFile,
  // The link itself is replaced by the new file; what it leads to stays as it was. For
  // the files made again at will (the pictures, the tile, the recipe, the desktops'
  // copies), so that a link planted in their place never has them overwrite another file.
  kReplaceLink,
};

struct ReplaceResult {
  bool ok = true;
  // Why not, as one phrase: the system's text ("No space left on device") or one of ours
  // ("Is a FIFO, not a regular file").
  std::string reason;
  // The system's error behind the reason; 0 when the writer refused on its own.
  int error_number = 0;
};

// Replaces the file at `path` with `contents`. An existing target keeps its permission bits
// (and, where the process may set it, its owner); a new one gets 0666 less the umask. A
// symbolic link in its place is treated as `links` says. A target that is not a regular file
// (a folder, a device, a FIFO, a socket) is refused and left as it is.
//
// `family` names the temporary in place of the target's own name, for files that are
// written under a new name each time (the wallpaper copies): each write then also removes
// what a killed writer of another member left.
ReplaceResult ReplaceFileAtomically(const std::string& path, std::string_view contents,
                                    Durability durability, Links links,
                                    const std::string& family = "");

// The same, a link written through (Links::kFollow).
inline ReplaceResult ReplaceFileAtomically(const std::string& path, std::string_view contents,
                                           Durability durability, const std::string& family = "") {
  return ReplaceFileAtomically(path, contents, durability, Links::kFollow, family);
}

// The same for contents made a part at a time, so that a big file needs no buffer of its
// whole size: `next` is called again and again and returns the next part (which may lie in
// one buffer that it fills anew each time), and an empty one once all is given.
using NextPart = std::function<std::string_view()>;
ReplaceResult ReplaceFileAtomicallyInParts(const std::string& path, const NextPart& next,
                                           Durability durability);

// Replaces `path` with a symbolic link to `link_text`, the same way: the new link is made
// under a temporary name beside it and renamed over it. Only a missing entry or a symbolic
// link is replaced; anything else stays. A temporary link that a killed writer left is
// removed by a later call once it is some seconds old (a link cannot be locked).
ReplaceResult ReplaceWithSymbolicLink(const std::string& path, const std::string& link_text);

// Replaces the regular file at `path` (or a missing one) with a second name of the regular
// file `existing`, in the same file system, the same way: the name is made under a temporary
// name beside it and renamed over it. Nothing is copied; a later replacement of either
// name leaves the other as it was. Anything but a regular file at `path` stays.
ReplaceResult ReplaceWithHardLink(const std::string& path, const std::string& existing);

// A replacement whose new contents another program writes (the renderer, into the file it
// is given), checked before it is put in place. The target is resolved and refused as
// ReplaceFileAtomically does, a link treated as `links` says; the new file goes into a
// temporary folder beside it, locked for as long as this object holds it. Destroying it
// without Commit removes that folder.
class PendingReplacement {
 public:
  PendingReplacement() = default;
  ~PendingReplacement();
  PendingReplacement(const PendingReplacement&) = delete;
  PendingReplacement& operator=(const PendingReplacement&) = delete;

  // Checks the target and makes the temporary folder; the other program then writes
  // NewFile().
  ReplaceResult Begin(const std::string& path, Links links = Links::kFollow);
  const std::string& NewFile() const { return new_file_; }
  // Renames the new file over the target (an existing one's permission bits carried over)
  // and removes the folder. Only a regular file is put in place.
  ReplaceResult Commit();
  // Removes the temporary folder and what is in it.
  void Abandon();

 private:
  std::string target_;
  bool existing_ = false;
  struct stat old_ {};
  std::string folder_;
  std::string new_file_;
  int lock_fd_ = -1;
};

// From now on SIGTERM and SIGINT first remove the temporary file of a replacement in
// progress, then end the program as they would have. For a program that is ended while it
// writes (the renderer, when the window is closed during a run). A signal that the program
// was started with ignored stays ignored.
void RemoveTemporaryOnTerminationSignals();

// The points in a replacement that tests stop a writer at.
enum class ReplaceStage {
  kTemporaryMade,    // the temporary exists and is locked; nothing is written yet
  kContentsWritten,  // the contents are in the temporary, not yet flushed or closed
  kBeforeRename,     // the temporary is complete and closed; the rename comes next
};
using ReplaceStageHook = void (*)(ReplaceStage stage, const std::string& temporary);

// Installs a function that every replacement calls at each stage; nullptr removes it. Tests
// end or hold a writer process there; the programs never set one.
void SetReplaceStageHook(ReplaceStageHook hook);

}  // namespace platform
