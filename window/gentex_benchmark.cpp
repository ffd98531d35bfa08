// The time from a click on "Generate from seed" to the new preview, with the real
// renderer at 256 x 256: build/benchmarks/gentex_benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"
#include "window/benchmark_support.h"
#include "window/randqvr.h"

namespace {

void ClickToPreview(benchmark::State& state) {
  test_support::TempDir home;
  if (!window_benchmark::UseTheRealRendererIn(home)) state.SkipWithError("no renderer link");
  platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>());
  platform::CreateForm(form1);
  form1->ScrollBar1->setValue(static_cast<int>(state.range(0)));

  for (auto _ : state) {
    form1->button2->click();
    if (form1->tex->pixmap().isNull()) state.SkipWithError("no preview");
  }
  delete form1;
  form1 = nullptr;
}
BENCHMARK(ClickToPreview)->Arg(4)->Arg(19626)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return window_benchmark::RunBenchmarks(argc, argv);
}
