/*
 * Pins the errno mapping and the message texts, sending each table row through both
 * InOutCodeFromErrno and FromErrno.
 */
#include "system/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(InOutError, MessageAndCodeFollowTheSystemError) {
  struct Case {
    int error_number;
    int code;
    const char* message;
  };
  // The last two rows have no mapping. EIO is 5, which is also kAccessDenied, so its row fails if
  // FromErrno ever looks the message up by code.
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
    EXPECT_EQ(EInOutError::FromErrno(c.error_number).what(), std::string(c.message));
  }
  // The mapping yields none of these four codes, so their messages are reached through the
  // constructor.
  EXPECT_STREQ(EInOutError(2).what(), "File not found");
  EXPECT_STREQ(EInOutError(15).what(), "Invalid drive");
  EXPECT_STREQ(EInOutError(100).what(), "Read beyond end of file");
  EXPECT_STREQ(EInOutError(106).what(), "Invalid numeric input");
}

}  // namespace
}  // namespace platform
