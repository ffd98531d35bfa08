// A page of the gallery window, as the user sees it: from turning to a page nobody has
// seen yet to the last of its 20 thumbnails in the window, on the offscreen platform.
#include <benchmark/benchmark.h>
#include <QApplication>

#include <cstdlib>

#include "gallery/gallery_window.h"

namespace {

bool AllShown(const gallery::GalleryWindow& window) {
  for (int cell = 0; cell < window.Pages().PageSize(); ++cell) {
    if (window.Pages().SeedAt(cell) && window.ThumbnailAt(cell).isNull()) return false;
  }
  return true;
}

void BM_WindowPage(benchmark::State& state) {
  const int threads =
      state.range(0) == 0 ? gallery::ThumbnailThreads() : static_cast<int>(state.range(0));
  gallery::GalleryWindow window({}, nullptr, threads);
  window.show();
  QApplication::processEvents();
  if (window.Pages().PageSize() != 20) state.SkipWithError("the window does not show 5 x 4");
  long long seed = 1;
  for (auto _ : state) {
    // Far enough on that the page asked for ahead of this one is not this one.
    seed = seed + 1000 > 65535 ? 1 : seed + 1000;
    window.JumpTo(seed);
    while (!AllShown(window)) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  state.counters["threads"] = threads;
}

}  // namespace

// threads 0: the gallery's own count, all cores but one.
BENCHMARK(BM_WindowPage)
    ->Arg(1)
    ->Arg(3)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  QApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
