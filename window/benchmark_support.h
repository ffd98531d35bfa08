#pragma once

// What the window's benchmarks share: a home of their own whose renderer folder holds the
// real renderer, and the main that makes the application object and runs them.
#include <string>

#include "testing/test_support.h"

namespace window_benchmark {

// Points the settings, data and state folders at `home` (every run is recorded in the
// history: thousands of them would push the user's own out of it) and names a renderer
// folder there that holds the real renderer. False when its link cannot be made.
bool UseTheRealRendererIn(const test_support::TempDir& home);

// The benchmark's flags are taken out first: the application reads the words left over as a
// seed to start from, and one that is not would open a message box. Then the application
// is made and the benchmarks run.
int RunBenchmarks(int argc, char** argv);

}  // namespace window_benchmark
