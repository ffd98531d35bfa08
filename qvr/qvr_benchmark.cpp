// Speed of the renderer: each operation on its own, and whole recipes at the sizes that
// matter (the 256x256 preview, full HD and 4K wallpapers), on one thread and on several.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qvr/image_file.h"
#include "qvr/recipe_reader.h"
#include "qvr/texture.h"

namespace {

qvr::Recipe Read(const std::string& text) {
  return qvr::ReadRecipe(text.data(), text.size(), "random.tex");
}

std::string SeedRecipe(int seed) {
  return qvr::ReadFileLimited(std::string(QVR_TESTDATA) + "seed_" + std::to_string(seed) + ".tex",
                              qvr::kMaxRecipeBytes);
}

// One operation line at 256x256 on one thread, applied again and again to a field that
// starts as clouds (the cost of an operation does not depend on what the field holds).
void BM_Operation(benchmark::State& state, const std::string& line) {
  const qvr::Recipe base = Read("basetex1 20 1\n#color 1 2 3\n");
  const qvr::Recipe recipe = Read(line + "\n#color 1 2 3\n");
  qvr::Field field(256, 256, 0.5f);
  qvr::ApplyStep(field, base.steps[0], base.seed, 0, 1);
  for (auto _ : state) {
    qvr::ApplyStep(field, recipe.steps[0], recipe.seed, 1, 1);
    benchmark::DoNotOptimize(field.values.data());
  }
}

void BM_Recipe(benchmark::State& state, int seed) {
  const std::string text = SeedRecipe(seed);
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  for (auto _ : state) {
    const qvr::Recipe recipe = Read(text);
    const qvr::Image image = qvr::Render(recipe, width, height, threads);
    benchmark::DoNotOptimize(image.rgb.data());
  }
}

// Seed 4's finished field at the benchmark's w x h on its threads.
qvr::Field Seed4Field(const benchmark::State& state) {
  return qvr::RenderField(Read(SeedRecipe(4)), static_cast<int>(state.range(0)),
                          static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
}

// The colouring of seed 4's finished field, and the files made of it (coloured into the
// file's rows).
void BM_Colorize(benchmark::State& state) {
  const qvr::Field field = Seed4Field(state);
  const qvr::Recipe recipe = Read(SeedRecipe(4));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qvr::Colorize(field, recipe.color, static_cast<int>(state.range(2))).rgb.data());
  }
}

void BM_EncodeBmp(benchmark::State& state) {
  const qvr::Field field = Seed4Field(state);
  const qvr::Recipe recipe = Read(SeedRecipe(4));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qvr::EncodeBmp(field, recipe.color, static_cast<int>(state.range(2))).data());
  }
}

void BM_EncodePng(benchmark::State& state) {
  const qvr::Field field = Seed4Field(state);
  const qvr::Recipe recipe = Read(SeedRecipe(4));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qvr::EncodePng(field, recipe.color, static_cast<int>(state.range(2))).data());
  }
}

// The program's tail: the bitmap coloured and written to a file, replaced each time, in the
// folder of TMPDIR (or /tmp), whose file system decides much of it.
void BM_WriteBmpFile(benchmark::State& state) {
  const qvr::Field field = Seed4Field(state);
  const qvr::Recipe recipe = Read(SeedRecipe(4));
  const char* folder = std::getenv("TMPDIR");
  const std::string path =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/qvr_benchmark.bmp";
  for (auto _ : state) {
    qvr::WriteBmpFile(path, field, recipe.color, static_cast<int>(state.range(2)));
  }
  std::remove(path.c_str());
}

void PictureSizes(benchmark::internal::Benchmark* b) {
  b->Args({256, 256, 1})
      ->Args({3840, 2160, 1})
      ->Args({3840, 2160, 4})
      ->Args({3840, 2160, qvr::AvailableCores()})
      ->ArgNames({"w", "h", "threads"})
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
}

void RecipeSizes(benchmark::internal::Benchmark* b) {
  b->Args({256, 256, 1})
      ->Args({1920, 1080, 1})
      ->Args({1920, 1080, 4})
      ->Args({3840, 2160, 1})
      ->Args({3840, 2160, 4})
      ->Args({3840, 2160, qvr::AvailableCores()})
      ->ArgNames({"w", "h", "threads"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Seed 4 at the sizes of the thread scaling table, on 1, 2, 4, 8 and every available core.
void ScalingSizes(benchmark::internal::Benchmark* b) {
  for (const auto& [w, h] :
       {std::pair{256, 256}, std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{7680, 4320}}) {
    for (int threads : {1, 2, 4, 8, qvr::AvailableCores()}) b->Args({w, h, threads});
  }
  b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Seed 4 around the size from which rendering takes more than one thread (DefaultThreads).
void CutOverSizes(benchmark::internal::Benchmark* b) {
  for (int side : {384, 512, 724, 1024}) {
    for (int threads : {1, 2, 4, 8}) b->Args({side, side, threads});
  }
  b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Operation, basetex1_clouds, std::string("basetex1 19 1"));
BENCHMARK_CAPTURE(BM_Operation, basetex1_stones, std::string("basetex1 19 2"));
BENCHMARK_CAPTURE(BM_Operation, basetex1_marble, std::string("basetex1 19 3"));
BENCHMARK_CAPTURE(BM_Operation, weird, std::string("weird3 1 4 1 1 1 3 2 3"));
BENCHMARK_CAPTURE(BM_Operation, smooth, std::string("smooth"));
BENCHMARK_CAPTURE(BM_Operation, smooth_4, std::string("smooth 4"));
BENCHMARK_CAPTURE(BM_Operation, noise, std::string("noise 40"));
BENCHMARK_CAPTURE(BM_Operation, intpol, std::string("intpol 12 12"));
BENCHMARK_CAPTURE(BM_Operation, rasterize, std::string("rasterize 14 11 74 236"));
BENCHMARK_CAPTURE(BM_Operation, whirl, std::string("whirl 15 250 281 71"));
BENCHMARK_CAPTURE(BM_Operation, ripple, std::string("ripple 165 153 160 4"));
BENCHMARK_CAPTURE(BM_Operation, invert, std::string("invert"));
BENCHMARK_CAPTURE(BM_Operation, resample_only, std::string("turbulence 0 0 0 0 1 1"));
BENCHMARK_CAPTURE(BM_Operation, turbulence, std::string("turbulence 2 2 0 1 55 2"));
BENCHMARK_CAPTURE(BM_Operation, supertur, std::string("supertur 9 14"));
BENCHMARK_CAPTURE(BM_Operation, emboss, std::string("emboss 1 1 246"));
BENCHMARK_CAPTURE(BM_Operation, scratch, std::string("scratch"));
BENCHMARK_CAPTURE(BM_Operation, scratch2, std::string("scratch2"));
BENCHMARK(BM_Colorize)->Apply(PictureSizes);
BENCHMARK(BM_EncodeBmp)->Apply(PictureSizes);
BENCHMARK(BM_EncodePng)->Apply(PictureSizes);
BENCHMARK(BM_WriteBmpFile)->Apply(PictureSizes);
BENCHMARK_CAPTURE(BM_Recipe, seed_4, 4)->Apply(RecipeSizes);
BENCHMARK_CAPTURE(BM_Recipe, scaling_seed_4, 4)->Apply(ScalingSizes);
BENCHMARK_CAPTURE(BM_Recipe, cut_over_seed_4, 4)->Apply(CutOverSizes);
BENCHMARK_CAPTURE(BM_Recipe, seed_1, 1)->Apply(RecipeSizes);
BENCHMARK_CAPTURE(BM_Recipe, seed_19626, 19626)->Apply(RecipeSizes);
BENCHMARK_CAPTURE(BM_Recipe, seed_65535, 65535)->Apply(RecipeSizes);

BENCHMARK_MAIN();
