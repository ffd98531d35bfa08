// The plain X11 setter alone, from the picture file to the root window's background, against
// an X server of its own at 2560 x 1600, for pictures of the tile sides the settings offer:
// build/benchmarks/x11_wallpaper_benchmark.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "testing/desktop_session.h"
#include "testing/test_support.h"
#include "wallpaper/backends.h"

namespace {

void SetX11Wallpaper(benchmark::State& state) {
  static const test_support::Xvfb server("2560x1600");
  if (server.Display().empty()) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  const int side = static_cast<int>(state.range(0));
  QImage picture(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) picture.setPixel(x, y, qRgb(x, y, x ^ y));
  }
  const test_support::TempDir dir;
  const std::string bitmap = dir.Path() + "qvr_wall.bmp";
  if (!picture.save(QString::fromStdString(bitmap), "BMP")) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  for (auto _ : state) {
    if (!platform::SetX11Wallpaper(bitmap).ok) state.SkipWithError("the wallpaper was not set");
  }
}
BENCHMARK(SetX11Wallpaper)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
