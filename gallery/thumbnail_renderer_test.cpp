#include "gallery/thumbnail_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "testing/test_support.h"

namespace gallery {
namespace {

using test_support::ReadFile;
using test_support::RunProgram;
using test_support::TempDir;

// What the workers hand over, and a wait for a seed to come.
class Collected {
 public:
  ThumbnailRenderer::Finished Sink() {
    return [this](std::uint16_t seed, int size, qvr::Image image) {
      const std::lock_guard<std::mutex> lock(mutex_);
      EXPECT_EQ(image.width, size);
      images_[seed] = std::move(image);
      ++count_;
      done_.notify_all();
    };
  }
  bool WaitFor(std::uint16_t seed) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, std::chrono::seconds(30), [&] { return images_.count(seed) != 0; });
  }
  qvr::Image Image(std::uint16_t seed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return images_[seed];
  }
  int Count() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::map<std::uint16_t, qvr::Image> images_;
  int count_ = 0;
};

// The pixels of a 24-bit bitmap, top row first, as red, green, blue.
std::vector<std::uint8_t> BitmapPixels(const std::string& file, int size) {
  std::vector<std::uint8_t> rgb;
  const std::size_t row_bytes = (static_cast<std::size_t>(size) * 3 + 3) / 4 * 4;
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t at =
          54 + static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x) * 3;
      rgb.push_back(static_cast<std::uint8_t>(file[at + 2]));
      rgb.push_back(static_cast<std::uint8_t>(file[at + 1]));
      rgb.push_back(static_cast<std::uint8_t>(file[at]));
    }
  }
  return rgb;
}

TEST(ThumbnailRenderer, AThumbnailIsTheSeedsTextureAsTheRendererProgramDrawsItAtThatSize) {
  Collected collected;
  ThumbnailRenderer renderer(3, collected.Sink());
  const std::vector<std::uint16_t> seeds = {1, 4, 65535};
  renderer.Render(seeds, 128);
  for (const std::uint16_t seed : seeds) {
    TempDir folder;
    ASSERT_EQ(RunProgram(RNDQVR_RECIPE_PROGRAM,
                         {RNDQVR_RECIPE_PROGRAM, std::to_string(seed), folder.Path()})
                  .exit_code,
              0);
    const std::string picture = folder.Path() + "thumbnail.bmp";
    const auto run = RunProgram(QVR_PROGRAM, {QVR_PROGRAM, folder.Path() + "random.tex", picture,
                                              "/bmp", "/q", "/size", "128x128"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    ASSERT_TRUE(collected.WaitFor(seed)) << seed;
    const qvr::Image image = collected.Image(seed);
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    EXPECT_TRUE(std::vector<std::uint8_t>(image.rgb.begin(), image.rgb.end()) ==
                BitmapPixels(ReadFile(picture), 128))
        << "seed " << seed;
  }
}

// Holds each thumbnail the workers hand over while it is shut, so that a test knows what
// is in hand when it asks for something else, however the machine schedules the threads.
class Gate {
 public:
  ThumbnailRenderer::Finished Before(ThumbnailRenderer::Finished sink) {
    return [this, sink](std::uint16_t seed, int size, qvr::Image image) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
      }
      sink(seed, size, std::move(image));
    };
  }
  void Shut() { Set(false); }
  void Open() { Set(true); }
  // Waits until `count` thumbnails in all have reached the gate.
  bool WaitForArrivals(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= count; });
  }

 private:
  void Set(bool open) {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int arrived_ = 0;
};

TEST(ThumbnailRenderer, ANewRequestTakesThePlaceOfWhatStillWaits) {
  Collected collected;
  Gate gate;
  std::vector<std::uint16_t> page;
  for (int seed = 100; seed < 400; ++seed) page.push_back(static_cast<std::uint16_t>(seed));
  std::thread opener;
  {
    ThumbnailRenderer renderer(1, gate.Before(collected.Sink()));
    gate.Shut();
    renderer.Render(page, 128);
    ASSERT_TRUE(gate.WaitForArrivals(1));  // the one worker holds the page's first thumbnail
    renderer.Render({7}, 128);
    gate.Open();
    ASSERT_TRUE(collected.WaitFor(7));
    // The thumbnail in hand when the second request came, then the new one, nothing else.
    EXPECT_EQ(collected.Count(), 2);

    gate.Shut();
    renderer.Render(page, 256);
    ASSERT_TRUE(gate.WaitForArrivals(3));
    // The renderer ends while its worker holds one thumbnail; the gate opens meanwhile.
    opener = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.Open();
    });
  }
  opener.join();
  // Ending drops what waits instead of rendering it.
  EXPECT_LT(collected.Count(), 40);
}

}  // namespace
}  // namespace gallery
