#pragma once

// The operations of a recipe, each family in a file of its own; the render (texture.cpp)
// applies them step by step. Internal to the renderer. The formula of each operation is
// written beside its code.
#include <cstdint>
#include <memory>
#include <vector>

#include "qvr/recipe_reader.h"
#include "qvr/texture.h"

namespace qvr::detail {

// A step that changes each value by itself alone (invert, noise), handed to the step before
// it, which applies it to each band of rows it has just written, while they are in the cache:
// the field then makes one trip through memory less, and every value is the same.
class RowFinish {
 public:
  virtual ~RowFinish() = default;
  // Changes rows [begin, end) of a field of width w, whose values start at `rows` (row
  // `begin` first, w values a row); called from any thread.
  virtual void Apply(float* rows, int w, int begin, int end) const = 0;
};
using RowFinishes = std::vector<std::unique_ptr<RowFinish>>;

// The finishes on rows [begin, end) of the field `values` in their order, a few rows at a
// time through all of them.
void FinishRows(const RowFinishes& finishes, float* values, int w, int begin, int end);
// The same for the rows [begin, end) held apart at `rows`, row `begin` first.
void FinishRowsAt(const RowFinishes& finishes, float* rows, int w, int begin, int end);

// The finish of invert, and of noise at the field's size (base_patterns.cpp).
std::unique_ptr<RowFinish> InvertFinish();
std::unique_ptr<RowFinish> NoiseFinish(const Field& field, const Step& step, std::uint32_t seed);

// Base patterns and noise (base_patterns.cpp). `seed` is the step's own seed.
void BaseTex(Field& field, const Step& step, std::uint32_t seed, int threads);
void Weird(Field& field, const Step& step, std::uint32_t seed, int threads);
void Intpol(Field& field, const Step& step, int threads);
void Rasterize(Field& field, const Step& step, std::uint32_t seed, int threads);

// smooth: a blur of the given radius in frame units (blur.cpp), finished by `finishes`.
void Blur(Field& field, float radius_units, int threads, const RowFinishes& finishes);

// Relief and scratches (relief.cpp).
void Emboss(Field& field, const Step& step, int threads, const RowFinishes& finishes);
void Scratch(Field& field, std::uint32_t seed, bool brushed, int threads);

// The steps that move the picture (whirl, ripple, turbulence, supertur), gathered while they
// follow each other and applied together: their movements composed and the field sampled
// once (moving_steps.cpp).
class Mover;
class MovingSteps {
 public:
  MovingSteps();
  ~MovingSteps();
  MovingSteps(const MovingSteps&) = delete;
  MovingSteps& operator=(const MovingSteps&) = delete;
  // Takes the step if it moves the picture (and says so); `seed` is the step's own seed.
  bool Add(const Step& step, std::uint32_t seed);
  // Applies the steps taken so far, if any, finished by `finishes`, and starts a new chain.
  // With no steps taken it does nothing: the finishes are the caller's to apply.
  void Apply(Field& field, int threads, const RowFinishes& finishes = {});
  bool Empty() const { return chain_.empty(); }
  // What applying the steps taken so far would cost at width x height (see EstimatedWork).
  double Work(int width, int height) const;
  // Starts a new chain without applying the steps taken.
  void Clear();

 private:
  std::vector<std::unique_ptr<Mover>> chain_;
};

}  // namespace qvr::detail
