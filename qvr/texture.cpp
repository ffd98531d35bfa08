#include "qvr/texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

namespace qvr {
namespace {

// ---------------------------------------------------------------------------------------
// Arithmetic that gives the same bits on every machine: no library transcendental
// functions (their last bit may differ between builds and processors), only the four
// basic operations, square roots and our own tables.

constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPi = 6.28318530717958647692f;

// sin and cos of x by reduction to a quarter turn and Taylor series to x^17; exact to the
// last bits of a double, which is far more than the float tables built from them need.
void SinCos(double x, double& s, double& c) {
  const double quarter = kPi / 2;
  double n = x / quarter;
  n = n < 0 ? -static_cast<double>(static_cast<long long>(0.5 - n))
            : static_cast<double>(static_cast<long long>(n + 0.5));
  const double r = x - n * quarter;
  const double r2 = r * r;
  double sr = 0, cr = 0, term_s = r, term_c = 1;
  for (int k = 1; k <= 17; k += 2) {
    sr += term_s;
    cr += term_c;
    term_s *= -r2 / ((k + 1) * (k + 2));
    term_c *= -r2 / (k * (k + 1));
  }
  switch (((static_cast<long long>(n) % 4) + 4) % 4) {
    case 0:
      s = sr, c = cr;
      break;
    case 1:
      s = cr, c = -sr;
      break;
    case 2:
      s = -sr, c = -cr;
      break;
    default:
      s = -cr, c = sr;
      break;
  }
}

// sin(2 pi t) for t in turns, from a table of one turn with linear interpolation.
constexpr int kSineSteps = 2048;
struct SineTable {
  std::array<float, kSineSteps + 1> values;
  SineTable() {
    for (int i = 0; i <= kSineSteps; ++i) {
      double s, c;
      SinCos(2 * kPi * i / kSineSteps, s, c);
      values[i] = static_cast<float>(s);
    }
  }
};
const SineTable& Sines() {
  static const SineTable table;
  return table;
}

inline int FloorInt(float x) {
  const int i = static_cast<int>(x);
  return x < static_cast<float>(i) ? i - 1 : i;
}

inline float SinTurns(const float* table, float t) {
  const float f = t - static_cast<float>(FloorInt(t));
  const float position = f * kSineSteps;
  int i = static_cast<int>(position);
  if (i >= kSineSteps) i = kSineSteps - 1;
  const float fraction = position - static_cast<float>(i);
  return table[i] + (table[i + 1] - table[i]) * fraction;
}
inline float CosTurns(const float* table, float t) { return SinTurns(table, t + 0.25f); }

inline int Wrap(int i, int n) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(n)) return i;
  i %= n;
  return i < 0 ? i + n : i;
}

inline float Clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// 5t^4... the quintic fade 6t^5 - 15t^4 + 10t^3: flat at both ends, so noise built on it
// has no creases at the lattice lines.
inline float Fade(float t) { return t * t * t * (t * (t * 6.f - 15.f) + 10.f); }

// ---------------------------------------------------------------------------------------
// Randomness: a stateless hash for lattice values (so any pixel can be computed by any
// thread) and a small sequential generator for drawn shapes.

inline std::uint32_t Mix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

inline std::uint32_t Hash2(std::uint32_t seed, std::uint32_t a, std::uint32_t b) {
  return Mix32(seed ^ Mix32(a * 0x9e3779b1U ^ Mix32(b + 0x632be5abU)));
}

// A value in [0, 1) from 24 bits of a hash.
inline float UnitFloat(std::uint32_t bits) {
  return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // splitmix64
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint32_t Next32() { return static_cast<std::uint32_t>(Next() >> 32); }
  // Uniform in [low, high).
  float Uniform(float low, float high) { return low + (high - low) * UnitFloat(Next32()); }

 private:
  std::uint64_t state_;
};

std::uint64_t StepSeed(std::uint64_t seed, std::size_t index) {
  Random random(seed ^ (0xd1b54a32d192ed03ULL * (index + 1)));
  return random.Next();
}

// ---------------------------------------------------------------------------------------
// Work split: rows (or columns) in equal bands, one band a thread. Each value is computed
// the same way whichever band holds it, so the thread count never changes the picture.

template <typename Work>
void ForBands(int count, int threads, const Work& work) {
  threads = std::max(1, std::min(threads, count / 16));
  if (threads <= 1) {
    work(0, count);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (int t = 1; t < threads; ++t) {
    const int begin = static_cast<int>(static_cast<long long>(count) * t / threads);
    const int end = static_cast<int>(static_cast<long long>(count) * (t + 1) / threads);
    helpers.emplace_back([&work, begin, end] { work(begin, end); });
  }
  work(0, static_cast<int>(static_cast<long long>(count) / threads));
  for (std::thread& helper : helpers) helper.join();
}

// The frame: recipe coordinates 0..256 stretched over the picture. A pixel's centre lies
// at frame ((x + 0.5) * 256 / W, (y + 0.5) * 256 / H).
struct Frame {
  int w, h;
  float px_per_unit_x, px_per_unit_y;  // pixels per frame unit
  float unit_per_px_x, unit_per_px_y;
  explicit Frame(const Field& f)
      : w(f.width),
        h(f.height),
        px_per_unit_x(f.width / 256.f),
        px_per_unit_y(f.height / 256.f),
        unit_per_px_x(256.f / f.width),
        unit_per_px_y(256.f / f.height) {}
  float U(int x) const { return (static_cast<float>(x) + 0.5f) * unit_per_px_x; }
  float V(int y) const { return (static_cast<float>(y) + 0.5f) * unit_per_px_y; }
};

// Bilinear sample of the field at pixel position (x, y), pixel centres at integers,
// wrapping around both edges.
inline float Sample(const float* values, int w, int h, float x, float y) {
  const int ix = FloorInt(x);
  const int iy = FloorInt(y);
  const float fx = x - static_cast<float>(ix);
  const float fy = y - static_cast<float>(iy);
  const int x0 = Wrap(ix, w);
  const int y0 = Wrap(iy, h);
  const int x1 = x0 + 1 == w ? 0 : x0 + 1;
  const int y1 = y0 + 1 == h ? 0 : y0 + 1;
  const float* r0 = values + static_cast<std::size_t>(y0) * w;
  const float* r1 = values + static_cast<std::size_t>(y1) * w;
  const float top = r0[x0] + (r0[x1] - r0[x0]) * fx;
  const float bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
  return top + (bottom - top) * fy;
}

// Moves every pixel: out(p) = in(p + d(p)), d in frame units from `displacement(x, y, u,
// v, dx, dy)`. The displacement fields below are all periodic over the frame, so the
// result tiles.
template <typename Displacement>
void Warp(Field& field, int threads, const Displacement& displacement) {
  const Frame frame(field);
  std::vector<float> out(field.values.size());
  const float* in = field.values.data();
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float v = frame.V(y);
      float* row = out.data() + static_cast<std::size_t>(y) * frame.w;
      for (int x = 0; x < frame.w; ++x) {
        float du = 0.f, dv = 0.f;
        displacement(frame.U(x), v, du, dv);
        row[x] = Sample(in, frame.w, frame.h, static_cast<float>(x) + du * frame.px_per_unit_x,
                        static_cast<float>(y) + dv * frame.px_per_unit_y);
      }
    }
  });
  field.values.swap(out);
}

// ---------------------------------------------------------------------------------------
// Periodic value noise: random values on a lattice of cells_x x cells_y cells over the
// frame, blended with the quintic fade. One row at a time: the lattice row is blended in
// y once, then each pixel blends two neighbours in x.

class NoiseLayer {
 public:
  NoiseLayer(const Frame& frame, int cells_x, int cells_y, std::uint32_t seed)
      : frame_(frame), cells_x_(std::max(1, cells_x)), cells_y_(std::max(1, cells_y)), seed_(seed) {
    cell_.resize(frame.w);
    weight_.resize(frame.w);
    for (int x = 0; x < frame.w; ++x) {
      const float u = frame.U(x) * (static_cast<float>(cells_x_) / 256.f);
      const int i = std::min(FloorInt(u), cells_x_ - 1);
      cell_[x] = i;
      weight_[x] = Fade(u - static_cast<float>(i));
    }
  }

  // Adds amplitude * n(x, y), n in [-1, 1], to out[0..w).
  void AddRow(int y, float amplitude, float* out, std::vector<float>& lattice) const {
    const float v = frame_.V(y) * (static_cast<float>(cells_y_) / 256.f);
    const int j = std::min(FloorInt(v), cells_y_ - 1);
    const float t = Fade(v - static_cast<float>(j));
    const int j1 = j + 1 == cells_y_ ? 0 : j + 1;
    lattice.resize(cells_x_ + 1);
    for (int i = 0; i < cells_x_; ++i) {
      const float a = UnitFloat(Hash2(seed_, i, j));
      const float b = UnitFloat(Hash2(seed_, i, j1));
      lattice[i] = (a + (b - a) * t) * 2.f - 1.f;
    }
    lattice[cells_x_] = lattice[0];
    const float* l = lattice.data();
    for (int x = 0; x < frame_.w; ++x) {
      const float a = l[cell_[x]];
      const float b = l[cell_[x] + 1];
      out[x] += amplitude * (a + (b - a) * weight_[x]);
    }
  }

 private:
  Frame frame_;
  int cells_x_, cells_y_;
  std::uint32_t seed_;
  std::vector<int> cell_;
  std::vector<float> weight_;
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
  void AddRow(int y, float scale, float* out, std::vector<float>& lattice) const {
    for (std::size_t o = 0; o < layers.size(); ++o) {
      layers[o].AddRow(y, scale * amplitudes[o], out, lattice);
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
// Blur: a box of radius r (pixels, fractional: the outermost taps carry the fraction),
// applied twice along rows and twice along columns, which is close to a Gaussian. Running
// sums make the cost independent of the radius.

void BoxRow(const float* in, float* out, int n, float radius, std::vector<float>& padded) {
  const int k = static_cast<int>(radius);
  const float f = radius - static_cast<float>(k);
  const int pad = k + 1;
  padded.resize(n + 2 * pad);
  for (int i = 0; i < n + 2 * pad; ++i) padded[i] = in[Wrap(i - pad, n)];
  const float norm = 1.f / (2.f * static_cast<float>(k) + 1.f + 2.f * f);
  const float* p = padded.data() + pad;  // p[i] = in[i], p[-pad..n+pad)
  float sum = 0.f;
  for (int j = -k; j <= k; ++j) sum += p[j];
  for (int i = 0; i < n; ++i) {
    out[i] = (sum + f * (p[i - k - 1] + p[i + k + 1])) * norm;
    sum += p[i + k + 1] - p[i - k];
  }
}

void BlurRows(Field& field, float radius, int threads) {
  if (radius <= 0.f) return;
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> padded, temp(field.width);
    for (int y = begin; y < end; ++y) {
      float* row = field.Row(y);
      BoxRow(row, temp.data(), field.width, radius, padded);
      BoxRow(temp.data(), row, field.width, radius, padded);
    }
  });
}

// Columns: the same running sums, carried for a band of columns at once, row by row.
void BoxColumns(const Field& in, Field& out, float radius, int threads) {
  const int w = in.width, h = in.height;
  const int k = static_cast<int>(radius);
  const float f = radius - static_cast<float>(k);
  const float norm = 1.f / (2.f * static_cast<float>(k) + 1.f + 2.f * f);
  ForBands(w, threads, [&](int begin, int end) {
    const int n = end - begin;
    std::vector<float> sum(n, 0.f);
    for (int j = -k; j <= k; ++j) {
      const float* r = in.Row(Wrap(j, h)) + begin;
      for (int x = 0; x < n; ++x) sum[x] += r[x];
    }
    for (int y = 0; y < h; ++y) {
      const float* before = in.Row(Wrap(y - k - 1, h)) + begin;
      const float* after = in.Row(Wrap(y + k + 1, h)) + begin;
      const float* leaving = in.Row(Wrap(y - k, h)) + begin;
      float* o = out.Row(y) + begin;
      for (int x = 0; x < n; ++x) {
        o[x] = (sum[x] + f * (before[x] + after[x])) * norm;
        sum[x] += after[x] - leaving[x];
      }
    }
  });
}

void Blur(Field& field, float radius_units, int threads) {
  const Frame frame(field);
  BlurRows(field, radius_units * frame.px_per_unit_x, threads);
  const float ry = radius_units * frame.px_per_unit_y;
  if (ry <= 0.f) return;
  Field temp(field.width, field.height, 0.f);
  BoxColumns(field, temp, ry, threads);
  BoxColumns(temp, field, ry, threads);
}

// ---------------------------------------------------------------------------------------
// The operations. N1..N9 are the step's numbers; (u, v) frame coordinates; h the field.

// basetex1 S T: a base pattern of cells of about S frame units (n = round(256 / S) cells
// across), style T:
//   1 clouds:  h = 0.5 + 0.5 * fbm(u, v), fbm of up to 6 octaves from n cells, persistence 0.5
//   2 stones:  h = distance to the nearest of one random point per cell (cell units, <= 1),
//              shaped as 1 - d^2, plus a little fbm
//   3 marble:  h = 0.5 + 0.5 * sin(2 pi (bands * u / 256 + 1.5 * fbm(u, v)))
void BaseTex(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  const int cells = std::max(1, (256 + step.numbers[0] / 2) / step.numbers[0]);
  const int style = step.numbers[1];
  const Fractal fbm(frame, cells, UsefulOctaves(frame, cells, 6), 0.5f, seed);
  const float* sines = Sines().values.data();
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
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> lattice, noise(frame.w);
    for (int y = begin; y < end; ++y) {
      float* row = field.Row(y);
      std::fill(noise.begin(), noise.end(), 0.f);
      fbm.AddRow(y, 1.f, noise.data(), lattice);
      if (style == 1) {
        for (int x = 0; x < frame.w; ++x) row[x] = Clamp01(0.5f + 0.5f * noise[x]);
      } else if (style == 2) {
        const float cv = frame.V(y) * cells / 256.f;
        const int cj = std::min(FloorInt(cv), cells - 1);
        for (int x = 0; x < frame.w; ++x) {
          const float cu = frame.U(x) * cells / 256.f;
          const int ci = std::min(FloorInt(cu), cells - 1);
          float best = 4.f, second = 4.f;
          for (int dj = -1; dj <= 1; ++dj) {
            const int jj = Wrap(cj + dj, cells);
            const float off_v = static_cast<float>(cj + dj - jj);
            for (int di = -1; di <= 1; ++di) {
              const int ii = Wrap(ci + di, cells);
              const float off_u = static_cast<float>(ci + di - ii);
              const float du = point_u[jj * cells + ii] + off_u - cu;
              const float dv = point_v[jj * cells + ii] + off_v - cv;
              const float d2 = du * du + dv * dv;
              if (d2 < best) {
                second = best;
                best = d2;
              } else if (d2 < second) {
                second = d2;
              }
            }
          }
          // Stones: bright in the middle, dark where two cells meet.
          const float edge = std::sqrt(second) - std::sqrt(best);
          const float stone = Clamp01(edge * 2.5f);
          row[x] = Clamp01(0.15f + 0.65f * stone * (1.f - 0.5f * best) + 0.2f * noise[x]);
        }
      } else {
        for (int x = 0; x < frame.w; ++x) {
          const float turns = static_cast<float>(bands) * frame.U(x) / 256.f + 0.75f * noise[x];
          row[x] = 0.5f + 0.5f * SinTurns(sines, turns);
        }
      }
    }
  });
}

// weirdA b1..b8: interference of four plane waves with integer frequencies (so they repeat
// exactly over the frame):
//   w1 = (b1, b2), w2 = (-b3, b4), w3 = (b5 + b6, b5 - b6), w4 = (b7 - b8, b7 + b8)
//   s = sum_k cos(2 pi (w_k . (u, v) / 256 + phase_k)),  s in [-4, 4]
//   h = 0.5 + 0.5 * sin(0.13 * A * s * 2 pi)
// A sets how many contour bands the sum is folded into.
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
  const float* sines = Sines().values.data();
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float v = frame.V(y) / 256.f;
      float* row = field.Row(y);
      for (int x = 0; x < frame.w; ++x) {
        const float u = frame.U(x) / 256.f;
        float s = 0.f;
        for (int k = 0; k < 4; ++k) {
          s += CosTurns(sines, waves[k][0] * u + waves[k][1] * v + phase[k]);
        }
        row[x] = 0.5f + 0.5f * SinTurns(sines, fold * s);
      }
    }
  });
}

// noise A: h = clamp(h + (A / 255) * (2 n - 1)), n white noise on the frame's 256 x 256
// lattice (one value per frame unit), bilinearly blended between lattice points.
void Noise(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  const NoiseLayer layer(frame, 256, 256, seed);
  const float amplitude = static_cast<float>(step.numbers[0]) / 255.f;
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> lattice;
    for (int y = begin; y < end; ++y) {
      float* row = field.Row(y);
      layer.AddRow(y, amplitude, row, lattice);
      for (int x = 0; x < frame.w; ++x) row[x] = Clamp01(row[x]);
    }
  });
}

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
  std::vector<std::array<float, 4>> column_weight(frame.w);
  for (int x = 0; x < frame.w; ++x) {
    const float gu = (static_cast<float>(x) + 0.5f) * nx / frame.w - 0.5f * nx / frame.w;
    const int i = FloorInt(gu);
    column_cell[x] = i;
    CatmullRom(gu - static_cast<float>(i), column_weight[x].data());
  }
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> blended(nx + 3);
    for (int y = begin; y < end; ++y) {
      const float gv = (static_cast<float>(y) + 0.5f) * ny / frame.h - 0.5f * ny / frame.h;
      const int j = FloorInt(gv);
      float wy[4];
      CatmullRom(gv - static_cast<float>(j), wy);
      for (int i = -1; i <= nx + 1; ++i) {
        const int ii = Wrap(i, nx);
        float s = 0.f;
        for (int k = 0; k < 4; ++k) s += wy[k] * grid[std::size_t(Wrap(j - 1 + k, ny)) * nx + ii];
        blended[i + 1] = s;
      }
      float* row = field.Row(y);
      for (int x = 0; x < frame.w; ++x) {
        const float* g = blended.data() + column_cell[x];  // g[0] is cell - 1
        const float* w = column_weight[x].data();
        row[x] = Clamp01(w[0] * g[0] + w[1] * g[1] + w[2] * g[2] + w[3] * g[3]);
      }
    }
  });
}

// rasterize S B L H: a mosaic of n x n square tiles (n = round(256 / S)), the grid shifted
// by a random part of a tile. Each tile takes
// the field's value m at its centre; with e the distance to the tile's nearest edge and
// b = B / 128 the bevel width (both in tile units),
//   h = (L + (H - L) * m) / 255 * bevel + 0.12 * light
//   bevel = smoothstep(e / b) (0 on the joint, 1 inside),
//   light = +1 .. -1 across the bevel: lit from the top left, shaded to the bottom right.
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
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float tv = frame.V(y) * n / 256.f + offset_v;
      const int jf = FloorInt(tv);
      const int j = Wrap(jf, n);
      float rise_v;
      const float inside_v = profile(tv - static_cast<float>(jf), rise_v);
      float* row = field.Row(y);
      for (int x = 0; x < frame.w; ++x) {
        const float tu = frame.U(x) * n / 256.f + offset_u;
        const int iff = FloorInt(tu);
        const int i = Wrap(iff, n);
        float rise_u;
        const float inside_u = profile(tu - static_cast<float>(iff), rise_u);
        const float m = tile[std::size_t(j) * n + i];
        row[x] = Clamp01((low + (high - low) * m) * std::min(inside_u, inside_v) +
                         0.12f * (rise_u + rise_v));
      }
    }
  });
}

// The copies of a centre (cx, cy) over the tiled plane whose disc of radius r reaches the
// frame: offsets k * 256 in both directions. Summing the effect of every copy keeps the
// displacement periodic, also when the disc is larger than the frame.
std::vector<std::array<float, 2>> Copies(float cx, float cy, float r) {
  std::vector<std::array<float, 2>> copies;
  for (int j = -3; j <= 3; ++j) {
    for (int i = -3; i <= 3; ++i) {
      const float x = cx + 256.f * i, y = cy + 256.f * j;
      if (x + r > 0.f && x - r < 256.f && y + r > 0.f && y - r < 256.f) copies.push_back({x, y});
    }
  }
  return copies;
}

// whirl X Y R A: a swirl around (X, Y): within distance r < R of (a copy of) the centre,
// the picture turns by
//   theta(r) = A degrees * (1 - r^2 / R^2)^2
// (full turn at the centre, none at the rim, with no crease there).
void Whirl(Field& field, const Step& step, int threads) {
  const float cx = static_cast<float>(step.numbers[0]);
  const float cy = static_cast<float>(step.numbers[1]);
  const float radius = static_cast<float>(step.numbers[2]);
  const float turns = static_cast<float>(step.numbers[3]) / 360.f;
  const float inv_r2 = 1.f / (radius * radius);
  const std::vector<std::array<float, 2>> copies = Copies(cx, cy, radius);
  // sin and cos - 1 of the angle, tabulated over t = r^2 / R^2.
  constexpr int kSteps = 1024;
  std::array<float, kSteps + 2> sin_table, cos_table;
  for (int i = 0; i <= kSteps + 1; ++i) {
    const double t = std::min(1.0, static_cast<double>(i) / kSteps);
    double s, c;
    SinCos(2 * kPi * turns * (1 - t) * (1 - t), s, c);
    sin_table[i] = static_cast<float>(s);
    cos_table[i] = static_cast<float>(c - 1);
  }
  Warp(field, threads, [&](float u, float v, float& du, float& dv) {
    for (const auto& c : copies) {
      const float dx = u - c[0], dy = v - c[1];
      const float t = (dx * dx + dy * dy) * inv_r2;
      if (t >= 1.f) continue;
      const float position = t * kSteps;
      const int i = static_cast<int>(position);
      const float f = position - static_cast<float>(i);
      const float s = sin_table[i] + (sin_table[i + 1] - sin_table[i]) * f;
      const float cm = cos_table[i] + (cos_table[i + 1] - cos_table[i]) * f;
      du += cm * dx - s * dy;
      dv += s * dx + cm * dy;
    }
  });
}

// ripple X Y R L: concentric waves of wavelength L around (X, Y), fading out at radius R:
//   a(r) = (1 - r^2 / R^2)^2 * sin(2 pi r / L),  r < R
//   the picture moves along the radius by 0.3 * L * a(r) frame units,
//   and h rises by 0.08 * a(r).
void Ripple(Field& field, const Step& step, int threads) {
  const float cx = static_cast<float>(step.numbers[0]);
  const float cy = static_cast<float>(step.numbers[1]);
  const float radius = static_cast<float>(step.numbers[2]);
  const float wavelength = static_cast<float>(step.numbers[3]);
  const float inv_r2 = 1.f / (radius * radius);
  const float inv_l = 1.f / wavelength;
  const float push = 0.3f * wavelength;
  const std::vector<std::array<float, 2>> copies = Copies(cx, cy, radius);
  const float* sines = Sines().values.data();
  Warp(field, threads, [&](float u, float v, float& du, float& dv) {
    for (const auto& c : copies) {
      const float dx = u - c[0], dy = v - c[1];
      const float r2 = dx * dx + dy * dy;
      const float t = r2 * inv_r2;
      if (t >= 1.f || r2 <= 0.f) continue;
      const float r = std::sqrt(r2);
      const float fade = (1.f - t) * (1.f - t);
      const float a = fade * SinTurns(sines, r * inv_l);
      const float k = push * a / r;
      du += k * dx;
      dv += k * dy;
    }
  });
  // The rise of the waves, in a second pass over the moved picture.
  const Frame frame(field);
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      float* row = field.Row(y);
      const float v = frame.V(y);
      for (int x = 0; x < frame.w; ++x) {
        const float u = frame.U(x);
        float rise = 0.f;
        for (const auto& c : copies) {
          const float dx = u - c[0], dy = v - c[1];
          const float r2 = dx * dx + dy * dy;
          const float t = r2 * inv_r2;
          if (t >= 1.f) continue;
          rise += (1.f - t) * (1.f - t) * SinTurns(sines, std::sqrt(r2) * inv_l);
        }
        row[x] = Clamp01(row[x] + 0.08f * rise);
      }
    }
  });
}

// turbulence a1 a2 a3 a4 SX SY: moves the picture by fractal noise of four octaves of
// 4, 8, 16 and 32 cells, weighted a1..a4:
//   d_u = SX / 2 * sum_k (a_k / 4) * n_k(u, v),  d_v = SY / 2 * sum_k (a_k / 4) * m_k(u, v)
// with n_k, m_k independent noise in [-1, 1].
void Turbulence(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  std::vector<NoiseLayer> layers_u, layers_v;
  std::vector<float> weights;
  for (int k = 0; k < 4; ++k) {
    if (step.numbers[k] == 0) continue;
    layers_u.emplace_back(frame, 4 << k, 4 << k, seed + 101u * (k + 1));
    layers_v.emplace_back(frame, 4 << k, 4 << k, seed + 7919u * (k + 1));
    weights.push_back(static_cast<float>(step.numbers[k]) / 4.f);
  }
  const float su = static_cast<float>(step.numbers[4]) / 2.f;
  const float sv = static_cast<float>(step.numbers[5]) / 2.f;
  if (layers_u.empty() || (su == 0.f && sv == 0.f)) return;
  std::vector<float> out(field.values.size());
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> lattice, du(frame.w), dv(frame.w);
    for (int y = begin; y < end; ++y) {
      std::fill(du.begin(), du.end(), 0.f);
      std::fill(dv.begin(), dv.end(), 0.f);
      for (std::size_t k = 0; k < layers_u.size(); ++k) {
        layers_u[k].AddRow(y, su * weights[k] * frame.px_per_unit_x, du.data(), lattice);
        layers_v[k].AddRow(y, sv * weights[k] * frame.px_per_unit_y, dv.data(), lattice);
      }
      float* row = out.data() + std::size_t(y) * frame.w;
      for (int x = 0; x < frame.w; ++x) {
        row[x] = Sample(field.values.data(), frame.w, frame.h, static_cast<float>(x) + du[x],
                        static_cast<float>(y) + dv[x]);
      }
    }
  });
  field.values.swap(out);
}

// supertur A F: a stronger, finer turbulence: fractal noise of six octaves from
// c = 2 + F / 4 cells, persistence 0.55, moves the picture by up to about A frame units
// in each direction, with the second axis's noise taken at the first's moved position
// (a warp of the warp) for folded, marbled streaks.
void SuperTur(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  const int cells = 2 + step.numbers[1] / 4;
  const float amount = static_cast<float>(step.numbers[0]);
  if (amount == 0.f) return;
  const int octaves = UsefulOctaves(frame, cells, 6);
  const Fractal fu(frame, cells, octaves, 0.55f, seed);
  const Fractal fv(frame, cells, octaves, 0.55f, seed ^ 0x5bd1e995u);
  std::vector<float> out(field.values.size());
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> lattice, du(frame.w), dv(frame.w);
    for (int y = begin; y < end; ++y) {
      std::fill(du.begin(), du.end(), 0.f);
      std::fill(dv.begin(), dv.end(), 0.f);
      fu.AddRow(y, amount * frame.px_per_unit_x, du.data(), lattice);
      fv.AddRow(y, amount * frame.px_per_unit_y, dv.data(), lattice);
      float* row = out.data() + std::size_t(y) * frame.w;
      for (int x = 0; x < frame.w; ++x) {
        row[x] = Sample(field.values.data(), frame.w, frame.h, static_cast<float>(x) + du[x],
                        static_cast<float>(y) + dv[x]);
      }
    }
  });
  field.values.swap(out);
}

// emboss DX DY L: relief shading. g = the field's slope per frame unit (central
// differences); with light from direction d = (DX, DY) / |(DX, DY)|
//   h = m * h + 2 * (g . d)
// and with DX = DY = 0 (light from straight above, slopes in shadow)
//   h = m * h - 2 * |g|,
// with m = L / 255 the level of the flat parts.
void Emboss(Field& field, const Step& step, int threads) {
  const Frame frame(field);
  const float dx = static_cast<float>(step.numbers[0]);
  const float dy = static_cast<float>(step.numbers[1]);
  const float length = std::sqrt(dx * dx + dy * dy);
  const float m = static_cast<float>(step.numbers[2]) / 255.f;
  const float gx_scale = 0.5f * frame.px_per_unit_x;
  const float gy_scale = 0.5f * frame.px_per_unit_y;
  const float lx = length > 0.f ? dx / length : 0.f;
  const float ly = length > 0.f ? dy / length : 0.f;
  std::vector<float> out(field.values.size());
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float* up = field.Row(Wrap(y - 1, frame.h));
      const float* row = field.Row(y);
      const float* down = field.Row(Wrap(y + 1, frame.h));
      float* o = out.data() + std::size_t(y) * frame.w;
      for (int x = 0; x < frame.w; ++x) {
        const int left = x == 0 ? frame.w - 1 : x - 1;
        const int right = x + 1 == frame.w ? 0 : x + 1;
        const float gx = (row[right] - row[left]) * gx_scale;
        const float gy = (down[x] - up[x]) * gy_scale;
        const float relief =
            length > 0.f ? 2.f * (gx * lx + gy * ly) : -2.f * std::sqrt(gx * gx + gy * gy);
        o[x] = Clamp01(m * row[x] + relief);
      }
    }
  });
  field.values.swap(out);
}

// scratch, scratch2: fine scratches drawn with our generator.
//   scratch:  90 straight strokes in any direction, 8..48 frame units long, 0.8 wide,
//             h -= depth (0.12..0.35), tapering at both ends
//   scratch2: 260 strokes along one random direction (+- 6 degrees), 20..120 long,
//             0.6 wide, h += depth (0.06..0.2): a brushed look
// Strokes wrap around the edges. Where strokes cross, the deeper one counts.
void Scratch(Field& field, std::uint32_t seed, bool brushed) {
  const Frame frame(field);
  Random random(seed);
  std::vector<float> mark(field.values.size(), 0.f);
  const int count = brushed ? 260 : 90;
  const float main_angle = random.Uniform(0.f, 1.f);
  const float* sines = Sines().values.data();
  for (int s = 0; s < count; ++s) {
    const float u0 = random.Uniform(0.f, 256.f), v0 = random.Uniform(0.f, 256.f);
    const float angle =
        brushed ? main_angle + random.Uniform(-6.f, 6.f) / 360.f : random.Uniform(0.f, 1.f);
    const float length = brushed ? random.Uniform(20.f, 120.f) : random.Uniform(8.f, 48.f);
    const float depth = brushed ? random.Uniform(0.06f, 0.2f) : random.Uniform(0.12f, 0.35f);
    const float half_width = std::max(0.5f, (brushed ? 0.3f : 0.4f) * frame.px_per_unit_x);
    // In pixels.
    const float x0 = u0 * frame.px_per_unit_x, y0 = v0 * frame.px_per_unit_y;
    const float ex = CosTurns(sines, angle) * length * frame.px_per_unit_x;
    const float ey = SinTurns(sines, angle) * length * frame.px_per_unit_y;
    const bool along_x = std::fabs(ex) >= std::fabs(ey);
    const float major = along_x ? ex : ey;
    const float slope = (along_x ? ey : ex) / (major == 0.f ? 1.f : major);
    const float across = 1.f / std::sqrt(1.f + slope * slope);  // minor step -> distance
    const int steps = static_cast<int>(std::fabs(major)) + 1;
    const float direction = major < 0.f ? -1.f : 1.f;
    const int reach = static_cast<int>(half_width / across) + 2;
    for (int a = 0; a <= steps; ++a) {
      const float along = static_cast<float>(a) / static_cast<float>(steps);
      const float taper = std::min(1.f, std::min(along, 1.f - along) * 5.f);
      const float pa = (along_x ? x0 : y0) + direction * static_cast<float>(a);
      const float pm = (along_x ? y0 : x0) + slope * direction * static_cast<float>(a);
      const int ia = FloorInt(pa);
      const int im = FloorInt(pm);
      for (int d = -reach; d <= reach; ++d) {
        const float distance = std::fabs(static_cast<float>(im + d) + 0.5f - pm) * across;
        const float cover = std::min(1.f, half_width + 0.5f - distance);
        if (cover <= 0.f) continue;
        const int px = Wrap(along_x ? ia : im + d, frame.w);
        const int py = Wrap(along_x ? im + d : ia, frame.h);
        float& cell = mark[std::size_t(py) * frame.w + px];
        cell = std::max(cell, cover * taper * depth);
      }
    }
  }
  const float sign = brushed ? 1.f : -1.f;
  for (std::size_t i = 0; i < mark.size(); ++i) {
    field.values[i] = Clamp01(field.values[i] + sign * mark[i]);
  }
}

}  // namespace

int DefaultThreads(int width, int height) {
  if (static_cast<long long>(width) * height < 512LL * 512LL) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 2 ? 2 : 1;
}

void ApplyStep(Field& field, const Step& step, std::uint64_t seed, std::size_t index, int threads) {
  const auto step_seed = static_cast<std::uint32_t>(StepSeed(seed, index));
  switch (step.operation) {
    case Operation::kBaseTex:
      BaseTex(field, step, step_seed, threads);
      break;
    case Operation::kWeird:
      Weird(field, step, step_seed, threads);
      break;
    case Operation::kSmooth:
      // smooth N: a blur of radius N frame units; N = 0 is the lightest, a half unit.
      Blur(field, step.numbers[0] == 0 ? 0.5f : static_cast<float>(step.numbers[0]), threads);
      break;
    case Operation::kNoise:
      Noise(field, step, step_seed, threads);
      break;
    case Operation::kIntpol:
      Intpol(field, step, threads);
      break;
    case Operation::kRasterize:
      Rasterize(field, step, step_seed, threads);
      break;
    case Operation::kWhirl:
      Whirl(field, step, threads);
      break;
    case Operation::kRipple:
      Ripple(field, step, threads);
      break;
    case Operation::kInvert:
      // invert: h = 1 - h.
      for (float& value : field.values) value = 1.f - value;
      break;
    case Operation::kTurbulence:
      Turbulence(field, step, step_seed, threads);
      break;
    case Operation::kSuperTur:
      SuperTur(field, step, step_seed, threads);
      break;
    case Operation::kEmboss:
      Emboss(field, step, threads);
      break;
    case Operation::kScratch:
      Scratch(field, step_seed, false);
      break;
    case Operation::kScratch2:
      Scratch(field, step_seed, true);
      break;
  }
}

// The levels: the values between the 0.5th and the 99.5th percentile are stretched over
// 0..1 (at most four times), so every recipe uses the whole gradient. The gradient runs
// from a dark shade (0.15 * c) at 0 through the colour c at 0.5 to a light tint
// (c + 0.8 * (255 - c)) at 1, along a smooth curve.
Image Colorize(const Field& field, const std::array<int, 3>& color, int threads) {
  constexpr int kBins = 1024;
  std::vector<std::uint32_t> histogram(kBins, 0);
  for (float value : field.values) {
    ++histogram[std::min(kBins - 1, static_cast<int>(Clamp01(value) * kBins))];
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
  const float scale = 1.f / (high - low);

  // The gradient as a table of 1024 steps.
  constexpr int kSteps = 1024;
  std::vector<std::array<std::uint8_t, 3>> gradient(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) {
    const float t = static_cast<float>(i) / kSteps;
    for (int c = 0; c < 3; ++c) {
      const float base = static_cast<float>(color[c]);
      const float dark = 0.15f * base;
      const float light = base + 0.8f * (255.f - base);
      // A quadratic curve through dark, base and light at t = 0, 0.5, 1.
      const float value = dark * (1.f - t) * (1.f - 2.f * t) + base * 4.f * t * (1.f - t) +
                          light * t * (2.f * t - 1.f);
      gradient[i][c] = static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.f, 255.f));
    }
  }
  Image image;
  image.width = field.width;
  image.height = field.height;
  image.rgb.resize(field.values.size() * 3);
  ForBands(field.height, threads, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float* row = field.Row(y);
      std::uint8_t* out = image.rgb.data() + std::size_t(y) * field.width * 3;
      for (int x = 0; x < field.width; ++x) {
        const float t = Clamp01((row[x] - low) * scale);
        const auto& rgb = gradient[static_cast<int>(t * kSteps + 0.5f)];
        out[3 * x] = rgb[0];
        out[3 * x + 1] = rgb[1];
        out[3 * x + 2] = rgb[2];
      }
    }
  });
  return image;
}

Image Render(const Recipe& recipe, int width, int height, int threads) {
  Field field(width, height, 0.5f);
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    ApplyStep(field, recipe.steps[i], recipe.seed, i, threads);
  }
  return Colorize(field, recipe.color, threads);
}

}  // namespace qvr
