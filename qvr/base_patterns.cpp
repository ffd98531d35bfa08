// Base patterns and noise: basetex1, weird, noise, intpol, rasterize.
#include "qvr/operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qvr/texture_kit.h"

namespace qvr::detail {
namespace {

// ---------------------------------------------------------------------------------------
// Periodic value noise: random values in [-1, 1) on a lattice of cells_x x cells_y cells
// over the frame, blended with the quintic fade. Each lattice row is blended across to
// the pixels once,
//   e_j(x) = l(i, j) + (l(i + 1, j) - l(i, j)) * fade(fx),
// and a pixel row blends the two such rows around it down, n = e_j + (e_j+1 - e_j) * fade(fy).
// A band keeps the two rows while the pixel rows below it still use them, so it draws and
// blends each lattice row about once and needs no lattice of its own.

// Lattice row j: count values 2 u - 1 in [-1, 1), u = UnitFloat(Hash2(seed, i, j)) (exact:
// u has 24 bits, so 2 u is the hash's top 24 bits times 2^-23).
QVR_WIDE_VECTORS void DrawLatticeRow(std::uint32_t seed, int j, int count, float* __restrict row) {
  for (int i = 0; i < count; ++i) {
    row[i] = static_cast<float>(Hash2(seed, i, j) >> 8) * (1.f / 8388608.f) - 1.f;
  }
}

// out[x] = the blend of lattice[cell[x]] and lattice[cell[x] + 1] by weight[x].
QVR_WIDE_VECTORS void BlendAcross(const float* __restrict lattice, const int* __restrict cell,
                                  const float* __restrict weight, float* __restrict out, int n) {
  for (int x = 0; x < n; ++x) {
    const float a = lattice[cell[x]];
    const float b = lattice[cell[x] + 1];
    out[x] = a + (b - a) * weight[x];
  }
}

// The same where pixel x lies in cell x (a cell a pixel, as the frame's lattice at 256):
// straight reads in place of scattered ones, the same values.
QVR_WIDE_VECTORS void BlendAcrossRun(const float* __restrict lattice,
                                     const float* __restrict weight, float* __restrict out, int n) {
  for (int x = 0; x < n; ++x) out[x] = lattice[x] + (lattice[x + 1] - lattice[x]) * weight[x];
}

// out[x] = amplitude * (above[x] + (below[x] - above[x]) * t).
QVR_WIDE_VECTORS void BlendedDown(const float* __restrict above, const float* __restrict below,
                                  float t, float amplitude, float* __restrict out, int n) {
  for (int x = 0; x < n; ++x) out[x] = amplitude * (above[x] + (below[x] - above[x]) * t);
}

// out[x] += amplitude * (above[x] + (below[x] - above[x]) * t).
QVR_WIDE_VECTORS void AddBlendedDown(const float* __restrict above, const float* __restrict below,
                                     float t, float amplitude, float* __restrict out, int n) {
  for (int x = 0; x < n; ++x) out[x] += amplitude * (above[x] + (below[x] - above[x]) * t);
}

// The same, the sum clamped to 0..1.
QVR_WIDE_VECTORS void AddBlendedDownClamped(const float* __restrict above,
                                            const float* __restrict below, float t, float amplitude,
                                            float* __restrict out, int n) {
  for (int x = 0; x < n; ++x) {
    out[x] = Clamp01(out[x] + amplitude * (above[x] + (below[x] - above[x]) * t));
  }
}

class NoiseLayer {
 public:
  // What a band keeps of a layer: the lattice row being drawn, and the two lattice rows
  // blended across that the last pixel row used, with their numbers.
  struct Rows {
    std::vector<float> lattice, across[2];
    int row[2] = {-1, -1};
  };

  NoiseLayer(const Frame& frame, int cells_x, int cells_y, std::uint32_t seed)
      : frame_(frame), cells_x_(std::max(1, cells_x)), cells_y_(std::max(1, cells_y)), seed_(seed) {
    cell_.resize(frame.w);
    weight_.resize(frame.w);
    for (int x = 0; x < frame.w; ++x) {
      const float u = frame.U(x) * (static_cast<float>(cells_x_) / 256.f);
      const int i = std::min(FloorInt(u), cells_x_ - 1);
      cell_[x] = i;
      weight_[x] = Fade(u - static_cast<float>(i));
      run_ = run_ && i == cell_[0] + x;
    }
  }

  // The noise n(x, y) in [-1, 1] of pixel row y: the two blended rows and the weight
  // between them.
  void RowsAt(int y, Rows& rows, const float*& above, const float*& below, float& t) const {
    const float v = frame_.V(y) * (static_cast<float>(cells_y_) / 256.f);
    const int j = std::min(FloorInt(v), cells_y_ - 1);
    t = Fade(v - static_cast<float>(j));
    const int j1 = j + 1 == cells_y_ ? 0 : j + 1;
    above = Across(j, j1, rows);
    below = Across(j1, j, rows);
  }

  // Adds amplitude * n(x, y) to out[0..w), or puts it there when `first`.
  void AddRow(int y, float amplitude, float* out, Rows& rows, bool first = false) const {
    const float *above, *below;
    float t;
    RowsAt(y, rows, above, below, t);
    if (first) {
      BlendedDown(above, below, t, amplitude, out, frame_.w);
    } else {
      AddBlendedDown(above, below, t, amplitude, out, frame_.w);
    }
  }

 private:
  // Lattice row j blended across, drawn into the slot that does not hold row `keep`
  // unless it is there already.
  const float* Across(int j, int keep, Rows& rows) const {
    for (int s = 0; s < 2; ++s) {
      if (rows.row[s] == j) return rows.across[s].data();
    }
    const int s = rows.row[0] == keep ? 1 : 0;
    rows.lattice.resize(cells_x_ + 1);
    DrawLatticeRow(seed_, j, cells_x_, rows.lattice.data());
    rows.lattice[cells_x_] = rows.lattice[0];
    rows.across[s].resize(frame_.w);
    if (run_) {
      BlendAcrossRun(rows.lattice.data() + cell_[0], weight_.data(), rows.across[s].data(),
                     frame_.w);
    } else {
      BlendAcross(rows.lattice.data(), cell_.data(), weight_.data(), rows.across[s].data(),
                  frame_.w);
    }
    rows.row[s] = j;
    return rows.across[s].data();
  }

  Frame frame_;
  int cells_x_, cells_y_;
  std::uint32_t seed_;
  std::vector<int> cell_;
  std::vector<float> weight_;
  bool run_ = true;  // pixel x lies in cell cell_[0] + x for every x
};

// Fractal noise: `octaves` layers, each with twice the cells and `persistence` times the
// amplitude of the one before, scaled so that the sum stays within about [-1, 1].
struct Fractal {
  std::vector<NoiseLayer> layers;
  std::vector<float> amplitudes;

  Fractal(const Frame& frame, int cells, int octaves, float persistence, std::uint32_t seed) {
    float amplitude = 1.f, total = 0.f;
    for (int o = 0; o < octaves; ++o) {
      layers.emplace_back(frame, cells << o, cells << o, seed + 0x51ed27u * (o + 1));
      amplitudes.push_back(amplitude);
      total += amplitude;
      amplitude *= persistence;
    }
    for (float& a : amplitudes) a /= total * 0.7f;
  }
  // The noise of pixel row y into out[0..w). rows: one for each layer, kept by the band
  // from row to row.
  void Row(int y, float* out, std::vector<NoiseLayer::Rows>& rows) const {
    rows.resize(layers.size());
    for (std::size_t o = 0; o < layers.size(); ++o) {
      layers[o].AddRow(y, amplitudes[o], out, rows[o], o == 0);
    }
  }
};

// Octaves that still mean something at this size (cells of at least ~1.5 pixels).
int UsefulOctaves(const Frame& frame, int cells, int wanted) {
  int octaves = 1;
  while (octaves < wanted && (cells << octaves) * 3 <= std::min(frame.w, frame.h) * 2) ++octaves;
  return octaves;
}

// ---------------------------------------------------------------------------------------
// The operations. N1..N9 are the step's numbers; (u, v) frame coordinates; h the field.

// basetex1 S T: a base pattern of cells of about S frame units (n = round(256 / S) cells
// across), style T:
//   1 clouds:  h = 0.5 + 0.5 * fbm(u, v), fbm of up to 6 octaves from n cells, persistence 0.5
//   2 stones:  one random point per cell; d1, d2 the distances (cell units) to the nearest
//              and the second nearest; h = 0.15 + 0.65 * min(1, 2.5 (d2 - d1)) * (1 - d1^2 / 2)
//              + 0.2 * fbm: rounded stones, dark where two cells meet
//   3 marble:  h = 0.5 + 0.5 * sin(2 pi (b * u / 256 + 0.3 * fbm(u, v))), b = max(1, n / 3) bands
// The point of cell column ci + di of one of the three rows of cells around a pixel at cu
// (cell units across), as the running nearest pair (best, second) sees it. The rows come
// with their columns -1 .. cells, wrapped and moved by the frame's width, at index + 1.
inline void NearPoint(const float* __restrict row_u, const float* __restrict row_v, float off_v,
                      int at, float cu, float& best, float& second) {
  const float du = row_u[at] - cu;
  const float dv = row_v[at] + off_v;
  const float d2 = du * du + dv * dv;
  second = std::min(second, std::max(best, d2));
  best = std::min(best, d2);
}

// One row of stones: for each pixel the nearest and second nearest of the points in the 3 x 3
// cells around it (the running pair kept with min and max, which picks the same two as
// comparing one by one). points_u, points_v: the three rows of cells, each of cells + 2
// columns (see NearPoint).
QVR_WIDE_VECTORS void StonesRow(float* __restrict row, const float* __restrict noise, int w,
                                float cells_per_px, int cells, const float* __restrict points_u,
                                const float* __restrict points_v, float off_v0, float off_v1,
                                float off_v2) {
  const int stride = cells + 2;
  for (int x = 0; x < w; ++x) {
    const float cu = (static_cast<float>(x) + 0.5f) * cells_per_px;
    const int ci = std::min(FloorInt(cu), cells - 1);
    float best = 4.f, second = 4.f;
    // Written out, so that the loop over the pixels is straight code.
    NearPoint(points_u, points_v, off_v0, ci, cu, best, second);
    NearPoint(points_u, points_v, off_v0, ci + 1, cu, best, second);
    NearPoint(points_u, points_v, off_v0, ci + 2, cu, best, second);
    NearPoint(points_u, points_v, off_v1, stride + ci, cu, best, second);
    NearPoint(points_u, points_v, off_v1, stride + ci + 1, cu, best, second);
    NearPoint(points_u, points_v, off_v1, stride + ci + 2, cu, best, second);
    NearPoint(points_u, points_v, off_v2, 2 * stride + ci, cu, best, second);
    NearPoint(points_u, points_v, off_v2, 2 * stride + ci + 1, cu, best, second);
    NearPoint(points_u, points_v, off_v2, 2 * stride + ci + 2, cu, best, second);
    // Stones: bright in the middle, dark where two cells meet.
    const float edge = std::sqrt(second) - std::sqrt(best);
    const float stone = Clamp01(edge * 2.5f);
    row[x] = Clamp01(0.15f + 0.65f * stone * (1.f - 0.5f * best) + 0.2f * noise[x]);
  }
}

// The same for the pixels x0 <= x < x1 of one cell column, whose nine points are the same:
// at (points_u[k], dv[k]) from the pixel row (dv = v + the row's offset), k = 3 rows x 3
// columns, in the order that StonesRow takes them.
QVR_WIDE_VECTORS void StonesRun(float* __restrict row, const float* __restrict noise, int x0,
                                int x1, float cells_per_px, const float* points_u,
                                const float* dv) {
  const float u0 = points_u[0], u1 = points_u[1], u2 = points_u[2], u3 = points_u[3];
  const float u4 = points_u[4], u5 = points_u[5], u6 = points_u[6], u7 = points_u[7];
  const float u8 = points_u[8];
  const float v0 = dv[0], v1 = dv[1], v2 = dv[2], v3 = dv[3], v4 = dv[4], v5 = dv[5];
  const float v6 = dv[6], v7 = dv[7], v8 = dv[8];
  const auto near = [](float pu, float pv, float cu, float& best, float& second) {
    const float du = pu - cu;
    const float d2 = du * du + pv * pv;
    second = std::min(second, std::max(best, d2));
    best = std::min(best, d2);
  };
  for (int x = x0; x < x1; ++x) {
    const float cu = (static_cast<float>(x) + 0.5f) * cells_per_px;
    float best = 4.f, second = 4.f;
    near(u0, v0, cu, best, second);
    near(u1, v1, cu, best, second);
    near(u2, v2, cu, best, second);
    near(u3, v3, cu, best, second);
    near(u4, v4, cu, best, second);
    near(u5, v5, cu, best, second);
    near(u6, v6, cu, best, second);
    near(u7, v7, cu, best, second);
    near(u8, v8, cu, best, second);
    const float edge = std::sqrt(second) - std::sqrt(best);
    const float stone = Clamp01(edge * 2.5f);
    row[x] = Clamp01(0.15f + 0.65f * stone * (1.f - 0.5f * best) + 0.2f * noise[x]);
  }
}

// One row of clouds: h = clamp(0.5 + 0.5 fbm).
QVR_WIDE_VECTORS void CloudsRow(const float* __restrict noise, int w, float* __restrict row) {
  for (int x = 0; x < w; ++x) row[x] = Clamp01(0.5f + 0.5f * noise[x]);
}

// One row of marble: h = 0.5 + 0.5 sin(2 pi (bands u / 256 + 0.3 fbm)), u = (x + 0.5) units.
QVR_WIDE_VECTORS void MarbleRow(const float* __restrict noise, int w, float bands, float units,
                                float* __restrict row) {
  for (int x = 0; x < w; ++x) {
    const float turns = bands * ((static_cast<float>(x) + 0.5f) * units) / 256.f + 0.3f * noise[x];
    row[x] = 0.5f + 0.5f * SinTurnsPoly(turns);
  }
}

// weirdA b1..b8: interference of four plane waves with integer frequencies (so they repeat
// exactly over the frame):
//   w1 = (b1, b2), w2 = (-b3, b4), w3 = (b5 + b6, b5 - b6), w4 = (b7 - b8, b7 + b8)
//   s = sum_k cos(2 pi (w_k . (u, v) / 256 + phase_k)),  s in [-4, 4]
//   h = 0.5 + 0.5 * sin(0.13 * A * s * 2 pi)
// A sets how many contour bands the sum is folded into. Each wave is split into its part
// across and its part down, cos(a + b) = cos a cos b - sin a sin b, so that the sines across
// are worked out once for all rows and a row needs one sine a pixel.

// The parts across: cos and sin of 2 pi w_k u / 256 for each pixel column, wave k's at
// [2 k w] and [(2 k + 1) w].
QVR_WIDE_VECTORS void WeirdColumns(float* __restrict across, int w, float unit_per_px,
                                   const float (*waves)[2]) {
  for (int k = 0; k < 4; ++k) {
    const float wu = waves[k][0];
    float* __restrict cos_a = across + 2 * k * std::size_t(w);
    float* __restrict sin_a = cos_a + w;
    for (int x = 0; x < w; ++x) {
      const float turns = wu * ((static_cast<float>(x) + 0.5f) * unit_per_px / 256.f);
      cos_a[x] = SinTurnsPoly(turns + 0.25f);
      sin_a[x] = SinTurnsPoly(turns);
    }
  }
}

// One row: cos_b, sin_b the parts down of the four waves.
QVR_WIDE_VECTORS void WeirdRow(float* __restrict row, int w, const float* __restrict across,
                               const float* cos_b, const float* sin_b, float fold) {
  const float* __restrict c0 = across;
  const float* __restrict s0 = across + w;
  const float* __restrict c1 = across + 2 * std::size_t(w);
  const float* __restrict s1 = across + 3 * std::size_t(w);
  const float* __restrict c2 = across + 4 * std::size_t(w);
  const float* __restrict s2 = across + 5 * std::size_t(w);
  const float* __restrict c3 = across + 6 * std::size_t(w);
  const float* __restrict s3 = across + 7 * std::size_t(w);
  const float cb0 = cos_b[0], cb1 = cos_b[1], cb2 = cos_b[2], cb3 = cos_b[3];
  const float sb0 = sin_b[0], sb1 = sin_b[1], sb2 = sin_b[2], sb3 = sin_b[3];
  for (int x = 0; x < w; ++x) {
    const float s = (c0[x] * cb0 - s0[x] * sb0) + (c1[x] * cb1 - s1[x] * sb1) +
                    (c2[x] * cb2 - s2[x] * sb2) + (c3[x] * cb3 - s3[x] * sb3);
    row[x] = 0.5f + 0.5f * SinTurnsPoly(fold * s);
  }
}

// noise A: h = clamp(h + (A / 255) * (2 n - 1)), n white noise on the frame's 256 x 256
// lattice (one value per frame unit), blended between lattice points with the quintic fade.

// intpol X Y: takes the field's values on a grid of nx x ny points (nx = round(256 / X),
// ny = round(256 / Y), the points at frame (i * 256 / nx, j * 256 / ny)) and fills the
// field with their periodic Catmull-Rom interpolation: smooth blobs of about X x Y.
void CatmullRom(float t, float w[4]) {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2.f * t2 - t);
  w[1] = 0.5f * (3.f * t3 - 5.f * t2 + 2.f);
  w[2] = 0.5f * (-3.f * t3 + 4.f * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

// A grid row blended across to the pixels: out[x] = sum_k weight_k[x] * padded[cell[x] + k],
// padded[i + 1] the row's value at grid column i (wrapped). weights: the four weights of
// each column, weight k of column x at [k * w + x].
QVR_WIDE_VECTORS void IntpolAcross(const float* __restrict padded, const int* __restrict cell,
                                   const float* __restrict weights, int w, float* __restrict out) {
  const float* __restrict w0 = weights;
  const float* __restrict w1 = weights + w;
  const float* __restrict w2 = weights + 2 * std::size_t(w);
  const float* __restrict w3 = weights + 3 * std::size_t(w);
  for (int x = 0; x < w; ++x) {
    const int c = cell[x];
    out[x] =
        w0[x] * padded[c] + w1[x] * padded[c + 1] + w2[x] * padded[c + 2] + w3[x] * padded[c + 3];
  }
}

// A pixel row from the four grid rows around it, blended across: clamp(sum_k wy_k * row_k).
QVR_WIDE_VECTORS void IntpolDown(const float* __restrict r0, const float* __restrict r1,
                                 const float* __restrict r2, const float* __restrict r3,
                                 const float* wy, int w, float* __restrict out) {
  const float a = wy[0], b = wy[1], c = wy[2], d = wy[3];
  for (int x = 0; x < w; ++x) out[x] = Clamp01(a * r0[x] + b * r1[x] + c * r2[x] + d * r3[x]);
}

// rasterize S B L H: a mosaic of n x n square tiles (n = round(256 / S)), the grid shifted
// by a random part of a tile. Each tile mixes the field's value at its centre, c, with the
// field's own value h0 (m = 0.4 c + 0.6 h0, so the texture shows through the tiles); with e
// the distance to the tile's nearest edge and b = B / 128 the bevel width (tile units),
//   h = (L + (H - L) * m) / 255 * bevel + 0.12 * light
//   bevel = smoothstep(e / b) (0 on the joint, 1 inside),
//   light = +1 .. -1 across the bevel: lit from the top left, shaded to the bottom right.
// One row of tiles: tiles[x] the centre value of pixel x's tile, inside/rise_u the
// bevel and light across of each column, inside/rise_v those of the row.
QVR_WIDE_VECTORS void RasterizeRow(const float* __restrict tiles, const float* __restrict inside_u,
                                   const float* __restrict rise_u, float inside_v, float rise_v,
                                   float low, float high, int w, float* __restrict row) {
  for (int x = 0; x < w; ++x) {
    const float m = 0.4f * tiles[x] + 0.6f * row[x];
    row[x] = Clamp01((low + (high - low) * m) * std::min(inside_u[x], inside_v) +
                     0.12f * (rise_u[x] + rise_v));
  }
}

}  // namespace

void BaseTex(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  const int cells = std::max(1, (256 + step.numbers[0] / 2) / step.numbers[0]);
  const int style = step.numbers[1];
  const Fractal fbm(frame, cells, UsefulOctaves(frame, cells, 6), 0.5f, seed);
  // Feature points for the stones: one per cell, jittered within it.
  std::vector<float> point_u(std::size_t(cells) * cells), point_v(point_u.size());
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      point_u[j * cells + i] =
          static_cast<float>(i) + 0.1f + 0.8f * UnitFloat(Hash2(seed ^ 0xabcdu, i, j));
      point_v[j * cells + i] =
          static_cast<float>(j) + 0.1f + 0.8f * UnitFloat(Hash2(seed ^ 0xdcbau, i, j));
    }
  }
  const int bands = std::max(1, cells / 3);
  // For the stones: the runs of pixel columns in one cell column, where cells are wide
  // enough to make runs worth it (at least four pixels on average).
  const float cells_per_px = frame.unit_per_px_x * cells / 256.f;
  struct CellRun {
    int begin, end, cell;
  };
  std::vector<CellRun> runs;
  if (style == 2 && cells * 4 <= frame.w) {
    for (int x = 0; x < frame.w; ++x) {
      const float cu = (static_cast<float>(x) + 0.5f) * cells_per_px;
      const int ci = std::min(FloorInt(cu), cells - 1);
      if (runs.empty() || runs.back().cell != ci) runs.push_back({x, x, ci});
      runs.back().end = x + 1;
    }
  }
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<NoiseLayer::Rows> rows;
    std::vector<float> noise(frame.w);
    std::vector<float> points_u(style == 2 ? 3 * std::size_t(cells + 2) : 0);
    std::vector<float> points_v(points_u.size());
    for (int y = begin; y < end; ++y) {
      float* row = field.Row(y);
      fbm.Row(y, noise.data(), rows);
      if (style == 1) {
        CloudsRow(noise.data(), frame.w, row);
      } else if (style == 2) {
        const float cv = frame.V(y) * cells / 256.f;
        const int cj = std::min(FloorInt(cv), cells - 1);
        // The three rows of cells around this one: their points, with the columns before the
        // first and after the last wrapped around and moved by the frame's width, and how far
        // a wrapped row lies from where it is taken.
        float off_v[3];
        for (int dj = -1; dj <= 1; ++dj) {
          const int jj = Wrap(cj + dj, cells);
          const float* from_u = point_u.data() + std::size_t(jj) * cells;
          const float* from_v = point_v.data() + std::size_t(jj) * cells;
          float* to_u = points_u.data() + std::size_t(dj + 1) * (cells + 2);
          float* to_v = points_v.data() + std::size_t(dj + 1) * (cells + 2);
          for (int i = -1; i <= cells; ++i) {
            const int ii = i < 0 ? i + cells : (i >= cells ? i - cells : i);
            to_u[i + 1] = from_u[ii] + static_cast<float>(i - ii);
            to_v[i + 1] = from_v[ii];
          }
          off_v[dj + 1] = static_cast<float>(cj + dj - jj) - cv;
        }
        if (!runs.empty()) {
          // Cells of several pixels: each run of pixels in one cell column sees the same
          // nine points.
          const int stride = cells + 2;
          for (const CellRun& run : runs) {
            float nine_u[9], nine_v[9];
            for (int k = 0; k < 9; ++k) {
              const int at = (k / 3) * stride + run.cell + k % 3;
              nine_u[k] = points_u[at];
              nine_v[k] = points_v[at] + off_v[k / 3];
            }
            StonesRun(row, noise.data(), run.begin, run.end, cells_per_px, nine_u, nine_v);
          }
        } else {
          StonesRow(row, noise.data(), frame.w, cells_per_px, cells, points_u.data(),
                    points_v.data(), off_v[0], off_v[1], off_v[2]);
        }
      } else {
        MarbleRow(noise.data(), frame.w, static_cast<float>(bands), frame.unit_per_px_x, row);
      }
    }
  });
}

void Weird(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  const int* b = step.numbers.data() + 1;
  const float waves[4][2] = {{float(b[0]), float(b[1])},
                             {float(-b[2]), float(b[3])},
                             {float(b[4] + b[5]), float(b[4] - b[5])},
                             {float(b[6] - b[7]), float(b[6] + b[7])}};
  float phase[4];
  Random random(seed);
  for (float& p : phase) p = random.Uniform(0.f, 1.f);
  const float fold = 0.13f * static_cast<float>(step.numbers[0]);
  std::vector<float> across(8 * std::size_t(frame.w));
  WeirdColumns(across.data(), frame.w, frame.unit_per_px_x, waves);
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      float cos_b[4], sin_b[4];
      for (int k = 0; k < 4; ++k) {
        const float turns = waves[k][1] * (frame.V(y) / 256.f) + phase[k];
        cos_b[k] = SinTurnsPoly(turns + 0.25f);
        sin_b[k] = SinTurnsPoly(turns);
      }
      WeirdRow(field.Row(y), frame.w, across.data(), cos_b, sin_b, fold);
    }
  });
}

namespace {

class NoiseRows : public RowFinish {
 public:
  NoiseRows(const Field& field, const Step& step, std::uint32_t seed)
      : layer_(Frame(field), 256, 256, seed),
        amplitude_(static_cast<float>(step.numbers[0]) / 255.f) {}
  void Apply(float* values, int w, int begin, int end) const override {
    NoiseLayer::Rows rows;
    for (int y = begin; y < end; ++y) {
      const float *above, *below;
      float t;
      layer_.RowsAt(y, rows, above, below, t);
      AddBlendedDownClamped(above, below, t, amplitude_, values + std::size_t(y - begin) * w, w);
    }
  }

 private:
  NoiseLayer layer_;
  float amplitude_;
};

class InvertRows : public RowFinish {
 public:
  void Apply(float* values, int w, int begin, int end) const override {
    float* const last = values + std::size_t(end - begin) * w;
    for (float* v = values; v != last; ++v) *v = 1.f - *v;
  }
};

}  // namespace

std::unique_ptr<RowFinish> InvertFinish() { return std::make_unique<InvertRows>(); }

std::unique_ptr<RowFinish> NoiseFinish(const Field& field, const Step& step, std::uint32_t seed) {
  return std::make_unique<NoiseRows>(field, step, seed);
}

void FinishRowsAt(const RowFinishes& finishes, float* rows, int w, int begin, int end) {
  // A few rows at a time through all the finishes, so that the rows stay in the cache.
  for (int y = begin; y < end; y += kBandRows) {
    float* const at = rows + std::size_t(y - begin) * w;
    for (const auto& finish : finishes) finish->Apply(at, w, y, std::min(end, y + kBandRows));
  }
}

void FinishRows(const RowFinishes& finishes, float* values, int w, int begin, int end) {
  FinishRowsAt(finishes, values + std::size_t(begin) * w, w, begin, end);
}

void Intpol(Field& field, const Step& step, int threads) {
  const Frame frame(field);
  const int nx = std::max(1, (256 + step.numbers[0] / 2) / step.numbers[0]);
  const int ny = std::max(1, (256 + step.numbers[1] / 2) / step.numbers[1]);
  std::vector<float> grid(std::size_t(nx) * ny);
  for (int j = 0; j < ny; ++j) {
    const int py =
        std::min(frame.h - 1, static_cast<int>(static_cast<long long>(j) * frame.h / ny));
    for (int i = 0; i < nx; ++i) {
      const int px =
          std::min(frame.w - 1, static_cast<int>(static_cast<long long>(i) * frame.w / nx));
      grid[std::size_t(j) * nx + i] = field.Row(py)[px];
    }
  }
  std::vector<int> column_cell(frame.w);
  std::vector<float> column_weights(4 * std::size_t(frame.w));
  for (int x = 0; x < frame.w; ++x) {
    const float gu = (static_cast<float>(x) + 0.5f) * nx / frame.w - 0.5f * nx / frame.w;
    const int i = FloorInt(gu);
    column_cell[x] = i;
    float wx[4];
    CatmullRom(gu - static_cast<float>(i), wx);
    for (int k = 0; k < 4; ++k) column_weights[k * std::size_t(frame.w) + x] = wx[k];
  }
  // Grid rows are blended across to the pixels once and kept while the four pixel rows
  // around them need them; a pixel row blends its four down.
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> padded(nx + 3);
    std::vector<float> across[4];
    int held[4] = {-1, -1, -1, -1};
    for (int y = begin; y < end; ++y) {
      const float gv = (static_cast<float>(y) + 0.5f) * ny / frame.h - 0.5f * ny / frame.h;
      const int j = FloorInt(gv);
      float wy[4];
      CatmullRom(gv - static_cast<float>(j), wy);
      int needed[4];
      for (int k = 0; k < 4; ++k) needed[k] = Wrap(j - 1 + k, ny);
      const float* rows[4];
      for (int k = 0; k < 4; ++k) {
        int slot = 0;
        while (slot < 4 && held[slot] != needed[k]) ++slot;
        if (slot == 4) {
          // A slot that none of the four rows uses.
          slot = 0;
          while (std::find(needed, needed + 4, held[slot]) != needed + 4) ++slot;
          const float* grid_row = grid.data() + std::size_t(needed[k]) * nx;
          for (int i = -1; i <= nx + 1; ++i) padded[i + 1] = grid_row[Wrap(i, nx)];
          across[slot].resize(frame.w);
          IntpolAcross(padded.data(), column_cell.data(), column_weights.data(), frame.w,
                       across[slot].data());
          held[slot] = needed[k];
        }
        rows[k] = across[slot].data();
      }
      IntpolDown(rows[0], rows[1], rows[2], rows[3], wy, frame.w, field.Row(y));
    }
  });
}

void Rasterize(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  const int n = std::max(1, (256 + step.numbers[0] / 2) / step.numbers[0]);
  const float bevel = static_cast<float>(step.numbers[1]) / 128.f;
  const float low = static_cast<float>(step.numbers[2]) / 255.f;
  const float high = static_cast<float>(step.numbers[3]) / 255.f;
  // The grid sits at a random offset, so that no joint runs along the picture's edge.
  Random random(seed);
  const float offset_u = random.Uniform(0.f, 1.f), offset_v = random.Uniform(0.f, 1.f);
  std::vector<float> tile(std::size_t(n) * n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const float cx =
          (static_cast<float>(i) + 0.5f - offset_u) * 256.f / n * frame.px_per_unit_x - 0.5f;
      const float cy =
          (static_cast<float>(j) + 0.5f - offset_v) * 256.f / n * frame.px_per_unit_y - 0.5f;
      tile[std::size_t(j) * n + i] = Sample(field.values.data(), frame.w, frame.h, cx, cy);
    }
  }
  const auto profile = [bevel](float s, float& rise) {
    // s in [0, 1) across a tile; returns how far inside the bevel, and the slope's light.
    const float e = std::min(s, 1.f - s);
    if (e >= bevel) {
      rise = 0.f;
      return 1.f;
    }
    const float t = e / bevel;
    rise = s < 0.5f ? 1.f - t : t - 1.f;
    return t * t * (3.f - 2.f * t);
  };
  // What depends on the column alone, once: its tile, bevel and light across.
  std::vector<int> column_tile(frame.w);
  std::vector<float> inside_u(frame.w), rise_u(frame.w);
  for (int x = 0; x < frame.w; ++x) {
    const float tu = frame.U(x) * n / 256.f + offset_u;
    const int iff = FloorInt(tu);
    column_tile[x] = Wrap(iff, n);
    inside_u[x] = profile(tu - static_cast<float>(iff), rise_u[x]);
  }
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> tiles(frame.w);
    for (int y = begin; y < end; ++y) {
      const float tv = frame.V(y) * n / 256.f + offset_v;
      const int jf = FloorInt(tv);
      const int j = Wrap(jf, n);
      float rise_v;
      const float inside_v = profile(tv - static_cast<float>(jf), rise_v);
      const float* tile_row = tile.data() + std::size_t(j) * n;
      for (int x = 0; x < frame.w; ++x) tiles[x] = tile_row[column_tile[x]];
      RasterizeRow(tiles.data(), inside_u.data(), rise_u.data(), inside_v, rise_v, low, high,
                   frame.w, field.Row(y));
    }
  });
}

}  // namespace qvr::detail
