#include "wallpaper/picture_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

void WriteBitmap(const std::string& path, QColor colour) {
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

std::vector<std::string> CopiesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, std::regex("qvr_wall-([a-z0-9]+-)?[0-9]+-[0-9]+\\.png"))) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WallpaperPicture, EachCopyHasANewNameAndAtMostTwoStay) {
  test_support::TempDir dir;
  const std::string fixed = dir.Path() + "qvr_wall.bmp";
  // Files that only look a little like copies are not ours to delete.
  for (const char* name : {"qvr_wall-notes.png", "qvr_wall-12-x.png", "other-1-2.png",
                           "qvr_wall-1-2.png.bak", "qvr_wall-My-1-2.png", "qvr_wall-a-b-1-2.png"}) {
    test_support::WriteFile(dir.Path() + name, "keep");
  }

  WriteBitmap(fixed, Qt::red);
  const std::string fixed_contents = test_support::ReadFile(fixed);
  const PictureCopy first = CopyForDesktop(fixed, "gnome");
  ASSERT_TRUE(first.ok) << first.reason;
  EXPECT_EQ(test_support::ReadFile(fixed), fixed_contents);

  WriteBitmap(fixed, Qt::green);
  const PictureCopy second = CopyForDesktop(fixed, "gnome");
  ASSERT_TRUE(second.ok) << second.reason;
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(fs::path(second.path).parent_path(), fs::path(fixed).parent_path());
  EXPECT_EQ(CopiesIn(dir.Path()).size(), 2U);

  // The copy is a PNG file with the new contents.
  EXPECT_EQ(test_support::ReadFile(second.path).substr(1, 3), "PNG");
  EXPECT_EQ(QImage(QString::fromStdString(second.path)).pixelColor(3, 2), QColor(Qt::green));
  EXPECT_EQ(QImage(QString::fromStdString(first.path)).pixelColor(3, 2), QColor(Qt::red));

  const PictureCopy third = CopyForDesktop(fixed, "gnome");
  ASSERT_TRUE(third.ok) << third.reason;
  EXPECT_FALSE(test_support::Exists(first.path));
  EXPECT_TRUE(test_support::Exists(second.path));
  EXPECT_TRUE(test_support::Exists(third.path));
  EXPECT_EQ(CopiesIn(dir.Path()).size(), 2U);
  for (const char* name : {"qvr_wall-notes.png", "qvr_wall-12-x.png", "other-1-2.png",
                           "qvr_wall-1-2.png.bak", "qvr_wall-My-1-2.png", "qvr_wall-a-b-1-2.png"}) {
    EXPECT_TRUE(test_support::Exists(dir.Path() + name)) << name;
  }
  EXPECT_TRUE(test_support::Exists(fixed));
}

TEST(WallpaperPicture, CopiesOfAnEarlierRunAreCleanedUpToo) {
  test_support::TempDir dir;
  const std::string fixed = dir.Path() + "qvr_wall.bmp";
  WriteBitmap(fixed, Qt::blue);
  // As an earlier version of the program named them, with no backend: the newer one stays,
  // since a desktop may still name it.
  test_support::WriteFile(dir.Path() + "qvr_wall-100-7.png", "old");
  test_support::WriteFile(dir.Path() + "qvr_wall-200-1.png", "older run, later");
  // And what a run killed while it wrote a copy left, whatever that copy's name.
  test_support::WriteFile(dir.Path() + ".qvr_wall.png.AbCd12.tmp", "half a copy");
  const PictureCopy copy = CopyForDesktop(fixed, "gnome");
  ASSERT_TRUE(copy.ok) << copy.reason;
  EXPECT_FALSE(test_support::Exists(dir.Path() + "qvr_wall-100-7.png"));
  EXPECT_TRUE(test_support::Exists(dir.Path() + "qvr_wall-200-1.png"));
  EXPECT_FALSE(test_support::Exists(dir.Path() + ".qvr_wall.png.AbCd12.tmp"));
}

TEST(WallpaperPicture, EachBackendKeepsTheNewestCopyItWasGiven) {
  test_support::TempDir dir;
  const std::string fixed = dir.Path() + "qvr_wall.bmp";
  WriteBitmap(fixed, Qt::blue);
  // GNOME was used in an earlier session; now Cinnamon runs, on the same settings.
  const PictureCopy gnome = CopyForDesktop(fixed, "gnome");
  ASSERT_TRUE(gnome.ok) << gnome.reason;
  EXPECT_NE(fs::path(gnome.path).filename().string().find("qvr_wall-gnome-"), std::string::npos);
  std::vector<std::string> cinnamon;
  for (int run = 0; run < 3; ++run) {
    const PictureCopy copy = CopyForDesktop(fixed, "cinnamon");
    ASSERT_TRUE(copy.ok) << copy.reason;
    cinnamon.push_back(copy.path);
  }
  EXPECT_TRUE(test_support::Exists(gnome.path)) << "GNOME would name a deleted picture";
  EXPECT_FALSE(test_support::Exists(cinnamon[0]));
  EXPECT_TRUE(test_support::Exists(cinnamon[1]));
  EXPECT_TRUE(test_support::Exists(cinnamon[2]));

  // Back in GNOME: its copy before stays for the fade, and Cinnamon keeps its newest.
  const PictureCopy again = CopyForDesktop(fixed, "gnome");
  ASSERT_TRUE(again.ok) << again.reason;
  EXPECT_TRUE(test_support::Exists(gnome.path));
  EXPECT_FALSE(test_support::Exists(cinnamon[1]));
  EXPECT_TRUE(test_support::Exists(cinnamon[2]));
  EXPECT_EQ(CopiesIn(dir.Path()).size(), 3U);
}

TEST(WallpaperPicture, UnreadableBitmapIsReported) {
  test_support::TempDir dir;
  const std::string missing = dir.Path() + "qvr_wall.bmp";
  PictureCopy copy = CopyForDesktop(missing, "gnome");
  EXPECT_FALSE(copy.ok);
  EXPECT_NE(copy.reason.find("cannot read the picture " + missing), std::string::npos)
      << copy.reason;

  test_support::WriteFile(missing, "");
  copy = CopyForDesktop(missing, "gnome");
  EXPECT_FALSE(copy.ok);
  EXPECT_TRUE(CopiesIn(dir.Path()).empty());

  // A backend's name becomes part of the file name: nothing else is taken there.
  const std::string readable = dir.Path() + "other.bmp";
  WriteBitmap(readable, Qt::red);
  for (const std::string backend : {"", "../x", "a-b", "Gnome"}) {
    copy = CopyForDesktop(readable, backend);
    EXPECT_FALSE(copy.ok) << backend;
    EXPECT_EQ(copy.reason, "no wallpaper copy can be named after the backend \"" + backend + "\"");
  }
  EXPECT_TRUE(CopiesIn(dir.Path()).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);

  const Picture picture = LoadPicture(missing);
  EXPECT_FALSE(picture.ok);
  EXPECT_FALSE(picture.reason.empty());
}

// The picture is read by its file name's bytes: a home folder whose name is not UTF-8 is
// read like any other, and a FIFO in the picture's place is refused without waiting.
TEST(WallpaperPicture, ThePictureIsReadByItsNamesBytesAndOnlyFromARegularFile) {
  test_support::TempDir dir;
  const std::string folder = dir.Path() + "home \xff\xfe/";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string bitmap = folder + "qvr_wall.bmp";
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "BMP"));
  test_support::WriteFile(bitmap, bytes.toStdString());

  const Picture picture = LoadPicture(bitmap);
  ASSERT_TRUE(picture.ok) << picture.reason;
  EXPECT_EQ(picture.width, 8);
  EXPECT_EQ(picture.pixels.at(0), QColor(Qt::blue).rgb());
  const PictureCopy copy = CopyForDesktop(bitmap, "gnome");
  ASSERT_TRUE(copy.ok) << copy.reason;
  EXPECT_EQ(copy.path.rfind(folder, 0), 0u) << copy.path;

  const std::string fifo = dir.Path() + "fifo.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& reason :
       {LoadPicture(fifo).reason, CopyForDesktop(fifo, "xfce").reason}) {
    EXPECT_EQ(reason, "cannot read the picture " + fifo + ": not a regular file");
  }
}

}  // namespace
}  // namespace platform
