/*
 * Runs real replacements in temporary folders and judges them by what is left on the disk: the
 * file's contents, its inode and mode, and the full list of names in the folder. Writers that must
 * die or wait are forked children, stopped by a stage hook, so that the parent can look at the
 * folder in between. The hook is a plain function pointer, so what it needs lives in static
 * variables, set in the process that runs the replacement. Cases that the system does not let the
 * process set up are collected or skipped, not failed.
 */
#include "system/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace platform {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// The iterator leaves out "." and ".." but gives other dot names, so a temporary that stayed
// behind shows up. A set makes the comparison independent of the order in which the folder is
// read.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Set in the forked child just before the hook is installed; the parent's copy is not touched by
// that.
ReplaceStage stage_to_stop_at;

// SIGKILL cannot be caught, so no destructor or handler gets to tidy up and the disk stays as it
// was at that stage. At the other stages the hook returns and the write goes on.
void KillAtStage(ReplaceStage stage, const std::string&) {
  if (stage == stage_to_stop_at) raise(SIGKILL);
}

// How a child process ended: its exit status, or 128 and the signal that ended it.
int Ending(pid_t child) {
  int status = 0;
  // A wait cut short by a signal handler fails with EINTR while the child still runs, so it is
  // repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that called _exit(3) gives 3; one ended by SIGKILL, signal 9, gives 128 + 9 = 137,
  // which the exit codes used here (0, 1 and 3) cannot be mistaken for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each stage gets a fresh folder with an old target, a leftover and some lookalikes. A child is
// killed at that stage, the folder is checked, and then the parent's own write must succeed and
// clear up.
TEST(ReplaceFileAtomically, AWriterKilledAtAnyStageLeavesTheOldFileAndTheNextWriteCleansUp) {
  // 256 << 10 is 262144 bytes, so contents that reached the target by mistake could not be taken
  // for the short old text.
  const std::string new_contents(256 << 10, 'n');
  for (const ReplaceStage stage : {ReplaceStage::kTemporaryMade, ReplaceStage::kContentsWritten,
                                   ReplaceStage::kBeforeRename}) {
    SCOPED_TRACE(static_cast<int>(stage));
    TempDir dir;
    const std::string target = dir.Path() + "qvr_wall.ini";
    WriteFile(target, "[Paths]\r\nQVR=/old/\r\n");
    // What earlier writers left: one of the names that the settings store used to make,
    // and files that only look like temporaries and are not ours to remove.
    const std::set<std::string> bystanders = {
        ".qvr_wall.ini.backup",      ".qvr_wall.ini..tmp",    ".qvr_wall.ini.ab-cd1.tmp",
        ".qvr_wall.ini.backup1.tmp", ".other.ini.AbCd12.tmp", "qvr_wall.ini.AbCd12.tmp"};
    for (const std::string& name : bystanders) WriteFile(dir.Path() + name, "keep");
    // This name has nine digits where a new temporary has six characters, and it must still go. It
    // is not among the bystanders, so the count of one further down fails unless the killed writer
    // had already removed it, even when stopped at the first stage.
    WriteFile(dir.Path() + ".qvr_wall.ini.470123456.tmp", "left by an old writer");

    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      stage_to_stop_at = stage;
      SetReplaceStageHook(KillAtStage);
      // This call is not expected to return: the hook ends the process inside it.
      ReplaceFileAtomically(target, new_contents, Durability::kOnDisk);
      // Reached only if the hook did not fire. The child then ends with 0 and the parent's check
      // for 137 fails. _exit also keeps the child from running destructors of objects copied by
      // the fork, or going on with the tests.
      _exit(0);
    }
    ASSERT_EQ(Ending(writer), 128 + SIGKILL);
    // Holds even for a kill just before the rename, when the new contents are complete: until the
    // rename, readers see the old file.
    EXPECT_EQ(ReadFile(target), "[Paths]\r\nQVR=/old/\r\n");
    // The killed writer left its temporary, named after the target.
    std::vector<std::string> left;
    for (const std::string& name : NamesIn(dir.Path())) {
      if (name != "qvr_wall.ini" && bystanders.count(name) == 0) left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1u);
    // Both prefix and length are checked: 14 characters of prefix, 6 random ones and 4 for ".tmp"
    // make 24. The old writer's nine-digit name would be 27 long.
    EXPECT_EQ(left[0].size(), std::strlen(".qvr_wall.ini.XXXXXX.tmp")) << left[0];
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(left[0].rfind(".qvr_wall.ini.", 0), 0u) << left[0];

    // The dead process no longer holds its lock, which is what lets this write tell the temporary
    // from one in use.
    const ReplaceResult next =
        ReplaceFileAtomically(target, "[Paths]\r\nQVR=/next/\r\n", Durability::kOnDisk);
    ASSERT_TRUE(next.ok) << next.reason;
    EXPECT_EQ(ReadFile(target), "[Paths]\r\nQVR=/next/\r\n");
    std::set<std::string> expected = bystanders;
    expected.insert("qvr_wall.ini");
    // Comparing the whole set checks both directions at once: the killed writer's temporary is
    // gone, and no bystander was removed with it.
    EXPECT_EQ(NamesIn(dir.Path()), expected);
  }
}

// Two writers overlap in a fixed order: the slow one fills its temporary and waits, the quick one
// replaces the target, then the slow one finishes. Pipes set the order, so the test does not
// depend on timing or sleeps.
TEST(ReplaceFileAtomically, AWriteNeverRemovesTheTemporaryOfAWriterStillAtWork) {
  TempDir dir;
  const std::string target = dir.Path() + "qvr_wall.ini";
  WriteFile(target, "old");
  // The child reports over ready that its temporary is filled; the parent lets it go on over go.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t slow = fork();
  ASSERT_GE(slow, 0);
  if (slow == 0) {
    // Only a lambda without captures converts to the hook's function pointer type. Static locals
    // can be used in it without being captured, which is why the descriptors are copied here.
    static int ready_fd, go_fd;
    ready_fd = ready[1];
    go_fd = go[0];
    // Holds the writer with its contents in the temporary until the parent says go.
    SetReplaceStageHook([](ReplaceStage stage, const std::string&) {
      if (stage != ReplaceStage::kContentsWritten) return;
      char byte = 'r';
      // The read blocks until the parent writes its byte, with the temporary still locked. Exit
      // status 3 marks a broken pipe exchange, apart from 1 for a replacement that failed.
      if (write(ready_fd, &byte, 1) != 1 || read(go_fd, &byte, 1) != 1) _exit(3);
    });
    _exit(ReplaceFileAtomically(target, "slow writer", Durability::kOnDisk).ok ? 0 : 1);
  }
  char byte = 0;
  // Blocks until the slow writer has reached its stage; without this the quick write could run
  // before there was a temporary to spare.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const ReplaceResult quick = ReplaceFileAtomically(target, "quick writer", Durability::kOnDisk);
  EXPECT_TRUE(quick.ok) << quick.reason;
  EXPECT_EQ(ReadFile(target), "quick writer");
  // The two names are the target and the slow writer's temporary, which the quick write has to
  // leave because its lock is held.
  EXPECT_EQ(NamesIn(dir.Path()).size(), 2u) << "the slow writer's temporary is gone";
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  EXPECT_EQ(Ending(slow), 0) << "the slow writer failed";
  // The later rename wins: the slow writer replaces the quick one's file whole, and does not fail
  // because the target changed while it waited.
  EXPECT_EQ(ReadFile(target), "slow writer");
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"qvr_wall.ini"});
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// Binding a Unix socket creates the entry in the folder.
bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero byte, so a path exactly as long as the field is
  // already too long for the copy below.
  if (path.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Closing the descriptor does not remove the bound name, so the socket entry stays for the test.
  if (fd >= 0) close(fd);
  return made;
}

// Makes one kind of thing after another under the same target name, tries to replace it, and
// compares its state before and after.
TEST(ReplaceFileAtomically, WhatIsNoRegularFileIsRefusedAndLeftAsItIs) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<int(const std::string&)> make;  // 0, or the errno of a refused making
    std::string reason;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0 ? 0 : errno; },
       "Is a FIFO, not a regular file"},
      {"a character device",
       [](const std::string& path) {
         // Making a device node usually needs privileges. For an ordinary user the call fails, and
         // its errno turns the case into a skipped one.
         return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? 0 : errno;
       },
       "Is a character device, not a regular file"},
      {"a socket", [](const std::string& path) { return MakeSocket(path) ? 0 : errno; },
       "Is a socket, not a regular file"},
      {"a folder",
       [](const std::string& path) {
         if (mkdir(path.c_str(), 0755) != 0) return errno;
         // A file inside lets the test see that the folder was not emptied or made anew.
         WriteFile(path + "/inside", "inside");
         return 0;
       },
       "Is a directory"},
      {"a link to a FIFO",
       [&dir](const std::string& path) {
         // The FIFO lies beside the link, so it is in the list of names taken before the write and
         // expected after it.
         const std::string fifo = dir.Path() + "linked-fifo";
         return mkfifo(fifo.c_str(), 0644) == 0 && symlink(fifo.c_str(), path.c_str()) == 0 ? 0
                                                                                            : errno;
       },
       "Is a FIFO, not a regular file"},
      {"a link that leads nowhere",
       [&dir](const std::string& path) {
         // symlink does not check where the link leads, so this succeeds although neither the
         // folder "gone" nor anything in it exists.
         return symlink((dir.Path() + "gone/x").c_str(), path.c_str()) == 0 ? 0 : errno;
       },
       "Is a symbolic link that leads nowhere"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir.Path() + "target";
    // Clears away the previous case's thing, whatever its kind. A link is removed itself and not
    // followed, and a missing target on the first pass is no error.
    std::filesystem::remove_all(target);
    if (const int refused = c.make(target); refused != 0) {
      skipped += std::string(c.what) + " (" + std::strerror(refused) + ") ";
      continue;
    }
    struct stat before {};
    // lstat looks at the entry itself, so in the link cases it is the link that must stay the
    // same, not the thing it leads to.
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    // Taken after the thing was made, so a difference later can only come from the write.
    const std::set<std::string> names = NamesIn(dir.Path());
    const ReplaceResult result = ReplaceFileAtomically(target, "contents", Durability::kOnDisk);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, c.reason);
    struct stat after {};
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    // A replacement by rename would bring in another inode, even for a thing of the same kind and
    // mode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(NamesIn(dir.Path()), names);
    if (S_ISDIR(after.st_mode)) {
      EXPECT_EQ(ReadFile(target + "/inside"), "inside");
    }
  }
  // Skipping comes after the loop, so the cases that could be made have been checked by then.
  if (!skipped.empty()) GTEST_SKIP() << "could not make " << skipped;
}

// Filled by the hook below, which cannot capture a local vector.
std::vector<std::string> temporaries_made;

// Records at the first stage only, so that one replacement adds one path and not one for each
// stage.
void RecordTemporary(ReplaceStage stage, const std::string& temporary) {
  if (stage == ReplaceStage::kTemporaryMade) temporaries_made.push_back(temporary);
}

// rename cannot move a file from one file system to another. The temporary therefore has to lie
// beside the file that is really written, which for a followed link is not the folder of the link.
TEST(ReplaceFileAtomically, TheTemporaryLiesBesideTheFileWrittenEvenOnAnotherFileSystem) {
  test_support::ScratchFileSystem other;
  if (!other.Mounted()) GTEST_SKIP() << other.Failure();
  TempDir here;
  struct stat other_status {};
  struct stat here_status {};
  ASSERT_EQ(stat(other.Path().c_str(), &other_status), 0);
  ASSERT_EQ(stat(here.Path().c_str(), &here_status), 0);
  // With both folders on one file system the test would prove nothing, since a temporary in the
  // wrong folder could still be renamed.
  ASSERT_NE(other_status.st_dev, here_status.st_dev);

  WriteFile(other.Path() + "linked.bmp", "old picture");
  const std::string link = here.Path() + "qvr_wall.bmp";
  ASSERT_EQ(symlink((other.Path() + "linked.bmp").c_str(), link.c_str()), 0);
  // The second case writes through the link: the path is in one file system, the contents and the
  // temporary belong in the other.
  const struct {
    std::string path;  // what is written
    std::string file;  // where the contents land
  } cases[] = {{other.Path() + "picture.bmp", other.Path() + "picture.bmp"},
               {link, other.Path() + "linked.bmp"}};
  SetReplaceStageHook(RecordTemporary);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    temporaries_made.clear();
    const ReplaceResult result =
        ReplaceFileAtomically(c.path, "new picture", Durability::kWhenTheSystemFlushes);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(ReadFile(c.file), "new picture");
    ASSERT_EQ(temporaries_made.size(), 1u);
    // Compared with the folder of the file the contents land in, not of the path that was asked
    // for; for the link the two differ.
    EXPECT_EQ(std::filesystem::path(temporaries_made[0]).parent_path(),
              std::filesystem::path(c.file).parent_path());
  }
  // The hook stays set for the whole process, so it is removed before later tests make
  // replacements of their own.
  SetReplaceStageHook(nullptr);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(NamesIn(other.Path()), (std::set<std::string>{"linked.bmp", "picture.bmp"}));
  EXPECT_EQ(NamesIn(here.Path()), std::set<std::string>{"qvr_wall.bmp"});
}

// Parts written one after another make the file, whatever their sizes; a file system too
// small for them leaves the old file.
TEST(ReplaceFileAtomically, InPartsWritesThePartsInTurnAndAFullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.Path() + "picture";
  WriteFile(path, "old");
  // Parts of 1, 100000 and 1 bytes: small ones around a large one, which shows a part lost,
  // repeated or out of turn.
  std::vector<std::string> parts = {"a", std::string(100000, 'b'), "c"};
  std::size_t next = 0;
  // Hands out views into the strings of parts, which must stay unchanged during the call. Both
  // variables are captured by reference, so the same function serves the second half once they are
  // set anew. After the last part it returns the empty view that ends the file.
  const auto give = [&]() -> std::string_view {
    return next < parts.size() ? std::string_view(parts[next++]) : std::string_view();
  };
  ASSERT_TRUE(ReplaceFileAtomicallyInParts(path, give, Durability::kWhenTheSystemFlushes).ok);
  EXPECT_EQ(ReadFile(path), "a" + std::string(100000, 'b') + "c");
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"picture"});

  test_support::ScratchFileSystem small;  // 4 MiB
  if (!small.Mounted()) GTEST_SKIP() << small.Failure();
  const std::string full = small.Path() + "picture";
  WriteFile(full, "old");
  // Eight parts of 1 << 20 bytes are 8 MiB for a 4 MiB file system, so the space runs out after
  // some parts have been accepted, not at the first.
  parts.assign(8, std::string(1 << 20, 'x'));
  // Still 3 from the first file; without the reset the first three parts would be left out.
  next = 0;
  const ReplaceResult result =
      ReplaceFileAtomicallyInParts(full, give, Durability::kWhenTheSystemFlushes);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "No space left on device");
  EXPECT_EQ(ReadFile(full), "old");
  // The unfinished temporary must be gone too, or the small file system would stay full.
  EXPECT_EQ(NamesIn(small.Path()), std::set<std::string>{"picture"});
}

TEST(PendingReplacement, PutsAnotherProgramsFileInPlaceAndNoWriteMeanwhileTakesIt) {
  TempDir dir;
  const std::string target = dir.Path() + "picture.png";
  WriteFile(target, "old picture");
  // Bits unlike the 0644 of a usual new file, so that carrying them over can be told from a
  // default.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  PendingReplacement pending;
  const ReplaceResult begun = pending.Begin(target);
  ASSERT_TRUE(begun.ok) << begun.reason;
  // The other program writes the file it is given in one step, as the renderer does.
  const pid_t renderer = fork();
  ASSERT_GE(renderer, 0);
  if (renderer == 0) {
    // The child has a copy of pending. Leaving through _exit keeps its destructor from running,
    // which would remove the folder that the parent still needs.
    _exit(ReplaceFileAtomically(pending.NewFile(), "new picture", Durability::kWhenTheSystemFlushes)
                  .ok
              ? 0
              : 1);
  }
  ASSERT_EQ(Ending(renderer), 0);
  // Another write of the target meanwhile leaves the pending file alone.
  ASSERT_TRUE(ReplaceFileAtomically(target, "quick", Durability::kWhenTheSystemFlushes).ok);
  // The folder has the target's name in its own, so the write just made could have taken it for a
  // leftover; the lock that pending holds prevents that.
  EXPECT_EQ(ReadFile(pending.NewFile()), "new picture");
  const ReplaceResult put = pending.Commit();
  ASSERT_TRUE(put.ok) << put.reason;
  // Commit replaces whatever is at the target by then, here the "quick" file and not the picture
  // that was there at Begin.
  EXPECT_EQ(ReadFile(target), "new picture");
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // The mask 07777 drops the file type and keeps the permission bits with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"picture.png"});

  // What a pending replacement that was killed holds is removed by the next write.
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    PendingReplacement held;
    // The status of Begin decides only whether there is a file to write. If it failed, the count
    // of names in the parent shows it.
    if (held.Begin(target).ok) WriteFile(held.NewFile(), "half a picture");
    raise(SIGKILL);
  }
  ASSERT_EQ(Ending(killed), 128 + SIGKILL);
  // The target and the abandoned temporary folder, which counts as one name whatever it holds.
  EXPECT_EQ(NamesIn(dir.Path()).size(), 2u);
  ASSERT_TRUE(ReplaceFileAtomically(target, "next", Durability::kWhenTheSystemFlushes).ok);
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"picture.png"});

  // Only a regular file is put in place; one left pending is removed with its folder.
  PendingReplacement fifo;
  ASSERT_TRUE(fifo.Begin(target).ok);
  ASSERT_EQ(mkfifo(fifo.NewFile().c_str(), 0644), 0);
  // The check is made at Commit because the other program decides what stands at NewFile; Begin
  // cannot know it.
  const ReplaceResult refused = fifo.Commit();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.reason, "Is a FIFO, not a regular file");
  fifo.Abandon();
  EXPECT_EQ(ReadFile(target), "next");
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"picture.png"});
}

// What a link in the file's place leads to, for the link rules below.
struct LinkedThing {
  // Also the key by which the test finds the expected outcome, so it must match the text in the
  // rules' tables.
  const char* what;
  std::function<bool(const std::string&)> make;  // makes the thing at the path; false: cannot
};

std::vector<LinkedThing> ThingsALinkLeadsTo() {
  return {
      {"a file of ours",
       [](const std::string& path) {
         WriteFile(path, "linked");
         return true;
       }},
      // Root may give a file away; another user cannot, and the case is then left out.
      {"a file of another owner",
       [](const std::string& path) {
         WriteFile(path, "linked");
         // The mode 0600 is set before the file is given away. A process without the right to
         // change owners gets false here, and the case is left out.
         return chmod(path.c_str(), 0600) == 0 && chown(path.c_str(), 65534, 65534) == 0;
       }},
      {"nothing", [](const std::string&) { return true; }},
      {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }},
  };
}

// The state of what a link leads to, to tell that a write left it alone.
std::string StateOf(const std::string& path) {
  struct stat status {};
  // "missing" is a state like the others, so a write that created the file behind a dangling link
  // is noticed as well.
  if (lstat(path.c_str(), &status) != 0) return "missing";
  std::string state = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid);
  // Contents are read only from a regular file; opening a FIFO for reading would block with no
  // writer at the other end.
  if (S_ISREG(status.st_mode)) state += " " + ReadFile(path);
  return state;
}

// Tries the two link rules on four kinds of linked things. The rule that follows a link succeeds
// only for a file of the process's own; the rule that replaces it succeeds for all four, since
// what lies behind the link does not matter then.
TEST(ReplaceFileAtomically, ALinkIsReplacedOrFollowedToAFileOfOursAsAsked) {
  struct Expected {
    const char* thing;
    bool ok;
    const char* reason;
  };
  const struct {
    Links links;
    std::vector<Expected> expected;
  } rules[] = {
      {Links::kReplaceLink,
       {{"a file of ours", true, ""},
        {"a file of another owner", true, ""},
        {"nothing", true, ""},
        {"a FIFO", true, ""}}},
      {Links::kFollowToOwnFile,
       {{"a file of ours", true, ""},
        {"a file of another owner", false, "Is a symbolic link to a file of another owner"},
        {"nothing", false, "Is a symbolic link that leads nowhere"},
        {"a FIFO", false, "Is a FIFO, not a regular file"}}},
  };
  std::string skipped;
  for (const auto& rule : rules) {
    for (const LinkedThing& thing : ThingsALinkLeadsTo()) {
      SCOPED_TRACE(std::string(thing.what) + ", rule " + std::to_string(int(rule.links)));
      const Expected& expected =
          *std::find_if(rule.expected.begin(), rule.expected.end(),
                        [&](const Expected& e) { return std::string(e.thing) == thing.what; });
      TempDir dir;
      // In a folder of its own, so that a temporary left beside the link and one left beside the
      // linked file are looked for separately.
      const std::string linked = dir.Path() + "elsewhere/linked";
      ASSERT_EQ(mkdir((dir.Path() + "elsewhere").c_str(), 0755), 0);
      if (!thing.make(linked)) {
        skipped += std::string(thing.what) + " ";
        continue;
      }
      const std::string link = dir.Path() + "file";
      ASSERT_EQ(symlink(linked.c_str(), link.c_str()), 0);
      const std::string before = StateOf(linked);

      const ReplaceResult result =
          ReplaceFileAtomically(link, "new", Durability::kOnDisk, rule.links);
      EXPECT_EQ(result.ok, expected.ok) << result.reason;
      EXPECT_EQ(result.reason, expected.reason);
      // The one combination in which the linked file may change; in the others, refused or with
      // the link replaced, its state must be as before.
      const bool written_through = rule.links == Links::kFollowToOwnFile && expected.ok;
      // Under the following rule the link remains after a refusal too, not only after a successful
      // write.
      EXPECT_EQ(std::filesystem::is_symlink(link), rule.links == Links::kFollowToOwnFile);
      if (written_through) {
        EXPECT_EQ(ReadFile(linked), "new");
      } else {
        EXPECT_EQ(StateOf(linked), before) << "what the link leads to was changed";
      }
      if (rule.links == Links::kReplaceLink) {
        EXPECT_EQ(ReadFile(link), "new");
      }
      // No temporary stays behind, beside the link or beside what it leads to.
      EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"elsewhere", "file"}));
      // The folder holds the linked thing alone. For "nothing" it must stay empty, so neither a
      // temporary nor a new file was made there.
      EXPECT_EQ(NamesIn(dir.Path() + "elsewhere").size(),
                thing.what == std::string("nothing") ? 0u : 1u);
    }
  }
  // A renderer's picture for a file made again at will: the link goes, not what it names.
  TempDir dir;
  WriteFile(dir.Path() + "document", "the user's");
  const std::string tile = dir.Path() + "qvr_wall_tile.bmp";
  ASSERT_EQ(symlink((dir.Path() + "document").c_str(), tile.c_str()), 0);
  PendingReplacement pending;
  // The rule has to be given here, because Begin follows links by default and the picture would
  // then replace the user's document.
  ASSERT_TRUE(pending.Begin(tile, Links::kReplaceLink).ok);
  WriteFile(pending.NewFile(), "tile");
  const ReplaceResult put = pending.Commit();
  ASSERT_TRUE(put.ok) << put.reason;
  EXPECT_FALSE(std::filesystem::is_symlink(tile));
  EXPECT_EQ(ReadFile(tile), "tile");
  EXPECT_EQ(ReadFile(dir.Path() + "document"), "the user's");
  if (!skipped.empty()) GTEST_SKIP() << "could not make " << skipped;
}

TEST(ReplaceWithSymbolicLink, ReplacesALinkInOneStepAndLeavesAnythingElse) {
  TempDir dir;
  const std::string link = dir.Path() + "qvr";
  // The entry is missing at this point, so this checks making a link as well as preparing the
  // replacement below.
  ASSERT_TRUE(ReplaceWithSymbolicLink(link, "/opt/one/qvr").ok);
  EXPECT_EQ(std::filesystem::read_symlink(link), "/opt/one/qvr");

  // A link that a killed writer left a minute ago goes; one made just now may be a live
  // writer's and stays.
  const std::string stale = dir.Path() + ".qvr.AbCd12.tmp";
  const std::string fresh = dir.Path() + ".qvr.XyZw34.tmp";
  ASSERT_EQ(symlink("/old", stale.c_str()), 0);
  ASSERT_EQ(symlink("/new", fresh.c_str()), 0);
  // The two times are the access and the modification time. Sixty seconds is well beyond the few
  // seconds after which a temporary link counts as abandoned.
  const timespec a_minute_ago[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  // AT_SYMLINK_NOFOLLOW dates the link itself. Without it the call would go to "/old", where the
  // link points.
  ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), a_minute_ago, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_TRUE(ReplaceWithSymbolicLink(link, "/opt/two/qvr").ok);
  EXPECT_EQ(std::filesystem::read_symlink(link), "/opt/two/qvr");
  // Age alone decides between the two, as both names have the same form: the one dated back is
  // gone and the new one is left.
  EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"qvr", ".qvr.XyZw34.tmp"}));

  // A program of the user's own in the link's place stays.
  const std::string program = dir.Path() + "own";
  WriteFile(program, "#!/bin/sh\n");
  // What stands there is a regular file, which a rename would replace without complaint, so the
  // refusal has to come before it.
  const ReplaceResult result = ReplaceWithSymbolicLink(program, "/opt/two/qvr");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "Is not a symbolic link");
  EXPECT_EQ(ReadFile(program), "#!/bin/sh\n");
}

TEST(ReplaceWithHardLink, GivesTheFileASecondNameThatOutlivesItsReplacement) {
  TempDir dir;
  const std::string picture = dir.Path() + "qvr_wall.bmp";
  const std::string kept = dir.Path() + "kept.bmp";
  WriteFile(picture, "first");
  WriteFile(kept, "older");
  // kept.bmp already exists, so this replaces a regular file; link by itself fails on an existing
  // name, hence the temporary name and the rename.
  ASSERT_TRUE(ReplaceWithHardLink(kept, picture).ok);
  EXPECT_EQ(ReadFile(kept), "first");
  struct stat one {
  }, two{};
  ASSERT_EQ(stat(picture.c_str(), &one), 0);
  ASSERT_EQ(stat(kept.c_str(), &two), 0);
  // Equal inode numbers in the same folder mean one file with two names.
  EXPECT_EQ(one.st_ino, two.st_ino) << "nothing copied";
  // The picture replaced in one step, the second name keeps what it named.
  ASSERT_TRUE(ReplaceFileAtomically(picture, "second", Durability::kWhenTheSystemFlushes).ok);
  // The replacement puts a new inode under the picture's name. Had it written into the old file
  // instead, "second" would show under both names.
  EXPECT_EQ(ReadFile(kept), "first");
  EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"qvr_wall.bmp", "kept.bmp"}));

  // What is not a regular file, on either side, stays as it is.
  const std::string folder = dir.Path() + "folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_FALSE(ReplaceWithHardLink(folder, picture).ok);
  // Here the target is fine and the source is the folder, so the reason is about the file to be
  // linked.
  EXPECT_EQ(ReplaceWithHardLink(kept, folder).reason, "Is not a regular file");
  EXPECT_FALSE(ReplaceWithHardLink(kept, dir.Path() + "missing").ok);
  // After both refusals the old name is still in place, so the source is checked before the target
  // is given up.
  EXPECT_EQ(ReadFile(kept), "first");
}

}  // namespace
}  // namespace platform
