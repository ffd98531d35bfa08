// The time from a click to the wallpaper, with the real renderer and the wallpaper's tile
// at the side given: build/benchmarks/wallpaper_tile_benchmark. Under a display (DISPLAY or
// WAYLAND_DISPLAY set) the session's own desktop is given the picture, so that the time
// includes the desktop's setter (the root window's pixmap on a plain X server); without one
// the setter does nothing.
#include <benchmark/benchmark.h>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>

#include "settings/ini_file.h"
#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"
#include "window/benchmark_support.h"
#include "window/preview_menu.h"
#include "window/randqvr.h"

namespace {

constexpr int kSeed = 4;  // a recipe of 32 lines

bool UnderADisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// A window whose renderer is the real one, with the tile side the benchmark's argument.
class Setup {
 public:
  explicit Setup(benchmark::State& state) {
    if (!window_benchmark::UseTheRealRendererIn(home_)) state.SkipWithError("no renderer link");
    settings::TIniFile("QVR_WALL.INI")
        .WriteString("Wallpaper", "TileSize", std::to_string(state.range(0)));
    if (!UnderADisplay())
      platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>());
    platform::CreateForm(form1);
    form1->ScrollBar1->setValue(kSeed);
    state.SetLabel(UnderADisplay() ? "the session's desktop" : "no desktop");
  }
  ~Setup() {
    delete form1;
    form1 = nullptr;
  }

 private:
  test_support::TempDir home_;
};

// "Generate from seed" with "Set wallpaper" ticked: the preview and the tile render side by
// side, and the desktop is given the tile.
void ClickToWallpaper(benchmark::State& state) {
  Setup setup(state);
  form1->CheckBox1->setChecked(true);
  for (auto _ : state) {
    form1->button2->click();
    if (!form1->LastOutcome().wallpaper || !form1->LastOutcome().wallpaper->ok)
      state.SkipWithError("the wallpaper was not set");
  }
}
BENCHMARK(ClickToWallpaper)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same click, timed to the new preview: the tile must not hold it up.
void ClickToPreviewWithTile(benchmark::State& state) {
  Setup setup(state);
  form1->CheckBox1->setChecked(true);
  for (auto _ : state) {
    const qint64 before = form1->tex->pixmap().cacheKey();
    std::chrono::steady_clock::time_point shown;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (form1->tex->pixmap().cacheKey() != before) {
        shown = std::chrono::steady_clock::now();
        watch.stop();
      }
    });
    watch.start();
    const auto start = std::chrono::steady_clock::now();
    form1->button2->click();
    if (watch.isActive()) shown = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
}
BENCHMARK(ClickToPreviewWithTile)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// "Set as wallpaper" for the texture on show: its picture as the wallpaper file, and the
// tile rendered from its recipe.
void SetAsWallpaper(benchmark::State& state) {
  Setup setup(state);
  form1->button2->click();
  auto* menu = form1->findChild<app::PreviewMenu*>();
  for (auto _ : state) {
    QEventLoop loop;
    QObject::connect(menu, &app::PreviewMenu::wallpaperEnded, &loop, &QEventLoop::quit);
    menu->SetAsWallpaperAction()->trigger();
    if (menu->SettingWallpaper()) loop.exec();
  }
}
BENCHMARK(SetAsWallpaper)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!UnderADisplay()) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return window_benchmark::RunBenchmarks(argc, argv);
}
