/*
 * Checks the settings store at two levels. Tables of literal text drive the in-memory functions
 * ProfileValue, ProfileWithValue and CutToCharacters, with no file involved. The ProfileFile
 * fixture then points XDG_CONFIG_HOME into a temporary folder, so that a file name without a
 * folder resolves there; its tests usually seed raw bytes, call ReadProfileString or
 * WriteProfileString, and compare the bytes, the link or the mode bits left on disk. Several also
 * count the folder's entries, which shows up a leftover temporary file. Two tests fork a second
 * process, and those that need a foreign owner or a mounted file system skip themselves when they
 * cannot get one.
 */
#include "settings/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>

#include "testing/test_support.h"

namespace platform {
namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ProfileValue, ReadsAsTheSettingsFileIsRead) {
  // Longer than kProfileValueLimit (255), so the last row shows that ProfileValue returns all 300
  // characters; the cut belongs to ReadProfileString.
  const std::string long_value(300, 'x');
  struct Case {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
  };
  // The lookup stops at the first match even when that match is no help. In "first section wins"
  // the first [Paths] holds only X, so QVR=2 in the second is not found and the default comes
  // back. In "only one pair stripped" the stored ""a"" loses its outer pair and reads as "a" with
  // one pair left.
  const Case cases[] = {
      {"plain", "[Paths]\r\nQVR=/opt/qvr/\r\n", "Paths", "QVR", "/opt/qvr/"},
      {"names fold case", "[pATHS]\nqvr=a\n", "Paths", "QVR", "a"},
      {"blanks dropped", "  [  Paths  ]  \n \t QVR \t=\t  a b  \t\n", "Paths", "QVR", "a b"},
      {"double quotes", "[Paths]\nQVR=\" a \"\n", "Paths", "QVR", " a "},
      {"single quotes", "[Paths]\nQVR='a'\n", "Paths", "QVR", "a"},
      {"unmatched quotes kept", "[Paths]\nQVR=\"a'\n", "Paths", "QVR", "\"a'"},
      {"lone quote kept", "[Paths]\nQVR=\"\n", "Paths", "QVR", "\""},
      {"only one pair stripped", "[Paths]\nQVR=\"\"a\"\"\n", "Paths", "QVR", "\"a\""},
      {"split at first equals", "[Paths]\nQVR=a=b\n", "Paths", "QVR", "a=b"},
      {"empty value", "[Paths]\nQVR=\n", "Paths", "QVR", ""},
      {"first key wins", "[Paths]\nQVR=1\nqvr=2\n", "Paths", "QVR", "1"},
      {"first section wins", "[Paths]\nX=1\n[Paths]\nQVR=2\n", "Paths", "QVR", "-"},
      {"key of another section", "[Other]\nQVR=1\n[Paths]\nY=2\n", "Paths", "QVR", "-"},
      {"key before any section", "QVR=1\n[Paths]\n", "Paths", "QVR", "-"},
      {"comment", "[Paths]\n;QVR=1\n  ; QVR=2\nQVR=3\n", "Paths", "QVR", "3"},
      {"no equals is no key", "[Paths]\nQVR\nQVR=4\n", "Paths", "QVR", "4"},
      {"section ends at next header", "[Paths]\n[Other]\nQVR=1\n", "Paths", "QVR", "-"},
      {"CR line ends", "[Paths]\rA=0\rQVR=c\r", "Paths", "QVR", "c"},
      {"LF line ends", "[Paths]\nQVR=l", "Paths", "QVR", "l"},
      {"mixed line ends", "[X]\r\nA=1\r[Paths]\nQVR=m\r\n", "Paths", "QVR", "m"},
      {"byte-order mark", "\xEF\xBB\xBF[Paths]\r\nQVR=b\r\n", "Paths", "QVR", "b"},
      {"empty text", "", "Paths", "QVR", "-"},
      {"missing section", "[Other]\nQVR=1\n", "Paths", "QVR", "-"},
      {"missing key", "[Paths]\nRVQ=1\n", "Paths", "QVR", "-"},
      {"bracket without close", "[Paths\nQVR=1\n", "Paths", "QVR", "-"},
      {"long value not cut here", "[Paths]\nQVR=" + long_value + "\n", "Paths", "QVR", long_value},
  };
  // The default is "-" and not an empty string, so a key that is present with an empty value
  // (expected "") can be told from a missing one (expected "-").
  for (const Case& c : cases) {
    EXPECT_EQ(ProfileValue(c.text, c.section, c.key, "-"), c.expected) << c.what;
  }
}

// Section and key are fixed to Paths and QVR in the loop below; a row gives only the whole text
// before, the value to set and the whole text after.
TEST(ProfileWithValue, EditsOnlyWhatItMust) {
  struct Case {
    const char* what;
    std::string before;
    const char* value;
    std::string after;
  };
  // A new key goes after the last line of its section that is not blank: with "A=1", "; note" and
  // an empty line before [Other], it lands under the note and the empty line stays below it. Its
  // line end comes from the line just above it, so after "[Paths]" ending in CR and "A=1" ending
  // in LF, the key ends in LF, although the text's first line end is CR.
  const Case cases[] = {
      {"creates the text", "", "/a/", "[Paths]\r\nQVR=/a/\r\n"},
      {"replaces the value alone",
       "; top\r\n[Other]\r\nK = v\r\n\r\n[ paths ]\r\n  qvr =  old  \r\nZ=1\r\n", "/new/",
       "; top\r\n[Other]\r\nK = v\r\n\r\n[ paths ]\r\n  qvr =  /new/  \r\nZ=1\r\n"},
      {"replaces an empty value", "[Paths]\nQVR=\n", "/x/", "[Paths]\nQVR=/x/\n"},
      {"replaces a quoted value", "[Paths]\nQVR=\"a\"\n", "b", "[Paths]\nQVR=b\n"},
      {"keeps the last line without end", "[Paths]\nQVR=old", "/x/", "[Paths]\nQVR=/x/"},
      {"adds the key at the end of its section", "[Paths]\nA=1\n; note\n\n[Other]\nB=2\n", "/x/",
       "[Paths]\nA=1\n; note\nQVR=/x/\n\n[Other]\nB=2\n"},
      {"adds the key under a bare header", "[Paths]\r\n[Other]\r\n", "/x/",
       "[Paths]\r\nQVR=/x/\r\n[Other]\r\n"},
      {"adds the key after a last line without end", "[Paths]\rA=1", "/x/",
       "[Paths]\rA=1\rQVR=/x/\r"},
      {"adds the key with the line end of the line before it", "[Paths]\rA=1\n\n[T]\n", "/x/",
       "[Paths]\rA=1\nQVR=/x/\n\n[T]\n"},
      {"adds to the first of two sections", "[Paths]\nA=1\n[Paths]\nQVR=2\n", "/x/",
       "[Paths]\nA=1\nQVR=/x/\n[Paths]\nQVR=2\n"},
      {"appends the section", "[Other]\r\nB=2\r\n", "/x/",
       "[Other]\r\nB=2\r\n[Paths]\r\nQVR=/x/\r\n"},
      {"appends after a last line without end", "; only a comment", "/x/",
       "; only a comment\r\n[Paths]\r\nQVR=/x/\r\n"},
      {"appends with the text's LF", "[Other]\nB=2", "/x/", "[Other]\nB=2\n[Paths]\nQVR=/x/\n"},
      {"keeps the byte-order mark", "\xEF\xBB\xBF", "/x/", "\xEF\xBB\xBF[Paths]\r\nQVR=/x/\r\n"},
      {"quotes a value with blanks at its ends", "", " a ", "[Paths]\r\nQVR=\" a \"\r\n"},
      {"quotes a value in quotes", "", "'a'", "[Paths]\r\nQVR=\"'a'\"\r\n"},
      {"leaves inner quotes", "", "a\"b", "[Paths]\r\nQVR=a\"b\r\n"},
  };
  for (const Case& c : cases) {
    const std::string after = ProfileWithValue(c.before, "Paths", "QVR", c.value);
    EXPECT_EQ(after, c.after) << c.what;
    // Reading the result back must give the value that was set. This is what the added quotes are
    // for: " a " stored bare would lose its blanks, and 'a' stored bare would lose its quotes,
    // while a pair of double quotes around either is stripped again on reading.
    EXPECT_EQ(ProfileValue(after, "Paths", "QVR", "-"), c.value) << c.what;
  }
}

TEST(CutToCharacters, CountsUtf8SequencesAsOneCharacter) {
  EXPECT_EQ(CutToCharacters("abcdef", 3), "abc");
  EXPECT_EQ(CutToCharacters("ab", 3), "ab");
  // The sequences take two, three and four bytes, so three characters keep nine bytes and the z,
  // the fourth character, is dropped. A cut that counted bytes would split the second sequence.
  EXPECT_EQ(CutToCharacters("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 3),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Bytes that form no character count one each, so the cut never passes the limit.
  EXPECT_EQ(CutToCharacters("\x80\x80\x80\x80", 2), "\x80\x80");
  // The first two bytes start a three-byte sequence that z breaks off. They count as one character
  // each, which uses up the limit of two before z.
  EXPECT_EQ(CutToCharacters("\xE2\x82z", 2), "\xE2\x82");
}

// Each test gets its own folder in place of the Windows directory.
class ProfileFile : public ::testing::Test {
 protected:
  // The config folder is only named here, not created. A test that seeds a file must create it
  // first, and a test that does not can watch the store create it.
  void SetUp() override {
    // Copied into a string before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable is changed.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    setenv("XDG_CONFIG_HOME", (dir_.Path() + "config").c_str(), 1);
  }
  // The variable belongs to the whole process, so it is put back for the tests that follow.
  void TearDown() override {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  std::string Folder() const { return dir_.Path() + "config/"; }
  // In lower case, since the store folds a name without a folder: QVR_WALL.INI and qvr_wall.Ini
  // must both arrive at this path.
  std::string File() const { return Folder() + "qvr_wall.ini"; }

  TempDir dir_;
  // Empty when the variable was not set at all, which TearDown restores by unsetting it; a
  // variable set to an empty string is kept as such.
  std::optional<std::string> saved_;
};

TEST_F(ProfileFile, BothSpellingsOfTheNameAreOneFileCreatedWithItsFolder) {
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "", "qvr_wall.Ini"), "");
  // A read of a missing file gives the default and must leave no folder behind; only the write
  // below creates it.
  EXPECT_FALSE(Exists(Folder()));
  WriteProfileString("Paths", "QVR", "/opt/qvr/", "QVR_WALL.INI");
  EXPECT_EQ(ReadFile(File()), "[Paths]\r\nQVR=/opt/qvr/\r\n");
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "", "qvr_wall.Ini"), "/opt/qvr/");
  EXPECT_EQ(ProfilePath("QVR_WALL.INI"), File());
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

TEST_F(ProfileFile, ReadCutsTo255CharactersAndNeverRaises) {
  std::filesystem::create_directories(Folder());
  WriteFile(File(), "[Paths]\nQVR=" + std::string(300, 'y') + "\n");
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "", "QVR_WALL.INI"), std::string(255, 'y'));
  // The default passes through the same cut as a stored value: 300 characters go in and 255 come
  // out.
  EXPECT_EQ(ReadProfileString("Paths", "QVR", std::string(300, 'd'), "missing.ini"),
            std::string(255, 'd'));
  // A folder where the file should be reads as a missing file.
  std::filesystem::create_directories(Folder() + "dir.ini");
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "-", "dir.ini"), "-");
}

TEST_F(ProfileFile, KeepsEveryOtherByteAndThePermissionBits) {
  std::filesystem::create_directories(Folder());
  // Mixes CR LF with LF, puts blanks around the equals sign and leaves the last line without an
  // end, so a writer that rebuilt the text in one uniform style would change some of these bytes.
  const std::string before = "; mine\r\n[Paths]\r\nQVR = old\r\n\r\n[X]\nk=v";
  WriteFile(File(), before);
  chmod(File().c_str(), 0640);
  WriteProfileString("Paths", "QVR", "/new/", "qvr_wall.Ini");
  EXPECT_EQ(ReadFile(File()), "; mine\r\n[Paths]\r\nQVR = /new/\r\n\r\n[X]\nk=v");
  struct stat status {};
  ASSERT_EQ(stat(File().c_str(), &status), 0);
  // The mask drops the file type bits from st_mode. The mode has to be carried over on purpose,
  // because the write puts a new file in the old one's place.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(ProfileFile, RefusesLineBreaksAndNulAndLeavesTheFile) {
  std::filesystem::create_directories(Folder());
  const std::string before = "[Paths]\nQVR=old\n";
  WriteFile(File(), before);
  // The first value would open a section of its own if it were written as it is. The last one
  // needs its length given, since a string built from the bare literal would end at the NUL and be
  // the acceptable value "a".
  for (const std::string& value : {std::string("a\r\n[Evil]"), std::string("a\nb"),
                                   std::string("a\rb"), std::string("a\0b", 3)}) {
    try {
      WriteProfileString("Paths", "QVR", value, "QVR_WALL.INI");
      ADD_FAILURE() << "no error";
    } catch (const EProfileWriteError& error) {
      // The message carries the name as the caller passed it, in upper case, not the folded path
      // on disk.
      EXPECT_STREQ(error.what(), "Unable to write to QVR_WALL.INI");
    }
  }
  // Section and key names are held to the same rule as the value, because a line break in either
  // would also split the line it is written to.
  EXPECT_THROW(WriteProfileString("Pa\nths", "QVR", "x", "QVR_WALL.INI"), EProfileWriteError);
  EXPECT_THROW(WriteProfileString("Paths", "Q\rVR", "x", "QVR_WALL.INI"), EProfileWriteError);
  EXPECT_EQ(ReadFile(File()), before);
}

TEST_F(ProfileFile, AFolderThatCannotBeMadeFailsTheWrite) {
  // A regular file where the folder should be stops even a privileged process.
  WriteFile(dir_.Path() + "config", "not a folder");
  // Caught as the base class Exception, so a caller that handles only the base type also sees a
  // failed write.
  try {
    WriteProfileString("Paths", "QVR", "/x/", "QVR_WALL.INI");
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Unable to write to QVR_WALL.INI");
  }
  EXPECT_EQ(ReadFile(dir_.Path() + "config"), "not a folder");
}

TEST_F(ProfileFile, AFileThatCannotBeReadOrReplacedFailsTheWrite) {
  std::filesystem::create_directories(Folder() + "dir.ini");
  // The same folder reads as a missing file in the read test, but a write must not treat it as
  // missing and try to create a file there.
  EXPECT_THROW(WriteProfileString("Paths", "QVR", "/x/", "dir.ini"), EProfileWriteError);
  // A name with a folder is used as given, and its folder is not created.
  EXPECT_THROW(WriteProfileString("Paths", "QVR", "/x/", dir_.Path() + "no/such.ini"),
               EProfileWriteError);
  EXPECT_FALSE(Exists(dir_.Path() + "no"));
}

TEST_F(ProfileFile, WritesThroughASymbolicLinkAndKeepsTheLink) {
  std::filesystem::create_directories(Folder());
  const std::string target = dir_.Path() + "real.ini";
  WriteFile(target, "[Paths]\nQVR=old\n");
  ASSERT_EQ(symlink(target.c_str(), File().c_str()), 0);
  WriteProfileString("Paths", "QVR", "/new/", "QVR_WALL.INI");
  // Renaming a new file onto the link's own path would turn the link into a plain file and leave
  // the target with its old value, so both the link and the target are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadFile(target), "[Paths]\nQVR=/new/\n");

  // A link that leads nowhere is refused, not replaced by a plain file.
  const std::string dangling = Folder() + "dangling.ini";
  ASSERT_EQ(symlink((dir_.Path() + "gone/x.ini").c_str(), dangling.c_str()), 0);
  EXPECT_THROW(WriteProfileString("Paths", "QVR", "/x/", "dangling.ini"), EProfileWriteError);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
}

TEST_F(ProfileFile, ALinkToAFileOfAnotherOwnerIsNeitherReadNorWritten) {
  // A program run for another user (root with this user's home) must not take a link that
  // this user planted to that user's own file.
  std::filesystem::create_directories(Folder());
  const std::string theirs = dir_.Path() + "theirs.ini";
  WriteFile(theirs, "[Paths]\nQVR=/theirs/\n");
  ASSERT_EQ(chmod(theirs.c_str(), 0600), 0);
  // Giving a file away normally takes root's rights, so the test is skipped for an ordinary user.
  // Root can open the file in spite of mode 0600, which means the refusals below have to come from
  // comparing owners and not from a failed open.
  if (chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a file away";
  ASSERT_EQ(symlink(theirs.c_str(), File().c_str()), 0);
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "-", "QVR_WALL.INI"), "-");
  EXPECT_THROW(WriteProfileString("Paths", "QVR", "/x/", "QVR_WALL.INI"), EProfileWriteError);
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadFile(theirs), "[Paths]\nQVR=/theirs/\n");
  struct stat status {};
  ASSERT_EQ(stat(theirs.c_str(), &status), 0);
  // A replacement made by this process would carry this process's user id, so an unchanged owner
  // shows that the file was not swapped for a new one with the same text.
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

TEST_F(ProfileFile, ALinkToASettingsFileOnAnotherFileSystemIsWrittenThrough) {
  // Settings kept elsewhere (another disk, a synced folder) and linked into place: the new
  // file must be made beside the real one, or the rename cannot reach it.
  test_support::ScratchFileSystem elsewhere;
  // Mounting can be impossible where the tests run; the reason is then reported as a skip and not
  // as a failure.
  if (!elsewhere.Mounted()) GTEST_SKIP() << elsewhere.Failure();
  std::filesystem::create_directories(Folder());
  const std::string real = elsewhere.Path() + "qvr_wall.ini";
  WriteFile(real, "; kept elsewhere\n[Paths]\nQVR=old\n");
  chmod(real.c_str(), 0600);
  ASSERT_EQ(symlink(real.c_str(), File().c_str()), 0);
  WriteProfileString("Paths", "QVR", "/new/", "QVR_WALL.INI");
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadFile(real), "; kept elsewhere\n[Paths]\nQVR=/new/\n");
  struct stat status {};
  ASSERT_EQ(stat(real.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // One entry on each side: the real file here and the link in the settings folder. A temporary
  // file left at either end would raise its count to two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.Path()), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

TEST_F(ProfileFile, HostileContentsReadSafelyAndEveryOtherByteSurvivesAWrite) {
  std::filesystem::create_directories(Folder());
  std::string garbage;
  // The factor is odd, so 256 steps in a row give each byte value once and 4096 steps give each 16
  // times, NUL, CR, LF, brackets and the equals sign among them. The first byte is 13, a CR.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  const struct {
    const char* what;
    std::string contents;
    std::string read;  // the value of Paths/QVR before the write
  } cases[] = {
      {"binary garbage", garbage, "-"},
      {"garbage around the key", garbage + "\n[Paths]\nQVR=/g/\n" + garbage, "/g/"},
      {"a 10 MB line", "[Paths]\r\nQVR=" + std::string(10 << 20, 'x') + "\r\n",
       std::string(255, 'x')},
      {"a 10 MB comment first", ";" + std::string(10 << 20, 'c') + "\n[Paths]\nQVR=/c/\n", "/c/"},
      {"a byte-order mark", "\xEF\xBB\xBF[Paths]\r\nQVR=/b/\r\n", "/b/"},
      {"NUL bytes in the value", std::string("[Paths]\nQVR=/a\0b/\n", 19),
       std::string("/a\0b/", 5)},
      {"NUL bytes in a name", std::string("[Pa\0ths]\nQVR=/n/\n[Paths]\nQVR=/p/\n", 32), "/p/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(), c.contents);
    EXPECT_EQ(ReadProfileString("Paths", "QVR", "-", "QVR_WALL.INI"), c.read);
    WriteProfileString("Paths", "QVR", "/new/", "QVR_WALL.INI");
    const std::string after = ReadFile(File());
    // The file must hold exactly what the in-memory edit makes of the same bytes. That ties the
    // file path to ProfileWithValue, whose edits the table above spells out.
    EXPECT_EQ(after, ProfileWithValue(c.contents, "Paths", "QVR", "/new/"));
    EXPECT_EQ(ReadProfileString("Paths", "QVR", "-", "QVR_WALL.INI"), "/new/");
  }
}

TEST_F(ProfileFile, ConcurrentWritersLeaveOneWholeFileAndTheLastWriterWins) {
  std::filesystem::create_directories(Folder());
  // The comment line is 65,540 bytes long and stands before the section, so a file caught partly
  // written or mixed fails the prefix check in the loop.
  const std::string filler = "; " + std::string(64 << 10, 'f') + "\r\n";
  WriteFile(File(), filler + "[Paths]\r\nQVR=start\r\n");
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The child sets a key in another section, which is added after [Paths], so the beginning of
    // the file that the parent checks stays the same whichever process wrote last.
    for (int i = 0; i < 200; ++i) WriteProfileString("Other", "K", "child", "QVR_WALL.INI");
    // Leaves at once, without the exit handlers and the rest of the test run that the child
    // inherited from the fork.
    _exit(0);
  }
  // Each read sees a whole file, never a mixture of two writes.
  for (int i = 0; i < 200; ++i) {
    WriteProfileString("Paths", "QVR", "parent" + std::to_string(i), "QVR_WALL.INI");
    const std::string text = ReadFile(File());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the filler and the key. The value after it is not compared here.
    ASSERT_EQ(text.rfind(filler + "[Paths]\r\nQVR=", 0), 0u);
    ASSERT_EQ(text.back(), '\n');
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Whoever wrote last wrote a file that holds its own value; nothing else is in the folder.
  WriteProfileString("Paths", "QVR", "last", "QVR_WALL.INI");
  // Checked only after the child has been waited for, so no other writer can come between this
  // write and the read.
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "", "QVR_WALL.INI"), "last");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

TEST_F(ProfileFile, AFileOverTheLimitIsNeitherReadNorReplaced) {
  std::filesystem::create_directories(Folder());
  WriteFile(File(), "[Paths]\nQVR=/big/\n");
  // One byte over the limit: 67,108,865 against 67,108,864. The key at the start is still well
  // formed, so it is the size alone that makes the read return the default.
  std::filesystem::resize_file(File(), kProfileFileLimit + 1);  // sparse: no disk is used
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "-", "QVR_WALL.INI"), "-");
  EXPECT_THROW(WriteProfileString("Paths", "QVR", "/x/", "QVR_WALL.INI"), EProfileWriteError);
  EXPECT_EQ(std::filesystem::file_size(File()), kProfileFileLimit + 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

// Replacing a file by rename needs write permission on its folder, not on the file. With the
// folder at 0777 the rename would succeed, so the writer has to test the file's own permission
// first.
TEST_F(ProfileFile, AReadOnlyFileIsNotReplaced) {
  // In a folder that anyone may write, a file that its owner made read-only.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0711), 0);
  const std::string folder = dir_.Path() + "shared/";
  std::filesystem::create_directories(folder);
  // Set by chmod after the folder exists, since the mode given at creation is reduced by the
  // umask.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string file = folder + "qvr_wall.ini";
  WriteFile(file, "[Paths]\nQVR=kept\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // The write runs in a child because root cannot take its rights back after setuid; the parent
  // keeps them for the checks and the clean-up.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  // The exit code carries the result: 0 when the write was refused, 1 when it went through, 2 when
  // the user could not be changed. The group is changed first, because after setuid the process no
  // longer has the right to do it.
  if (writer == 0) {
    // Root may write any file; the write is tried as a user without that right.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    try {
      WriteProfileString("Paths", "QVR", "/x/", file);
    } catch (const EProfileWriteError&) {
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(file), "[Paths]\nQVR=kept\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(ProfileFile, AFileThatIsNoRegularFileIsNeverWrittenThrough) {
  std::filesystem::create_directories(Folder());
  // A link to a device (a full disk) is refused, and the link stays.
  ASSERT_EQ(symlink("/dev/full", File().c_str()), 0);
  // Reading /dev/full yields NUL bytes without end, so the reader has to turn it down by its file
  // type and not wait for an end of file.
  EXPECT_EQ(ReadProfileString("Paths", "QVR", "-", "QVR_WALL.INI"), "-");
  EXPECT_THROW(WriteProfileString("Paths", "QVR", "/x/", "QVR_WALL.INI"), EProfileWriteError);
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
}

}  // namespace
}  // namespace platform
