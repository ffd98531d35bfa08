// A run that sets the wallpaper on one monitor against one on several, each monitor with a
// texture of its own ([Wallpaper] Monitors=each), with the real renderer:
// build/benchmarks/monitor_run_benchmark. The arguments are the monitors and their device
// pixel ratio in hundredths; the desktop's setter does nothing, so that the figure is the
// run's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run/generation_run.h"
#include "settings/ini_file.h"
#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"
#include "toolkit/application.h"
#include "window/benchmark_support.h"

namespace {

constexpr int kSeed = 4;  // a recipe of 32 lines

void RunOnMonitors(benchmark::State& state) {
  test_support::TempDir home;
  if (!window_benchmark::UseTheRealRendererIn(home)) state.SkipWithError("no renderer link");
  settings::TIniFile("QVR_WALL.INI").WriteString("Wallpaper", "Monitors", "each");
  platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>());

  app::RunRequest request;
  request.seed = kSeed;
  request.set_wallpaper = true;
  std::vector<platform::Monitor> monitors;
  for (int i = 0; i < state.range(0); ++i) {
    monitors.push_back({"M" + std::to_string(i + 1), i * 1920, 0, 1920, 1080,
                        static_cast<double>(state.range(1)) / 100.0, i == 0});
  }
  request.monitors = monitors;
  app::RunProgress quiet;
  for (auto _ : state) {
    const app::RunOutcome outcome = app::Generate(request, quiet);
    if (outcome.end != app::RunEnd::kPictureMade || !outcome.wallpaper || !outcome.wallpaper->ok) {
      state.SkipWithError("the wallpaper was not set");
    }
  }
  state.SetLabel(std::to_string(state.range(0)) + " monitor(s) at scale " +
                 std::to_string(static_cast<double>(state.range(1)) / 100.0).substr(0, 4));
}
BENCHMARK(RunOnMonitors)
    ->Args({1, 100})
    ->Args({2, 100})
    ->Args({3, 100})
    ->Args({1, 200})
    ->Args({2, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return window_benchmark::RunBenchmarks(argc, argv);
}
