// A stand-in renderer for the tests of the generation run. It logs how it was started
// (and its process number) and, by FAKE_QVR_MODE, writes a small bitmap ("bitmap", the
// default), nothing ("none"), an empty file ("empty"), a file that is no bitmap
// ("invalid"), the start of a bitmap before it fails with exit code 1 ("broken"), or first
// sleeps ("sleep:MS", then a bitmap). It takes no "/size": its bitmap is always 8 x 8.
// "fail" writes nothing, says why on standard error and exits 1, as the renderer does when
// its disk is full. "recipe:MS" reads the recipe as the renderer does, refuses one that is
// not whole (exit 2), sleeps, and paints the bitmap in a colour drawn from the recipe's
// bytes, so that every recipe has a picture of its own. "hold:PATH" waits, once it has
// logged its start, until PATH exists (a test makes it when it has seen the run waiting),
// then writes a bitmap; after a minute without it, it gives up with exit code 1. "usage"
// refuses its arguments as a renderer does: an error line, then its usage text, exit 2.
// Started with "/size" (for a picture of another size), it takes its mode from
// FAKE_QVR_TILE_MODE when that is set.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits until `path` exists, woken by the folder's own events rather than by polling;
// false once `limit` has passed without it.
bool WaitUntilMade(const std::string& path, std::chrono::milliseconds limit) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    if (watch >= 0) close(watch);
    return false;
  }
  const auto give_up = std::chrono::steady_clock::now() + limit;
  bool made = false;
  // Looked at after the watch is set, so that a file made in between is not missed.
  while (!(made = access(path.c_str(), F_OK) == 0)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd events{watch, POLLIN, 0};
    if (poll(&events, 1, static_cast<int>(left.count())) > 0) {
      char buffer[4096];
      if (read(watch, buffer, sizeof buffer) < 0) break;
    }
  }
  close(watch);
  return made;
}

void Put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 24-bit 8 x 8 bitmap, one colour per row, so a test can tell it was loaded; `tint`
// sets its red and blue.
std::vector<unsigned char> Bitmap(std::uint32_t tint = 0xc80028) {
  constexpr int kSide = 8, kRow = kSide * 3;
  std::vector<unsigned char> b(54 + kRow * kSide, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, kSide);
  Put32(b, 22, kSide);
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      unsigned char* pixel = &b[54 + y * kRow + x * 3];
      pixel[0] = static_cast<unsigned char>(tint);        // blue
      pixel[1] = static_cast<unsigned char>(y * 30);      // green
      pixel[2] = static_cast<unsigned char>(tint >> 16);  // red
    }
  }
  return b;
}

std::uint32_t Fnv1a(const std::string& bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// Whole: the recipe's head, one seed line, and its colour as the last line.
bool WholeRecipe(const std::string& text) {
  const std::string head = "// Random QVR Texture\r\n// Seed #";
  const auto last_line = text.rfind("\r\n", text.size() >= 3 ? text.size() - 3 : 0);
  return text.rfind(head, 0) == 0 && text.find("// Seed #", head.size()) == std::string::npos &&
         text.size() > 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 &&
         last_line != std::string::npos && text.compare(last_line + 2, 7, "#color ") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_QVR_LOG")) {
    std::ofstream out(log, std::ios::app);
    char cwd[4096] = "";
    if (getcwd(cwd, sizeof cwd) == nullptr) std::strcpy(cwd, "?");
    out << "cwd=" << cwd << '\x1f' << "pid=" << getpid();
    for (int i = 0; i < argc; ++i) out << '\x1f' << argv[i];
    out << '\n';
  }
  if (argc < 3) return 2;
  bool sized = false;
  for (int i = 3; i < argc; ++i) sized = sized || std::strcmp(argv[i], "/size") == 0;
  const char* tile_mode = std::getenv("FAKE_QVR_TILE_MODE");
  const char* mode_variable =
      sized && tile_mode != nullptr ? tile_mode : std::getenv("FAKE_QVR_MODE");
  const std::string mode = mode_variable != nullptr ? mode_variable : "bitmap";
  if (mode.rfind("hold:", 0) == 0 && !WaitUntilMade(mode.substr(5), std::chrono::minutes(1))) {
    return 1;
  }
  if (mode.rfind("sleep:", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 6)));
  }
  if (mode == "none") return 0;
  if (mode == "usage") {
    std::fprintf(stderr,
                 "qvr: unexpected argument %s\nusage: qvr RECIPE OUTPUT [options]\n"
                 "  /bmp  write a Windows bitmap\n\nExit codes: 0 rendered, 2 a usage error.\n",
                 argv[argc - 1]);
    return 2;
  }
  if (mode == "fail") {
    std::fprintf(stderr, "qvr: rendering %s\nqvr: %s: No space left on device\n", argv[1], argv[2]);
    return 1;
  }
  std::uint32_t tint = 0xc80028;
  if (mode.rfind("recipe:", 0) == 0) {
    // A relative recipe is read from the program's own folder, as the renderer reads it.
    std::string path = argv[1];
    const std::string program = argv[0];
    if (path[0] != '/' && program.find('/') != std::string::npos) {
      path = program.substr(0, program.rfind('/') + 1) + path;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!WholeRecipe(text)) {
      std::fprintf(stderr, "qvr: %s: not a whole recipe\n", argv[1]);
      return 2;
    }
    tint = Fnv1a(text) & 0xff00ff;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 7)));
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (mode == "empty") return 0;
  if (mode == "invalid") {
    out << "this is no bitmap";
    return 0;
  }
  const std::vector<unsigned char> bitmap = Bitmap(tint);
  if (mode == "broken") {
    out.write(reinterpret_cast<const char*>(bitmap.data()), 40);
    return 1;
  }
  out.write(reinterpret_cast<const char*>(bitmap.data()),
            static_cast<std::streamsize>(bitmap.size()));
  return out ? 0 : 1;
}
