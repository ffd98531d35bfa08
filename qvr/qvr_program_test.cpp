// The qvr program as the system and users start it.
#include <png.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "qvr/command_line.h"
#include "qvr/image_file.h"
#include "qvr/recipe_reader.h"
#include "qvr/texture.h"
#include "testing/test_support.h"

namespace qvr {
namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunProgram;
using test_support::TempDir;
using test_support::WriteFile;

// Joins four bytes, lowest first, as BMP headers store their numbers: the bytes 36 00 03 00 (hex)
// give 0x30036 = 196662. Each char passes through uint8_t before widening, since a signed char of
// 0x80 or more would otherwise fill the upper bits with ones. The caller must make sure that at +
// 3 lies inside the string.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
         std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// Runs the program with argv[0] = program, as a shell would start it.
test_support::ProgramResult RunQvr(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  return RunProgram(program, arguments);
}

std::string Seed4() { return ReadFile(std::string(QVR_TESTDATA) + "seed_4.tex"); }

// A copy of the program in a folder of its own, with the recipe beside it, as the system
// installs it.
struct Installed {
  // Must stay declared before `program`, whose initializer asks it for the path; members are
  // initialized in the order of declaration.
  TempDir dir;
  std::string program = dir.Path() + "qvr";
  Installed() {
    std::filesystem::copy_file(QVR_PROGRAM, program);
    WriteFile(dir.Path() + "random.tex", Seed4());
  }
};

TEST(QvrProgram, WritesTheBitmapThatTheSystemAsksFor) {
  Installed qvr;
  const std::string output = qvr.dir.Path() + "qvr_wall.bmp";
  // Started from another folder, as the system does: the recipe is found beside the program.
  const auto result = RunQvr(qvr.program, {"random.tex", output, "/bmp", "/q"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string bmp = ReadFile(output);
  // 54 header bytes plus 256 * 256 * 3 = 196608 bytes of pixels; a row of 768 bytes needs no
  // padding. This is an ASSERT because the header reads below index into the string without a
  // check.
  ASSERT_EQ(bmp.size(), 196662u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Le32(bmp, 2), 196662u);
  // The pixels start right after the file header of 14 bytes and the info header of 40, whose own
  // size is checked next.
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 256u);
  // The height is positive, which in a BMP means that the rows are stored from the bottom up.
  EXPECT_EQ(Le32(bmp, 22), 256u);
  EXPECT_EQ(Le32(bmp, 26), 1u | (24u << 16));  // one plane, 24 bits
  // Zero stands for uncompressed pixels.
  EXPECT_EQ(Le32(bmp, 30), 0u);
}

TEST(QvrProgram, PadsRowsAndWritesPng) {
  Installed qvr;
  const std::string bmp = qvr.dir.Path() + "odd.bmp";
  auto result = RunQvr(qvr.program, {"random.tex", bmp, "-size", "33x7"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Without /q the program reports what it wrote; the test above, which passes /q, expects no
  // output at all.
  EXPECT_EQ(result.out, "qvr: wrote " + bmp + ", 33x7 pixels\n");
  // A row of 33 pixels takes 99 bytes and is padded to 100, so the whole file has 754 bytes.
  EXPECT_EQ(ReadFile(bmp).size(), 54u + 7 * 100);

  const std::string png_path = qvr.dir.Path() + "wall.png";
  result = RunQvr(qvr.program, {"random.tex", png_path, "/PNG", "/size", "40x30", "/q"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string png_bytes = ReadFile(png_path);
  png_image png;
  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&png, png_bytes.data(), png_bytes.size()));
  EXPECT_EQ(png.width, 40u);
  EXPECT_EQ(png.height, 30u);
  // Set after the header is read and before the buffer is sized: PNG_IMAGE_SIZE works from this
  // format, and the final read converts the pixels to it.
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr));
}

// Both files hold the colours of the picture, whatever the threads: at sizes of one pixel,
// of rows that need padding, and of several blocks of PNG rows.
TEST(PictureFile, HoldsTheColoursOfThePicture) {
  const std::string text = Seed4();
  const Recipe recipe = ReadRecipe(text.data(), text.size(), "random.tex");
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{33, 7}, std::pair{301, 700}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Field field = RenderField(recipe, w, h, 1);
    const Image image = Colorize(field, recipe.color, 1);
    const FileBytes bmp = EncodeBmp(field, recipe.color, 1);
    EXPECT_TRUE(bmp == EncodeBmp(field, recipe.color, 4));
    // Rounds the row up to a multiple of four bytes: widths 1, 33 and 301 give 3, 99 and 903 bytes
    // of colour and rows of 4, 100 and 904.
    const std::size_t row_bytes = (std::size_t(w) * 3 + 3) / 4 * 4;
    ASSERT_EQ(bmp.size(), 54 + row_bytes * h);
    // Wrong bytes are counted and checked once per size, so a broken picture gives one failure and
    // not one for each byte.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      // Picture row y is row h - 1 - y of the file. At 33x7 the top row, y = 0, starts at 54 + 6 *
      // 100 = 654.
      const std::uint8_t* row = bmp.data() + 54 + std::size_t(h - 1 - y) * row_bytes;
      for (int i = 0; i < 3 * w; ++i) {
        // The file holds blue, green, red where the image holds red, green, blue. The index
        // mirrors the channel within its pixel: i - i % 3 is the pixel's first byte and 2 - i % 3
        // the opposite channel, so i = 3, 4, 5 reads bytes 5, 4, 3.
        wrong += row[i - i % 3 + 2 - i % 3] != image.rgb[std::size_t(y) * w * 3 + i];
      }
      // The padding must be zero; leftover memory there would make equal pictures differ as files.
      for (std::size_t i = std::size_t(w) * 3; i < row_bytes; ++i) wrong += row[i] != 0;
    }
    EXPECT_EQ(wrong, 0);

    const FileBytes png_bytes = EncodePng(field, recipe.color, 1);
    EXPECT_TRUE(png_bytes == EncodePng(field, recipe.color, 4));
    // The data chunks make one stream whose check matches (which libpng does not test).
    std::string stream;
    // Walks the chunks after the 8-byte PNG signature. Each has a 4-byte length with the highest
    // byte first, a 4-byte type, the data and a 4-byte check, hence data at `at + 8` and a step of
    // size + 12. The length counts the data alone, so an empty chunk still moves the walk on by
    // 12.
    for (std::size_t at = 8; at + 12 <= png_bytes.size();) {
      const std::size_t size = std::size_t(png_bytes[at]) << 24 |
                               std::size_t(png_bytes[at + 1]) << 16 |
                               std::size_t(png_bytes[at + 2]) << 8 | png_bytes[at + 3];
      if (std::memcmp(png_bytes.data() + at + 4, "IDAT", 4) == 0) {
        // One zlib stream may be split over several IDAT chunks, so their data is joined in file
        // order before it is inflated.
        stream.append(reinterpret_cast<const char*>(png_bytes.data()) + at + 8, size);
      }
      at += size + 12;
    }
    // Each PNG row is a filter byte and 3 * w colour bytes, so 33x7 inflates to 7 * 100 = 700
    // bytes. The extra byte of room lets a stream that is one byte too long show in the size check
    // below; a longer one makes uncompress fail.
    std::vector<std::uint8_t> inflated(std::size_t(h) * (3 * w + 1) + 1);
    // Goes in as the room in the buffer and comes back as the number of bytes inflated.
    uLongf inflated_size = inflated.size();
    EXPECT_EQ(uncompress(inflated.data(), &inflated_size,
                         reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
              Z_OK);
    EXPECT_EQ(inflated_size, inflated.size() - 1);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&png, png_bytes.data(), png_bytes.size()));
    ASSERT_EQ(png.width, static_cast<png_uint_32>(w));
    ASSERT_EQ(png.height, static_cast<png_uint_32>(h));
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) << png.message;
    // With both ends given, std::equal also fails when the lengths differ.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image.rgb.begin(), image.rgb.end()));
  }
}

TEST(QvrProgram, FindsTheRecipeInTheFolderOfASymbolicLink) {
  Installed qvr;
  TempDir other;
  const std::string link = other.Path() + "qvr";
  ASSERT_EQ(symlink(qvr.program.c_str(), link.c_str()), 0);
  // This recipe differs from the one beside the real program, so the picture shows which of the
  // two folders was searched.
  WriteFile(other.Path() + "random.tex", "invert\n#color 1 2 3\n");
  // The link's folder holds a recipe of its own; the program's folder must not be used.
  const auto result = RunQvr(link, {"random.tex", other.Path() + "a.bmp", "/q"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The reference picture: the same recipe named by its full path, which leaves nothing to search
  // for.
  RunQvr(qvr.program, {other.Path() + "random.tex", other.Path() + "b.bmp", "/q"});
  EXPECT_EQ(ReadFile(other.Path() + "a.bmp"), ReadFile(other.Path() + "b.bmp"));

  // A program name without a slash gives no folder, so the recipe name stays as it is; with a
  // folder the name is joined to it, and an absolute recipe path is kept.
  EXPECT_EQ(RecipePath("qvr", "random.tex"), "random.tex");
  EXPECT_EQ(RecipePath("./bin/qvr", "random.tex"), "./bin/random.tex");
  EXPECT_EQ(RecipePath("/opt/q/qvr", "/tmp/r.tex"), "/tmp/r.tex");
}

TEST(QvrProgram, ReportsErrorsWithExitCodes) {
  Installed qvr;
  const std::string out = qvr.dir.Path() + "out.bmp";
  WriteFile(qvr.dir.Path() + "bad.tex", "// x\nwhirl 1 2 3\n#color 1 2 3\n");
  std::string long_recipe;
  for (int i = 0; i < 9999; ++i) long_recipe += "smooth 4\n";
  WriteFile(qvr.dir.Path() + "long.tex", long_recipe + "#color 1 2 3\n");
  const std::string accepted = qvr.dir.Path() + "accepted.bmp";
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    std::string first_error_line;
    std::string output = "";
  } cases[] = {
      // The edges that are taken: the largest thread count, and a capital X in the size.
      {{"random.tex", accepted, "/threads", "256"},
       0,
       "",
       "qvr: wrote " + accepted + ", 256x256 pixels\n"},
      {{"random.tex", accepted, "/size", "64X48"},
       0,
       "",
       "qvr: wrote " + accepted + ", 64x48 pixels\n"},
      {{"bad.tex", out}, 2, "qvr: bad.tex:2: whirl needs 4 numbers, got 3"},
      // Minutes of work, refused before any is done.
      {{"long.tex", out, "/size", "8192x8192"},
       2,
       "qvr: long.tex: too much work at 8192x8192 pixels: 19.7 times the most that qvr renders; "
       "render it smaller or with fewer steps"},
      {{"missing.tex", out},
       1,
       "qvr: cannot read " + qvr.dir.Path() + "missing.tex: No such file or directory"},
      {{"random.tex", qvr.dir.Path() + "no/such/out.bmp"},
       1,
       "qvr: cannot write " + qvr.dir.Path() + "no/such/out.bmp: No such file or directory"},
      {{"random.tex"}, 2, "qvr: give a RECIPE and an OUTPUT file"},
      {{"random.tex", out, "x"}, 2, "qvr: unexpected argument x"},
      {{"random.tex", out, "-fast"}, 2, "qvr: unknown option -fast"},
      {{"random.tex", out, "/size"}, 2, "qvr: /size needs WxH after it"},
      {{"random.tex", out, "/size", "9000x10"},
       2,
       "qvr: bad size \"9000x10\": give WxH with sides of 1 to 8192"},
      {{"random.tex", out, "/size", "0x10"},
       2,
       "qvr: bad size \"0x10\": give WxH with sides of 1 to 8192"},
      {{"random.tex", out, "/threads"}, 2, "qvr: /threads needs a number after it"},
      {{"random.tex", out, "-threads", "0"}, 2, "qvr: bad thread count \"0\": give 1 to 256"},
      {{"random.tex", out, "/threads", "257"}, 2, "qvr: bad thread count \"257\": give 1 to 256"},
      {{"random.tex", out, "/threads", "2x"}, 2, "qvr: bad thread count \"2x\": give 1 to 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_error_line + c.output);
    const auto result = RunQvr(qvr.program, c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first_error_line);
    EXPECT_EQ(result.out, c.output);
  }
  EXPECT_FALSE(Exists(out));
  const auto help = RunQvr(qvr.program, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: qvr RECIPE OUTPUT [options]\n", 0), 0u);
  const auto version = RunQvr(qvr.program, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "qvr " RNDQVR_VERSION "\n");
  EXPECT_EQ(version.err, "");
  for (const char* word : {"--help", "--version"}) {
    const auto full = test_support::RunProgramOnAFullDisk(qvr.program, {"qvr", word});
    EXPECT_EQ(full.exit_code, 1) << word;
    EXPECT_EQ(full.err, "qvr: cannot write to standard output\n") << word;
  }
}

TEST(QvrProgram, TakesAFolderWithALeadingDashAsAFolder) {
  // A relative renderer folder "-x/": the program, the recipe and the picture all lie in it.
  TempDir work;
  const std::string folder = work.Path() + "-x/";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(QVR_PROGRAM, folder + "qvr");
  WriteFile(folder + "random.tex", Seed4());
  // With a null buffer getcwd allocates the string itself, hence the free below. The working
  // directory belongs to the whole process, so it is put back before the results are checked.
  char* const previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(work.Path().c_str()), 0);
  const auto result = RunQvr("-x/qvr", {"random.tex", "-x/qvr_wall.bmp", "/bmp", "/q"});
  EXPECT_EQ(chdir(previous), 0);
  std::free(previous);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(folder + "qvr_wall.bmp").size(), 196662u);
}

TEST(QvrProgram, GivesTheSameBitsAsTheBuildWithoutWideVectors) {
  // On a processor with 512-bit vectors the three programs run different machine code, with
  // 256-bit vectors two of them. The sizes: small ones, and one of more than 2^20 values,
  // whose steps write past the cache.
  TempDir dir;
  const char* const recipes[] = {
      "basetex1 12 2\nsmooth 1\nwhirl 250 10 287 200\nripple 5 250 287 9\nripple 9 9 40 2\n"
      "#color 90 120 200\n",
      "noise 80\nintpol 9 15\nsupertur 31 31\nrasterize 20 40 10 250\nsmooth 4\nscratch\n"
      "weird5 4 4 4 4 4 4 4 4\nemboss 0 0 253\nturbulence 4 3 2 1 60 60\n#color 10 200 10\n",
  };
  std::vector<std::string> files = {std::string(QVR_TESTDATA) + "seed_4.tex",
                                    std::string(QVR_TESTDATA) + "seed_19626.tex"};
  for (const char* text : recipes) {
    files.push_back(dir.Path() + "r" + std::to_string(files.size()) + ".tex");
    WriteFile(files.back(), text);
  }
  for (const std::string& recipe : files) {
    for (const char* size : {"256x256", "301x77", "1280x832"}) {
      SCOPED_TRACE(recipe + " " + size);
      ASSERT_EQ(
          RunQvr(QVR_PROGRAM, {recipe, dir.Path() + "wide.bmp", "/q", "/size", size}).exit_code, 0);
      // The narrower builds on threads of their own: none changes a bit.
      for (const char* program : {QVR_NARROW_PROGRAM, QVR_AVX2_PROGRAM}) {
        SCOPED_TRACE(program);
        ASSERT_EQ(RunQvr(program,
                         {recipe, dir.Path() + "narrow.bmp", "/q", "/size", size, "/threads", "3"})
                      .exit_code,
                  0);
        EXPECT_TRUE(ReadFile(dir.Path() + "wide.bmp") == ReadFile(dir.Path() + "narrow.bmp"));
      }
    }
  }
}

// Counts the direct entries of a folder, subfolders included, so that a leftover temporary shows
// as one too many.
int FilesIn(const std::string& folder) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  return files;
}

TEST(QvrProgram, FailedWriteLeavesTheOldPictureWhole) {
  TempDir dir;
  const std::string out = dir.Path() + "qvr_wall.bmp";
  WriteFile(out, "old picture");
  // A child process whose files may not grow past 1000 bytes: the write fails half way.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills a process that exceeds its file size limit. Ignored, the write
    // fails with EFBIG instead, which gives the "File too large" text.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteFileAtomically(out, std::vector<std::uint8_t>(196662, 7).data(), 196662);
    } catch (const FileError& error) {
      // The child reports through its exit code: 0 for the expected error, 3 for another message,
      // 4 if the write returned normally. _exit skips destructors and exit handlers, so the child
      // does not tear down the folder and test state that it shares or copied from its parent.
      _exit(std::string(error.what()) == "cannot write " + out + ": File too large" ? 0 : 3);
    }
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(out), "old picture");
  EXPECT_EQ(FilesIn(dir.Path()), 1);

  // An output path that is a folder: nothing is written, nothing is left behind.
  Installed qvr;
  const std::string folder = qvr.dir.Path() + "taken";
  std::filesystem::create_directory(folder);
  const auto result = RunQvr(qvr.program, {"random.tex", folder, "/q"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "qvr: cannot write " + folder + ": Is a directory\n");
  // The program, the recipe and the folder "taken".
  EXPECT_EQ(FilesIn(qvr.dir.Path()), 3);
  EXPECT_EQ(FilesIn(folder), 0);
}

// The bitmap is coloured straight into the new file's pages: a file system too small for it
// says so before anything is written (no SIGBUS on a page that found no space), and one that
// holds it gets the same bytes as any other folder.
TEST(QvrProgram, AFullFileSystemIsReportedAndKeepsTheOldPicture) {
  test_support::ScratchFileSystem small;  // 4 MiB
  if (!small.Mounted()) GTEST_SKIP() << small.Failure();
  Installed qvr;
  const std::string picture = small.Path() + "qvr_wall.bmp";
  WriteFile(picture, "old picture");
  auto result = RunQvr(qvr.program, {"random.tex", picture, "/q", "/size", "2048x1024"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "qvr: cannot write " + picture + ": No space left on device\n");
  EXPECT_EQ(ReadFile(picture), "old picture");
  EXPECT_EQ(FilesIn(small.Path()), 1);

  result = RunQvr(qvr.program, {"random.tex", picture, "/q", "/size", "1024x1024"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string elsewhere = qvr.dir.Path() + "elsewhere.bmp";
  ASSERT_EQ(RunQvr(qvr.program, {"random.tex", elsewhere, "/q", "/size", "1024x1024"}).exit_code,
            0);
  EXPECT_TRUE(ReadFile(picture) == ReadFile(elsewhere));
  EXPECT_EQ(FilesIn(small.Path()), 1);
}

TEST(QvrProgram, AnOutputThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
  // As "qvr x.tex /dev/null" run as root: a node of our own with the null device's numbers.
  Installed qvr;
  const struct {
    const char* what;
    mode_t kind;
    const char* reason;
  } cases[] = {{"a FIFO", S_IFIFO, "Is a FIFO, not a regular file"},
               {"the null device", S_IFCHR, "Is a character device, not a regular file"}};
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string node = qvr.dir.Path() + "node";
    std::filesystem::remove(node);
    // Creating a device node needs privileges that a FIFO does not, so a refusal leaves out this
    // kind only. The device numbers have no meaning for a FIFO.
    if (mknod(node.c_str(), c.kind | 0666, makedev(1, 3)) != 0) {
      skipped += std::string(c.what) + " (" + std::strerror(errno) + ") ";
      continue;
    }
    struct stat before {};
    ASSERT_EQ(lstat(node.c_str(), &before), 0);
    const auto result = RunQvr(qvr.program, {"random.tex", node, "/q"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "qvr: cannot write " + node + ": " + c.reason + "\n");
    struct stat after {};
    ASSERT_EQ(lstat(node.c_str(), &after), 0);
    // The same inode shows that the node was not replaced by a new file under its name; mode and
    // device numbers show that its kind, permissions and target are unchanged.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(FilesIn(qvr.dir.Path()), 3);
  }
  // Skips only after the loop, so the kinds that could be created have been tested by then.
  if (!skipped.empty()) GTEST_SKIP() << "mknod refused: " << skipped;
}

TEST(QvrProgram, EndedBySigtermWhileWritingLeavesTheOldPictureWholeAndNoTemporary) {
  // The window ends a renderer that it no longer waits for with SIGTERM. A large picture
  // takes long enough to write that the signal comes while its temporary is there.
  Installed qvr;
  TempDir out;
  const std::string picture = out.Path() + "qvr_wall.bmp";
  WriteFile(picture, "old picture");
  // The watch is set up before the fork, so the temporary cannot appear unseen, and after the old
  // picture is written, so that file raises no event. IN_CLOEXEC keeps the descriptor out of the
  // renderer.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, out.Path().c_str(), IN_CREATE), 0);
  const pid_t renderer = fork();
  ASSERT_GE(renderer, 0);
  if (renderer == 0) {
    // Started by fork and exec so that the test holds the renderer's own process id, to signal it
    // and to read how it ended.
    execl(qvr.program.c_str(), qvr.program.c_str(), "random.tex", picture.c_str(), "/q", "/size",
          "8192x8192", static_cast<char*>(nullptr));
    _exit(127);
  }
  pollfd ready{watch, POLLIN, 0};
  // Waits up to two minutes for the first file created in the folder. On a timeout the renderer is
  // still killed and reaped below, and `created` is checked only after that, so no child is left
  // running.
  const bool created = poll(&ready, 1, 120000) == 1;
  kill(renderer, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(renderer, &status, 0), renderer);
  close(watch);
  ASSERT_TRUE(created) << "no temporary appeared";
  // The renderer must die of the signal itself and not exit with a code, even though it removes
  // its temporary first.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(ReadFile(picture), "old picture");
  EXPECT_EQ(FilesIn(out.Path()), 1);
}

}  // namespace
}  // namespace qvr
