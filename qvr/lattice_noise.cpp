#include "qvr/lattice_noise.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "qvr/texture_kit.h"

namespace qvr::detail {
namespace {

// The loop of AddAt, as vector code. A position is brought into the frame first, so that
// the lattice index needs no division: u - 256 floor(u / 256) is in [0, 256] (256 only by
// rounding), so the cell is in [0, cells], and cell `cells` is cell 0.
QVR_WIDE_VECTORS void AddLatticeNoise(const float* __restrict values, int cells, float scale,
                                      const float* __restrict us, const float* __restrict vs,
                                      int count, float amount, float* __restrict out) {
  const int stride = cells + 1;
  for (int k = 0; k < count; ++k) {
    float u = us[k], v = vs[k];
    u -= 256.f * static_cast<float>(FloorInt(u * (1.f / 256.f)));
    v -= 256.f * static_cast<float>(FloorInt(v * (1.f / 256.f)));
    const float x = u * scale, y = v * scale;
    const int ix = FloorInt(x), iy = FloorInt(y);
    const float fx = Fade(x - static_cast<float>(ix)), fy = Fade(y - static_cast<float>(iy));
    const int x0 = ix == cells ? 0 : ix, y0 = iy == cells ? 0 : iy;
    const int at = y0 * stride + x0;
    const float a = values[at], b = values[at + 1];
    const float c = values[at + stride], d = values[at + stride + 1];
    const float top = a + (b - a) * fx;
    const float bottom = c + (d - c) * fx;
    out[k] += amount * (top + (bottom - top) * fy);
  }
}

// The loop of AddAtHeight: row the lattice row blended down, cells + 2 values.
QVR_WIDE_VECTORS void AddLatticeRow(const float* __restrict row, float scale,
                                    const float* __restrict us, int count, float amount,
                                    float* __restrict out) {
  for (int k = 0; k < count; ++k) {
    float u = us[k];
    u -= 256.f * static_cast<float>(FloorInt(u * (1.f / 256.f)));
    const float x = u * scale;
    const int ix = FloorInt(x);
    const float fx = Fade(x - static_cast<float>(ix));
    const float a = row[ix], b = row[ix + 1];
    out[k] += amount * (a + (b - a) * fx);
  }
}

}  // namespace

LatticeNoise::LatticeNoise(int cells, std::uint32_t seed)
    : cells_(std::max(1, cells)),
      scale_(static_cast<float>(cells_) / 256.f),
      values_(std::size_t(cells_ + 1) * (cells_ + 1)) {
  const int stride = cells_ + 1;
  for (int j = 0; j <= cells_; ++j) {
    for (int i = 0; i <= cells_; ++i) {
      const int ii = i == cells_ ? 0 : i, jj = j == cells_ ? 0 : j;
      values_[std::size_t(j) * stride + i] = 2.f * UnitFloat(Hash2(seed, ii, jj)) - 1.f;
    }
  }
}

void LatticeNoise::AddAt(const float* us, const float* vs, int count, float amount,
                         float* out) const {
  AddLatticeNoise(values_.data(), cells_, scale_, us, vs, count, amount, out);
}

void LatticeNoise::AddAtHeight(const float* us, float v, int count, float amount,
                               float* out) const {
  v -= 256.f * static_cast<float>(FloorInt(v * (1.f / 256.f)));
  const float y = v * scale_;
  const int iy = FloorInt(y);
  const float fy = Fade(y - static_cast<float>(iy));
  const int stride = cells_ + 1;
  const float* r0 = values_.data() + std::size_t(iy == cells_ ? 0 : iy) * stride;
  const float* r1 = r0 + stride;
  // One more value after the repeated first column: column 1 again, so that cell `cells`
  // (cell 0, reached only by rounding, with no weight across) needs no wrapping either.
  float local[64];
  std::vector<float> wide;
  float* row = local;
  if (stride + 1 > 64) {
    wide.resize(stride + 1);
    row = wide.data();
  }
  for (int i = 0; i < stride; ++i) row[i] = r0[i] + (r1[i] - r0[i]) * fy;
  row[stride] = r0[1] + (r1[1] - r0[1]) * fy;
  AddLatticeRow(row, scale_, us, count, amount, out);
}

}  // namespace qvr::detail
