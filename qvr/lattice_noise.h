#pragma once

// Value noise that repeats with the frame, which the turbulences move the picture by
// (turbulence.cpp, supertur.cpp). Internal to the renderer.
#include <cstdint>
#include <vector>

namespace qvr::detail {

// Random values in [-1, 1] on a lattice of cells x cells over the frame, blended with the
// quintic fade; for any position. The lattice is kept with its first column and row repeated
// after the last, so that a cell's right and lower neighbours need no wrapping.
class LatticeNoise {
 public:
  LatticeNoise(int cells, std::uint32_t seed);
  // out[k] += amount * the noise at (us[k], vs[k]) for k < count.
  void AddAt(const float* us, const float* vs, int count, float amount, float* out) const;
  // The same for points that all lie at height v (a grid row): the two lattice rows around
  // it are blended down once, so that each point blends two values across (the blend down
  // first, which differs from AddAt only by rounding).
  void AddAtHeight(const float* us, float v, int count, float amount, float* out) const;

 private:
  int cells_;
  float scale_;
  std::vector<float> values_;
};

}  // namespace qvr::detail
