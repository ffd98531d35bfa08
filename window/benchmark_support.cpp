/*
 * Sets up a temporary home whose renderer folder links to the real renderer, and runs the
 * registered benchmarks while the application object exists.
 */
#include "window/benchmark_support.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/ini_file.h"
#include "toolkit/application.h"

namespace window_benchmark {

bool UseTheRealRendererIn(const test_support::TempDir& home) {
  test_support::UseFoldersIn(home);
  const std::string folder = home.Path() + "renderer/";
  mkdir(folder.c_str(), 0755);
  // The link also fails when its name is taken, so a second call on the same home returns false.
  if (symlink(QVR_PROGRAM, (folder + "qvr").c_str()) != 0) return false;
  settings::TIniFile("QVR_WALL.INI").WriteString("Paths", "QVR", folder);
  return true;
}

int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  platform::TApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace window_benchmark
