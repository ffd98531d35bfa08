#pragma once

// The steps that move the picture (whirl, ripple, turbulence, supertur), each in a file of its
// own, and what they share. Each is a displacement field that repeats with the frame: the
// step puts at the frame position p the value it takes from p + d(p), out(p) = in(p + d(p)).
// Consecutive moving steps are composed, p -> p + d_n(p) -> ... through the steps from the
// last to the first, and the field is sampled once at the end position (moving_steps.cpp).
// Internal to the renderer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qvr/recipe_reader.h"
#include "qvr/texture_kit.h"

namespace qvr::detail {

// One moving step, worked out a row of points at a time.
class Mover {
 public:
  virtual ~Mover() = default;
  // Moves the grid row of points (start_u + k * step_u, v), k < count, into (us[k], vs[k]),
  // and adds the step's lift at the points to lift[k]: the last step of a chain sees the grid
  // itself.
  virtual void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
                       float* lift) const = 0;
  // The same for `count` points (us[k], vs[k]) that the later steps of a chain moved there
  // from the grid row (start_u + k * step_u, v), by at most `margin` in each direction.
  virtual void MoveAndLiftRow(float* us, float* vs, float* lift, int count, float v, float start_u,
                              float step_u, float margin) const = 0;
  // How far the step can move a point in each direction, at most (frame units).
  virtual float MaxShift() const = 0;
  // Whether the step adds to the values it moves (a ripple's rise).
  virtual bool Lifts() const { return false; }
  // The finest detail of the movement in frame units; the movement is worked out exactly
  // on a grid of half of it and blended in between.
  virtual float Detail() const = 0;
  // What working out one node of the grid costs, in the units of EstimatedWork.
  virtual double NodeWork() const = 0;
};

// What working out one node costs a step of each kind, for each copy of its centre that can
// reach a point (whirl, ripple) or each noise it reads (turbulence, supertur), measured with
// the widest discs and the finest grids.
inline constexpr double kNodeWorkPerCopy = 4.5;
// And sampling the field once for the whole chain, a pixel.
inline constexpr double kSampleWork = 1.5;
inline constexpr double kNodeWorkPerNoise = 3.5;

// The grid that a chain of steps whose finest detail is `detail` (frame units) is worked out
// on, at w x h pixels: a node every 1 to 8 pixels.
int MovementGrid(float detail, int w, int h);

// The steps, from their numbers; `seed` is the step's own seed.
std::unique_ptr<Mover> MakeWhirl(const Step& step);                           // whirl.cpp
std::unique_ptr<Mover> MakeRipple(const Step& step);                          // ripple.cpp
std::unique_ptr<Mover> MakeTurbulence(const Step& step, std::uint32_t seed);  // turbulence.cpp
std::unique_ptr<Mover> MakeSuperTur(const Step& step, std::uint32_t seed);    // supertur.cpp

// The offset from a centre to a point, wrapped into [-128, 128): the nearest copy of the
// centre on the tiled plane. Copies further away are this plus multiples of 256.
inline float Nearest(float d) {
  return d - 256.f * static_cast<float>(FloorInt(d * (1.f / 256.f) + 0.5f));
}
// The copies of a centre that a disc of this radius can reach from a point, nearest
// first: with d the offset to the nearest copy (|d| <= 128) and s its sign, the copies lie
// at d, d - 256 s, d + 256 s, d - 512 s, d + 512 s; the n-th is at least 128 n away.
inline int Copies(float radius) {
  return std::min(5, static_cast<int>((radius - 0.001f) / 128.f) + 1);
}
inline float CopyOffset(int n, float nearest) {
  const float half = 256.f * static_cast<float>((n + 1) / 2);
  return ((n & 1) == 1) == (nearest >= 0.f) ? -half : half;
}

// Work space for a row of points: on the stack up to kLocal values (two for every node of
// the widest row, 8192 pixels on a grid of one), else on the heap; its contents are left to
// the caller.
class RowScratch {
 public:
  explicit RowScratch(std::size_t n) {
    if (n > kLocal) heap_.reset(new float[n]);
    data_ = n > kLocal ? heap_.get() : local_;
  }
  RowScratch(const RowScratch&) = delete;
  RowScratch& operator=(const RowScratch&) = delete;
  float* data() { return data_; }

 private:
  static constexpr std::size_t kLocal = 2 * (kMaxSize + 8);
  float local_[kLocal];
  std::unique_ptr<float[]> heap_;
  float* data_;
};

// The grid row (start + k step, v), k < count, into (us[k], vs[k]).
void FillGridRow(float start, float step, float v, int count, float* __restrict us,
                 float* __restrict vs);

// du, dv (from index lo on) added to us, vs at lo <= k < hi.
void AddMoves(float* __restrict us, float* __restrict vs, const float* __restrict du,
              const float* __restrict dv, int lo, int hi);

}  // namespace qvr::detail
