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

// Base patterns and noise (base_patterns.cpp). `seed` is the step's own seed.
void BaseTex(Field& field, const Step& step, std::uint32_t seed, int threads);
void Weird(Field& field, const Step& step, std::uint32_t seed, int threads);
void Noise(Field& field, const Step& step, std::uint32_t seed, int threads);
void Intpol(Field& field, const Step& step, int threads);
void Rasterize(Field& field, const Step& step, std::uint32_t seed, int threads);

// smooth: a blur of the given radius in frame units (blur.cpp).
void Blur(Field& field, float radius_units, int threads);

// Relief and scratches (relief.cpp).
void Emboss(Field& field, const Step& step, int threads);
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
  // Applies the steps taken so far, if any, and starts a new chain.
  void Apply(Field& field, int threads);
  // What applying the steps taken so far would cost at width x height (see EstimatedWork).
  double Work(int width, int height) const;
  // Starts a new chain without applying the steps taken.
  void Clear();

 private:
  std::vector<std::unique_ptr<Mover>> chain_;
};

}  // namespace qvr::detail
