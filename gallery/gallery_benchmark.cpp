// A page of the gallery: from asking for its 20 thumbnails to the last one done, on the
// threads the gallery uses (all cores but one) and on fewer. Under `taskset -c 0-3` the
// gallery's own count is the one of a machine with four cores.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "gallery/thumbnail_renderer.h"

namespace {

void BM_Page(benchmark::State& state) {
  const int threads =
      state.range(0) == 0 ? gallery::ThumbnailThreads() : static_cast<int>(state.range(0));
  std::mutex mutex;
  std::condition_variable done;
  int finished = 0;
  gallery::ThumbnailRenderer renderer(threads, [&](std::uint16_t, int, qvr::Image image) {
    benchmark::DoNotOptimize(image.rgb.data());
    const std::lock_guard<std::mutex> lock(mutex);
    ++finished;
    done.notify_all();
  });
  constexpr int kPage = 20;
  int first = 1;
  for (auto _ : state) {
    std::vector<std::uint16_t> seeds;
    for (int i = 0; i < kPage; ++i) seeds.push_back(static_cast<std::uint16_t>(first + i));
    first = first + kPage > 65535 - kPage ? 1 : first + kPage;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      finished = 0;
    }
    renderer.Render(seeds, static_cast<int>(state.range(1)));
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished == kPage; });
  }
  state.counters["threads"] = threads;
}

}  // namespace

// threads 0: the gallery's own count, all cores but one.
BENCHMARK(BM_Page)
    ->ArgsProduct({{1, 3, 0}, {128, 256}})
    ->ArgNames({"threads", "size"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
