#include "qvr/texture.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "qvr/operations.h"
#include "qvr/texture_kit.h"

namespace qvr {

using namespace detail;

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int DefaultThreads(int width, int height) {
  const long long pixels = static_cast<long long>(width) * height;
  if (pixels < kPixelsForTwoThreads) return 1;
  return static_cast<int>(std::min<long long>(AvailableCores(), pixels / kPixelsPerThread + 1));
}

namespace {

// smooth N: a blur of radius N frame units; N = 0 is the lightest, a half unit.
float SmoothRadius(const Step& step) {
  return step.numbers[0] == 0 ? 0.5f : static_cast<float>(step.numbers[0]);
}

// One step that does not move the picture and takes no row finishes.
void ApplyInPlace(Field& field, const Step& step, std::uint32_t step_seed, int threads) {
  switch (step.operation) {
    case Operation::kBaseTex:
      BaseTex(field, step, step_seed, threads);
      break;
    case Operation::kWeird:
      Weird(field, step, step_seed, threads);
      break;
    case Operation::kIntpol:
      Intpol(field, step, threads);
      break;
    case Operation::kRasterize:
      Rasterize(field, step, step_seed, threads);
      break;
    case Operation::kScratch:
      Scratch(field, step_seed, false, threads);
      break;
    case Operation::kScratch2:
      Scratch(field, step_seed, true, threads);
      break;
    case Operation::kSmooth:
    case Operation::kEmboss:
    case Operation::kInvert:
    case Operation::kNoise:
      break;  // with the steps that finish their rows: see ApplyRange
    case Operation::kWhirl:
    case Operation::kRipple:
    case Operation::kTurbulence:
    case Operation::kSuperTur:
      break;  // moving steps: see MovingSteps
  }
}

// The levels of the rows counted into the field's `levels` as the last step writes them,
// so that the colouring need not read the field again for them.
class CountLevels : public RowFinish {
 public:
  explicit CountLevels(Field& field) : levels_(field.levels) { levels_.assign(kLevelBins, 0); }
  void Apply(float* values, int w, int begin, int end) const override {
    const std::vector<std::uint32_t> counts = LevelsOfRows(values, w, 0, end - begin);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kLevelBins; ++i) levels_[i] += counts[i];
  }

 private:
  std::vector<std::uint32_t>& levels_;
  mutable std::mutex mutex_;
};

// Whether the step changes each value by itself alone, so that the step before it can
// finish its rows with it (see RowFinish).
bool FinishesRows(Operation operation) {
  return operation == Operation::kInvert || operation == Operation::kNoise;
}

// Steps [0, count) of `steps`, the first being the recipe's step number `first`. A chain of
// moving steps, a blur and an emboss take the steps that finish rows after them along, and
// such steps that follow each other go together, so that the field goes through memory once
// for all of them.
void ApplyRange(Field& field, const Step* steps, std::size_t count, std::uint64_t seed,
                std::size_t first, int threads, bool count_levels = false) {
  field.levels.clear();
  const auto step_seed = [&](std::size_t i) {
    return static_cast<std::uint32_t>(StepSeed(seed, first + i));
  };
  // The finishes of the steps from i on, i moved past them; after the last step, with
  // `count_levels`, the count of the finished values' levels for the colouring.
  const auto take_finishes = [&](std::size_t& i) {
    RowFinishes finishes;
    for (; i < count && FinishesRows(steps[i].operation); ++i) {
      finishes.push_back(steps[i].operation == Operation::kInvert
                             ? InvertFinish()
                             : NoiseFinish(field, steps[i], step_seed(i)));
    }
    if (i == count && count_levels) finishes.push_back(std::make_unique<CountLevels>(field));
    return finishes;
  };
  MovingSteps chain;
  for (std::size_t i = 0; i < count;) {
    const Step& step = steps[i];
    if (chain.Add(step, step_seed(i))) {
      ++i;
    } else if (!chain.Empty()) {
      chain.Apply(field, threads, take_finishes(i));
    } else if (step.operation == Operation::kSmooth) {
      ++i;
      Blur(field, SmoothRadius(step), threads, take_finishes(i));
    } else if (step.operation == Operation::kEmboss) {
      ++i;
      Emboss(field, step, threads, take_finishes(i));
    } else if (FinishesRows(step.operation)) {
      // One that no step before it took: it and those after it in one pass.
      const RowFinishes finishes = take_finishes(i);
      ForBands(field.height, threads, [&](int begin, int end) {
        FinishRows(finishes, field.values.data(), field.width, begin, end);
      });
    } else {
      ApplyInPlace(field, step, step_seed(i), threads);
      ++i;
    }
  }
  std::size_t end = count;
  if (!chain.Empty()) chain.Apply(field, threads, take_finishes(end));
}

// What one step that does not move the picture costs a pixel, in the units of EstimatedWork:
// measured on one thread at its costliest numbers.
double PixelWork(Operation operation) {
  switch (operation) {
    case Operation::kInvert:
      return 0.1;
    case Operation::kEmboss:
      return 0.4;
    case Operation::kNoise:
      return 0.7;
    case Operation::kSmooth:
      return 0.8;
    case Operation::kWeird:
      return 1.0;
    case Operation::kScratch:
      return 1.0;
    case Operation::kIntpol:
      return 1.5;
    case Operation::kRasterize:
      return 1.6;
    case Operation::kScratch2:
      return 4.1;
    case Operation::kBaseTex:
      return 6.5;
    case Operation::kWhirl:
    case Operation::kRipple:
    case Operation::kTurbulence:
    case Operation::kSuperTur:
      break;  // see MovingSteps::Work
  }
  return 0.;
}

}  // namespace

double EstimatedWork(const Recipe& recipe, int width, int height) {
  const double pixels = double(width) * double(height);
  double work = 0.;
  MovingSteps chain;
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const Step& step = recipe.steps[i];
    if (chain.Add(step, static_cast<std::uint32_t>(StepSeed(recipe.seed, i)))) continue;
    work += chain.Work(width, height);
    chain.Clear();
    work += PixelWork(step.operation) * pixels;
  }
  return work + chain.Work(width, height);
}

void ApplyStep(Field& field, const Step& step, std::uint64_t seed, std::size_t index, int threads) {
  ApplyRange(field, &step, 1, seed, index, threads);
}

void ApplySteps(Field& field, const Recipe& recipe, std::size_t begin, std::size_t end,
                int threads) {
  end = std::min(end, recipe.steps.size());
  if (begin >= end) return;
  ApplyRange(field, recipe.steps.data() + begin, end - begin, recipe.seed, begin, threads);
}

namespace {

// The histogram bin of each value of a row.
QVR_WIDE_VECTORS void BinRow(const float* __restrict row, int w, int bins, int* __restrict out) {
  for (int x = 0; x < w; ++x) {
    const int bin = static_cast<int>(Clamp01(row[x]) * static_cast<float>(bins));
    out[x] = bin < bins - 1 ? bin : bins - 1;
  }
}

// The gradient step of each value of a row, its levels stretched.
QVR_WIDE_VECTORS void GradientSteps(const float* __restrict row, int w, float low, float scale,
                                    int steps, int* __restrict out) {
  for (int x = 0; x < w; ++x) {
    const float t = Clamp01((row[x] - low) * scale);
    out[x] = static_cast<int>(t * static_cast<float>(steps) + 0.5f);
  }
}

}  // namespace

std::vector<std::uint32_t> LevelsOfRows(const float* values, int w, int begin, int end) {
  constexpr int kBins = kLevelBins;
  // Four partial counts, so that neighbouring values in one bin do not wait on each other.
  std::vector<std::uint32_t> partial(4 * kBins, 0);
  int bins[256];
  for (int y = begin; y < end; ++y) {
    const float* row = values + std::size_t(y) * w;
    for (int x0 = 0; x0 < w; x0 += 256) {
      const int n = std::min(256, w - x0);
      BinRow(row + x0, n, kBins, bins);
      int x = 0;
      for (; x + 4 <= n; x += 4) {
        ++partial[bins[x]];
        ++partial[kBins + bins[x + 1]];
        ++partial[2 * kBins + bins[x + 2]];
        ++partial[3 * kBins + bins[x + 3]];
      }
      for (; x < n; ++x) ++partial[bins[x]];
    }
  }
  std::vector<std::uint32_t> counts(kBins);
  for (int i = 0; i < kBins; ++i) {
    counts[i] = partial[i] + partial[kBins + i] + partial[2 * kBins + i] + partial[3 * kBins + i];
  }
  return counts;
}

// The levels: the values between the 0.5th and the 99.5th percentile are stretched over
// 0..1 (at most four times), so every recipe uses the whole gradient. The gradient runs
// from a dark shade (0.15 * c) at 0 through the colour c at 0.5 to a light tint
// (c + 0.8 * (255 - c)) at 1, along a smooth curve.
Coloring::Coloring(const Field& field, const std::array<int, 3>& color, int threads) {
  constexpr int kBins = kLevelBins;
  std::vector<std::uint32_t> histogram = field.levels;
  if (histogram.size() != std::size_t(kBins)) {
    // One histogram a band, added up: counts do not depend on the split.
    std::vector<std::vector<std::uint32_t>> band_histograms(BandCount(field.height));
    ForBandsIndexed(field.height, threads, [&](int band, int begin, int end) {
      band_histograms[band] = LevelsOfRows(field.values.data(), field.width, begin, end);
    });
    histogram.assign(kBins, 0);
    for (const auto& counts : band_histograms) {
      for (std::size_t i = 0; i < counts.size(); ++i) histogram[i] += counts[i];
    }
  }
  const std::size_t total = field.values.size();
  const std::size_t cut = total / 200;
  std::size_t seen = 0;
  int low_bin = 0;
  while (low_bin < kBins - 1 && seen + histogram[low_bin] <= cut) seen += histogram[low_bin++];
  seen = 0;
  int high_bin = kBins - 1;
  while (high_bin > 0 && seen + histogram[high_bin] <= cut) seen += histogram[high_bin--];
  float low = static_cast<float>(low_bin) / kBins;
  float high = static_cast<float>(high_bin + 1) / kBins;
  if (high - low < 0.25f) {
    const float middle = 0.5f * (low + high);
    low = middle - 0.125f;
    high = middle + 0.125f;
  }
  low_ = low;
  scale_ = 1.f / (high - low);

  // The gradient as a table of kSteps steps.
  for (int i = 0; i <= kSteps; ++i) {
    const float t = static_cast<float>(i) / kSteps;
    std::uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) {
      const float base = static_cast<float>(color[c]);
      const float dark = 0.15f * base;
      const float light = base + 0.8f * (255.f - base);
      // A quadratic curve through dark, base and light at t = 0, 0.5, 1.
      const float value = dark * (1.f - t) * (1.f - 2.f * t) + base * 4.f * t * (1.f - t) +
                          light * t * (2.f * t - 1.f);
      rgb[c] = static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.f, 255.f));
    }
    const std::uint8_t forward[4] = {rgb[0], rgb[1], rgb[2], 0};
    const std::uint8_t backward[4] = {rgb[2], rgb[1], rgb[0], 0};
    std::memcpy(&rgb_[i], forward, 4);
    std::memcpy(&bgr_[i], backward, 4);
  }
}

void Coloring::Row(const float* values, int w, const Table& table, std::uint8_t* out) const {
  // A pixel is one store of four bytes, of which the next pixel overwrites the fourth; the
  // last pixel stores three.
  int steps[256];
  for (int x0 = 0; x0 < w; x0 += 256) {
    const int n = std::min(256, w - x0);
    GradientSteps(values + x0, n, low_, scale_, kSteps, steps);
    std::uint8_t* to = out + 3 * std::size_t(x0);
    const int last = x0 + n == w ? n - 1 : n;
    for (int x = 0; x < last; ++x) std::memcpy(to + 3 * x, &table[steps[x]], 4);
    if (last < n) std::memcpy(to + 3 * last, &table[steps[last]], 3);
  }
}

Image Colorize(const Field& field, const std::array<int, 3>& color, int threads) {
  const Coloring coloring(field, color, threads);
  Image image;
  image.width = field.width;
  image.height = field.height;
  image.rgb.resize(field.values.size() * 3);
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      coloring.RowRgb(field.Row(y), field.width,
                      image.rgb.data() + std::size_t(y) * field.width * 3);
    }
  });
  return image;
}

Field::Field(int w, int h, std::optional<float> value, int threads)
    : width(w), height(h), values(std::size_t(w) * h) {
  if (!value) return;
  ForBands(h, threads, [&](int begin, int end) {
    std::fill(Row(begin), Row(0) + std::size_t(end) * w, *value);
  });
}

Field RenderField(const Recipe& recipe, int width, int height, int threads) {
  // A first step that paints every value without reading any (a base pattern) needs no
  // starting level: filling 33 MB at 4K only to overwrite it costs a pass.
  const bool painted = !recipe.steps.empty() && (recipe.steps[0].operation == Operation::kBaseTex ||
                                                 recipe.steps[0].operation == Operation::kWeird);
  Field field(width, height, painted ? std::nullopt : std::optional<float>(0.5f), threads);
  if (!recipe.steps.empty()) {
    ApplyRange(field, recipe.steps.data(), recipe.steps.size(), recipe.seed, 0, threads, true);
  }
  return field;
}

Image Render(const Recipe& recipe, int width, int height, int threads) {
  return Colorize(RenderField(recipe, width, height, threads), recipe.color, threads);
}

}  // namespace qvr
