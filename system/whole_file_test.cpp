/*
 * Runs ReadWholeFile and ReadFileEnd on real paths: regular files, FIFOs, folders, a pipe, a
 * device and a /proc file. Tables pair a path and a limit with the expected status and bytes. The
 * FIFOs have no writer, so an open that waited would hang the test.
 */
#include "system/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/test_support.h"

namespace platform {
namespace {

using Status = WholeFile::Status;

TEST(ReadWholeFile, ReadsUpToTheLimitWhateverTheSizeSaysAndRefusesWhatItMustNot) {
  test_support::TempDir dir;
  test_support::WriteFile(dir.Path() + "ten", "0123456789");
  ASSERT_EQ(mkfifo((dir.Path() + "fifo").c_str(), 0644), 0);
  // A pipe that holds a few bytes and whose writer is done, named by a path.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "piped", 5), 5);
  // ReadWholeFile reads until a read returns 0, which a pipe gives only once its last writer has
  // closed.
  close(pipe_ends[1]);
  const std::string pipe_path = "/proc/self/fd/" + std::to_string(pipe_ends[0]);

  // With ten bytes and a limit of 10 the buffer has 11, so the read that finds the end still has
  // room. A limit of 9 is refused from st_size. For /dev/zero the buffer grows from 65536 to
  // 100001 bytes, and filling it proves the limit passed.
  const struct {
    const char* what;
    std::string path;
    std::size_t limit;
    FileKinds kinds;
    Status status;
    std::string bytes;
    int error_number;
  } cases[] = {
      {"exactly the limit", dir.Path() + "ten", 10, FileKinds::kRegularOnly, Status::kRead,
       "0123456789", 0},
      {"one byte over", dir.Path() + "ten", 9, FileKinds::kRegularOnly, Status::kTooLarge, "", 0},
      {"missing", dir.Path() + "none", 10, FileKinds::kRegularOnly, Status::kMissing, "", ENOENT},
      {"a FIFO nobody writes, at once", dir.Path() + "fifo", 10, FileKinds::kRegularOnly,
       Status::kNotRegular, "", 0},
      {"a folder", dir.Path(), 10, FileKinds::kRegularOnly, Status::kNotRegular, "", 0},
      {"a folder read as it stands", dir.Path(), 10, FileKinds::kAny, Status::kFailed, "", EISDIR},
      {"a pipe", pipe_path, 10, FileKinds::kAny, Status::kRead, "piped", 0},
      {"a device without end", "/dev/zero", 100000, FileKinds::kAny, Status::kTooLarge, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WholeFile file = ReadWholeFile(c.path, c.limit, c.kinds);
    EXPECT_EQ(file.status, c.status);
    EXPECT_EQ(file.bytes, c.bytes);
    EXPECT_EQ(file.error_number, c.error_number);
  }
  // pipe_path names this descriptor, so it stays open until the cases have run.
  close(pipe_ends[0]);

  // The system's own files say they are empty and are not.
  const WholeFile status = ReadWholeFile("/proc/self/status", 1 << 20);
  ASSERT_EQ(status.status, Status::kRead);
  // A reported size of 0 gives a first buffer of one byte, so this read also covers its growth.
  EXPECT_EQ(status.info.st_size, 0);
  EXPECT_EQ(status.bytes.rfind("Name:", 0), 0u);
}

TEST(ReadFileEnd, ReadsTheLastBytesOfALargerFileAndAllOfASmallerOne) {
  test_support::TempDir dir;
  test_support::WriteFile(dir.Path() + "ten", "0123456789");
  ASSERT_EQ(mkfifo((dir.Path() + "fifo").c_str(), 0644), 0);
  // Limit 4 starts reading at offset 10 - 4 = 6. Limit 0 leaves an empty buffer: nothing is read,
  // yet the status is kRead.
  const struct {
    std::string path;
    std::size_t limit;
    Status status;
    std::string bytes;
  } cases[] = {
      {dir.Path() + "ten", 4, Status::kRead, "6789"},
      {dir.Path() + "ten", 10, Status::kRead, "0123456789"},
      {dir.Path() + "ten", 100, Status::kRead, "0123456789"},
      {dir.Path() + "ten", 0, Status::kRead, ""},
      {dir.Path() + "none", 4, Status::kMissing, ""},
      {dir.Path() + "fifo", 4, Status::kNotRegular, ""},
      {dir.Path(), 4, Status::kNotRegular, ""},
  };
  for (const auto& c : cases) {
    const WholeFile file = ReadFileEnd(c.path, c.limit);
    EXPECT_EQ(file.status, c.status) << c.path << " " << c.limit;
    EXPECT_EQ(file.bytes, c.bytes) << c.path << " " << c.limit;
    // A failed result carries a zeroed info. After a read, st_size is the full 10 even when fewer
    // bytes are returned.
    if (file.status == Status::kRead) {
      EXPECT_EQ(file.info.st_size, 10);
    }
  }
}

}  // namespace
}  // namespace platform
