// What the wait for the renderer costs: our processor time while a program runs for two
// seconds, and the wall time that starting and waiting add around a program that ends
// at once, against a bare start and collection by the system.
#include "launch/run_and_wait.h"
#include "system/process.h"
#include "testing/test_support.h"
#include "toolkit/application.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTimer>

#include <cstdlib>

extern char** environ;

namespace {

using test_support::ProcessorSeconds;

// A two-second render; a timer ticks every 50 ms meanwhile, as a busy window would.
void BM_ProcessorTimeDuringTwoSecondWait(benchmark::State& state) {
  QTimer ticker;
  int ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  if (state.range(0) != 0) ticker.start(50);
  double processor = 0;
  for (auto _ : state) {
    const double before = ProcessorSeconds();
    const bool started = launch::RunAndWait("/bin/sleep", {"2"}, launch::SW_HIDE);
    processor += ProcessorSeconds() - before;
    if (!started) state.SkipWithError("cannot start /bin/sleep");
  }
  const double waits = static_cast<double>(state.iterations());
  state.counters["our_cpu_ms_per_wait"] = 1000.0 * processor / waits;
  state.counters["ticks_per_wait"] = ticks / waits;
}
BENCHMARK(BM_ProcessorTimeDuringTwoSecondWait)
    ->ArgName("ticking")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_RunAndWaitProgramThatEndsAtOnce(benchmark::State& state) {
  for (auto _ : state) {
    if (!launch::RunAndWait("/bin/true", {}, launch::SW_HIDE)) {
      state.SkipWithError("cannot start /bin/true");
    }
  }
}
BENCHMARK(BM_RunAndWaitProgramThatEndsAtOnce)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Our process layer alone: start, then a blocking collection.
void BM_ChildProcessStartAndCollect(benchmark::State& state) {
  for (auto _ : state) {
    platform::ChildProcess process;
    if (process.Start("/bin/true", {}, launch::SW_HIDE) != platform::StartResult::kStarted) {
      state.SkipWithError("cannot start /bin/true");
    }
    process.WaitForEnd(-1);
  }
}
BENCHMARK(BM_ChildProcessStartAndCollect)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The system's bare cost: posix_spawn and waitpid, nothing else.
void BM_BareSpawnAndWaitpid(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start /bin/true");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_BareSpawnAndWaitpid)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // No display is needed: the wait only dispatches events.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int application_argc = 1;
  static char name[] = "rndqvr";
  static char* application_argv[] = {name, nullptr};
  platform::TApplication application(application_argc, application_argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
