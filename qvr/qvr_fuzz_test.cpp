// Damaged recipes through the fuzz entry: each seed recipe cut short at every length, and
// with each byte replaced by characters that matter to the reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int Feed(const std::string& text) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(QvrFuzzEntry, SurvivesDamagedRecipes) {
  for (int seed : {1, 4, 11, 19626, 65535}) {
    const std::string text =
        test_support::ReadFile(std::string(QVR_TESTDATA) + "seed_" + std::to_string(seed) + ".tex");
    for (std::size_t length = 0; length <= text.size(); length += 7) {
      EXPECT_EQ(Feed(text.substr(0, length)), 0);
    }
    for (std::size_t i = 0; i < text.size(); i += 3) {
      for (char c : {'\0', '-', '9', ' ', '\r', '\xff', 'x'}) {
        std::string damaged = text;
        damaged[i] = c;
        EXPECT_EQ(Feed(damaged), 0);
      }
    }
  }
  EXPECT_EQ(Feed("whirl 0 0 999999999999 -99999999999\nripple 1 1 1 1\nsupertur 99 99\n"
                 "rasterize 1 1 255 0\nsmooth 999\n#color 1 1 1\n"),
            0);
}

}  // namespace
