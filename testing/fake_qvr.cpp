// A stand-in renderer for the tests of the generation run. It logs how it was started
// and, by FAKE_QVR_MODE, writes a small bitmap ("bitmap", the default), nothing
// ("none"), an empty file ("empty"), a file that is no bitmap ("invalid"), the start of a
// bitmap before it fails with exit code 1 ("broken"), or first sleeps ("sleep:MS", then a
// bitmap). It takes no "/size": its bitmap is always 8 x 8.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 24-bit 8 x 8 bitmap, one colour per row, so a test can tell it was loaded.
std::vector<unsigned char> Bitmap() {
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
      pixel[0] = 40;                                  // blue
      pixel[1] = static_cast<unsigned char>(y * 30);  // green
      pixel[2] = 200;                                 // red
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_QVR_LOG")) {
    std::ofstream out(log, std::ios::app);
    char cwd[4096] = "";
    if (getcwd(cwd, sizeof cwd) == nullptr) std::strcpy(cwd, "?");
    out << "cwd=" << cwd;
    for (int i = 0; i < argc; ++i) out << '\x1f' << argv[i];
    out << '\n';
  }
  if (argc < 3) return 2;
  const std::string mode = std::getenv("FAKE_QVR_MODE") ? std::getenv("FAKE_QVR_MODE") : "bitmap";
  if (mode.rfind("sleep:", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 6)));
  }
  if (mode == "none") return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (mode == "empty") return 0;
  if (mode == "invalid") {
    out << "this is no bitmap";
    return 0;
  }
  const std::vector<unsigned char> bitmap = Bitmap();
  if (mode == "broken") {
    out.write(reinterpret_cast<const char*>(bitmap.data()), 40);
    return 1;
  }
  out.write(reinterpret_cast<const char*>(bitmap.data()),
            static_cast<std::streamsize>(bitmap.size()));
  return out ? 0 : 1;
}
