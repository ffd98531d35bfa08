/*
 * Builds small bitmaps byte by byte, damages them and checks that the header check and the loader
 * refuse them. The first test works on bytes in memory; the others go through files in a temporary
 * folder, which adds missing files, a folder, a FIFO and a file that another process is rewriting.
 * What cannot be read as a regular file must give EFOpenError, and bytes that form no usable
 * bitmap EInvalidGraphic.
 */
#include "toolkit/picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "testing/test_support.h"
#include "toolkit/bitmap_check.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as bitmap fields are stored. The vector is not grown, so both bytes
// must already exist.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = v & 0xff;
  b[at + 1] = (v >> 8) & 0xff;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xffff);
  Put16(b, at + 2, v >> 16);
}

// A 24-bit bottom-up bitmap with an information header; pixel (0,0) is red.
Bytes InfoBitmap(int width, int height) {
  // A width of 3 gives 72 bits and so 12 bytes a row, 3 of them padding; the 3 x 4 bitmap used
  // below is 54 + 48 = 102 bytes.
  const std::uint32_t row = ((width * 24 + 31) / 32) * 4;
  // The zero fill also sets the fields not written below: no compression, no declared image size
  // and no palette count.
  Bytes b(54 + row * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  // Rows are stored from the bottom up, so the top row comes last, and a pixel's bytes run blue,
  // green, red, which puts red at offset 2.
  b[54 + row * (height - 1) + 2] = 0xff;  // top row, first pixel, red
  return b;
}

// A 1-bit bitmap with a core header and a two-entry palette.
Bytes CoreBitmap() {
  // File header, core header, two palette entries of 3 bytes and two rows of one padded 4-byte
  // unit each: 40 bytes.
  Bytes b(14 + 12 + 6 + 4 * 2, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, 14 + 12 + 6);
  Put32(b, 14, 12);
  // A core header holds width and height as 16-bit fields, so planes and bit count lie at 22 and
  // 24 and not at 26 and 28.
  Put16(b, 18, 2);
  Put16(b, 20, 2);
  Put16(b, 22, 1);
  Put16(b, 24, 1);
  return b;
}

TEST(BitmapCheck, AcceptsWellFormedBitmapsAndRefusesWhatWouldReadPastTheFile) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    bool loadable;
  };
  const Case cases[] = {
      {"as made", [](Bytes&) {}, true},
      {"top-down", [](Bytes& b) { Put32(b, 22, static_cast<std::uint32_t>(-4)); }, true},
      {"no signature", [](Bytes& b) { b[0] = 'P'; }, false},
      {"header size 108", [](Bytes& b) { Put32(b, 14, 108); }, false},
      {"truncated pixels", [](Bytes& b) { b.resize(b.size() - 1); }, false},
      {"only the file header", [](Bytes& b) { b.resize(14); }, false},
      {"offset past the end", [](Bytes& b) { Put32(b, 10, 1u << 30); }, false},
      {"offset inside the headers", [](Bytes& b) { Put32(b, 10, 20); }, false},
      {"huge width", [](Bytes& b) { Put32(b, 18, 0x7fffffff); }, false},
      {"negative width", [](Bytes& b) { Put32(b, 18, static_cast<std::uint32_t>(-3)); }, false},
      {"zero height", [](Bytes& b) { Put32(b, 22, 0); }, false},
      {"most negative height", [](Bytes& b) { Put32(b, 22, 0x80000000u); }, false},
      {"bit count 7", [](Bytes& b) { Put16(b, 28, 7); }, false},
      {"palette past the end",
       [](Bytes& b) {
         // 256 entries of 4 bytes need 1024 bytes after the headers, while the whole file has 102.
         Put16(b, 28, 8);
         Put32(b, 46, 256);
       },
       false},
      {"palette count above the depth",
       [](Bytes& b) {
         // One bit per pixel allows 2 colours, so a count of 3 is refused.
         Put16(b, 28, 1);
         Put32(b, 46, 3);
       },
       false},
      {"unknown compression", [](Bytes& b) { Put32(b, 30, 9); }, false},
      {"run-length with no size",
       [](Bytes& b) {
         Put16(b, 28, 8);
         Put32(b, 30, 1);
       },
       false},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that one change cannot leak into the next.
    Bytes bitmap = InfoBitmap(3, 4);
    c.change(bitmap);
    EXPECT_EQ(IsLoadableBitmap(bitmap.data(), bitmap.size()), c.loadable) << c.name;
  }
  const Bytes core = CoreBitmap();
  EXPECT_TRUE(IsLoadableBitmap(core.data(), core.size()));
  // One byte less cuts into the last row, which shows that the size limit is exact.
  EXPECT_FALSE(IsLoadableBitmap(core.data(), core.size() - 1));
}

TEST(LoadBitmapPicture, LoadsAtNaturalSizeOrRaisesTheErrorOfItsCause) {
  test_support::TempDir folder;
  const Bytes good = InfoBitmap(5, 3);
  test_support::WriteFile(folder.Path() + "good.bmp", std::string(good.begin(), good.end()));
  const QImage image = LoadBitmapPicture(folder.Path() + "good.bmp");
  EXPECT_EQ(image.size(), QSize(5, 3));
  // Holds only if both the row order and the colour order are decoded correctly, since the other
  // pixels are black.
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));

  test_support::WriteFile(folder.Path() + "empty.bmp", "");
  EXPECT_TRUE(LoadBitmapPicture(folder.Path() + "empty.bmp").isNull());

  try {
    LoadBitmapPicture(folder.Path() + "missing.bmp");
    ADD_FAILURE() << "a missing file loaded";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.what(), "Cannot open file " + folder.Path() + "missing.bmp");
  }
  // A folder exists but is no regular file, so it counts as a failure to open and not as a bad
  // bitmap.
  EXPECT_THROW(LoadBitmapPicture(folder.Path()), EFOpenError);  // a folder
  // A FIFO that nobody writes to would hold the caller at the open, and the windows with it.
  ASSERT_EQ(::mkfifo((folder.Path() + "fifo.bmp").c_str(), 0600), 0);
  EXPECT_THROW(LoadBitmapPicture(folder.Path() + "fifo.bmp"), EFOpenError);

  // Long enough to pass the minimum size, so it is the signature that refuses it.
  test_support::WriteFile(folder.Path() + "png.bmp", "\x89PNG\r\n\x1a\n0000000000000000000000");
  // The 5 x 3 bitmap has 54 + 3 * 16 = 102 bytes; with 98 its pixel data no longer fit.
  test_support::WriteFile(folder.Path() + "cut.bmp", std::string(good.begin(), good.end() - 4));
  for (const char* name : {"png.bmp", "cut.bmp"}) {
    try {
      LoadBitmapPicture(folder.Path() + name);
      ADD_FAILURE() << name << " loaded";
    } catch (const EInvalidGraphic& error) {
      EXPECT_STREQ(error.what(), "Bitmap image is not valid");
    }
  }
}

TEST(LoadBitmapPicture, AFileRewrittenWhileItIsReadGivesAWholePictureOrAnError) {
  test_support::TempDir folder;
  const std::string path = folder.Path() + "qvr_wall.bmp";
  const Bytes big = InfoBitmap(128, 128);
  const Bytes small = InfoBitmap(16, 8);
  test_support::WriteFile(path, std::string(big.begin(), big.end()));
  // Another process rewrites the file in place, in pieces, as a careless renderer would.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < 300; ++i) {
      // The sizes differ on purpose: the small bitmap is 438 bytes and goes out in one write, the
      // big one is 49206 bytes and takes 13, leaving many moments at which the file is incomplete.
      const Bytes& bytes = i % 2 == 0 ? small : big;
      // Truncating empties the file before the first write, so a reader may meet a length of 0 and
      // get a null image, which the check below accepts.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      for (std::size_t at = 0; fd >= 0 && at < bytes.size(); at += 4096) {
        if (::write(fd, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at)) < 0) {
          break;
        }
      }
      if (fd >= 0) ::close(fd);
    }
    // Leaves without running the exit handlers or flushing the buffers that the child copied from
    // the test process.
    _exit(0);
  }
  int loads = 0, errors = 0;
  // With WNOHANG the call returns 0 while the writer still runs, so loading repeats until the
  // writer has ended and been reaped.
  for (int status = 0; waitpid(writer, &status, WNOHANG) == 0; ++loads) {
    try {
      const QImage image = LoadBitmapPicture(path);
      EXPECT_TRUE(image.isNull() || image.size() == QSize(128, 128) || image.size() == QSize(16, 8))
          << image.width() << "x" << image.height();
    } catch (const EInvalidGraphic&) {
      ++errors;
    }
  }
  EXPECT_GT(loads, 0);
  // How many loads meet a half-written file depends on timing, so the counts are recorded and the
  // number of errors is not checked.
  RecordProperty("loads", loads);
  RecordProperty("errors", errors);
}

TEST(LoadBitmapPicture, APngNamedBmpIsNoBitmap) {
  test_support::TempDir folder;
  QImage png(8, 8, QImage::Format_RGB32);
  png.fill(Qt::blue);
  ASSERT_TRUE(png.save(QString::fromStdString(folder.Path() + "png.png"), "PNG"));
  std::rename((folder.Path() + "png.png").c_str(), (folder.Path() + "qvr_wall.bmp").c_str());
  // The file is an intact PNG, so its format alone, not damage, is the reason for the refusal; the
  // name plays no part.
  EXPECT_THROW(LoadBitmapPicture(folder.Path() + "qvr_wall.bmp"), EInvalidGraphic);
}

}  // namespace
}  // namespace platform
