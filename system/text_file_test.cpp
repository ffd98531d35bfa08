/*
 * Checks how errno values become error codes and messages, and what TextFileWriter leaves on disk.
 * The message test needs no files. The writer tests use real ones in a temporary folder and read
 * them back, so they see the bytes that reached the file.
 */
#include "system/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "testing/test_support.h"

namespace platform {
namespace {

TEST(InOutError, MessageAndCodeFollowTheSystemError) {
  struct Case {
    int error_number;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {ENOENT, 3, "Invalid filename"},
      {ENOTDIR, 3, "Invalid filename"},
      {EACCES, 5, "File access denied"},
      {EPERM, 5, "File access denied"},
      {EROFS, 5, "File access denied"},
      {EISDIR, 5, "File access denied"},
      {EMFILE, 4, "Too many open files"},
      {ENFILE, 4, "Too many open files"},
      {ENOSPC, 101, "Disk full"},
      {EDQUOT, 101, "Disk full"},
      {EFBIG, 101, "Disk full"},
      {EIO, EIO, "I/O error 5"},
      {ENAMETOOLONG, ENAMETOOLONG, "I/O error 36"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InOutCodeFromErrno(c.error_number), c.code) << c.error_number;
    // EIO is 5, which is also kAccessDenied, so a message looked up by code alone would read "File
    // access denied".
    EXPECT_EQ(EInOutError::FromErrno(c.error_number).what(), std::string(c.message));
  }
  // No case in InOutCodeFromErrno returns these four codes, so the constructor is given them
  // directly.
  EXPECT_STREQ(EInOutError(2).what(), "File not found");
  EXPECT_STREQ(EInOutError(15).what(), "Invalid drive");
  EXPECT_STREQ(EInOutError(100).what(), "Read beyond end of file");
  EXPECT_STREQ(EInOutError(106).what(), "Invalid numeric input");
}

TEST(TextFileWriter, EndsEveryLineWithCrLfAndKeepsWhatReachedTheFileOnFailure) {
  test_support::TempDir folder;
  const std::string path = folder.Path() + "lines.txt";
  {
    TextFileWriter file(path);
    file.WriteLine("one");
    file.WriteLine("");
    file.WriteLine("three");
    file.Close();
  }
  EXPECT_EQ(test_support::ReadFile(path), "one\r\n\r\nthree\r\n");
  {
    // Lines written before an abandoned write are already in the file.
    TextFileWriter file(path);
    // Without Close, the destructor closes the descriptor; WriteLine has already written the
    // bytes.
    file.WriteLine("kept");
  }
  EXPECT_EQ(test_support::ReadFile(path), "kept\r\n");
}

TEST(TextFileWriter, RefusesANameWithANulAndLeavesTheFileBeforeIt) {
  // A folder read from a settings file may hold a NUL; the name must not end there.
  test_support::TempDir folder;
  const std::string kept = folder.Path() + "kept";
  test_support::WriteFile(kept, "precious");
  try {
    // The length 12 counts the NUL and the 11 characters after it. Without it the string would end
    // at the NUL, and the writer would truncate the kept file.
    TextFileWriter file(kept + std::string("\0/random.tex", 12));
    ADD_FAILURE() << "opened";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), "Invalid filename");
  }
  EXPECT_EQ(test_support::ReadFile(kept), "precious");
}

TEST(TextFileWriter, AFifoThatNobodyReadsFailsAtOnce) {
  test_support::TempDir folder;
  const std::string path = folder.Path() + "random.tex";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  // With O_NONBLOCK, opening a FIFO for writing fails with ENXIO while it has no reader; a waiting
  // open would hang here.
  EXPECT_THROW(TextFileWriter file(path), EInOutError);
}

}  // namespace
}  // namespace platform
