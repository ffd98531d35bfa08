// The time from a click on "Generate from seed" to the new preview, with the real
// renderer at 256 x 256: build/benchmarks/gentex_benchmark.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "settings/ini_file.h"
#include "testing/test_support.h"
#include "testing/wallpaper_doubles.h"
#include "window/randqvr.h"

namespace {

void ClickToPreview(benchmark::State& state) {
  test_support::TempDir home;
  test_support::UseFoldersIn(home);
  const std::string folder = home.Path() + "renderer/";
  mkdir(folder.c_str(), 0755);
  if (symlink(QVR_PROGRAM, (folder + "qvr").c_str()) != 0) state.SkipWithError("no renderer link");
  settings::TIniFile("QVR_WALL.INI").WriteString("Paths", "QVR", folder);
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
  // The benchmark's flags are taken out first: the application reads the words left over
  // as a seed to start from, and one that is not would open a message box.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  platform::TApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
