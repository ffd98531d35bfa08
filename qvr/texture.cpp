#include "qvr/texture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qvr {
namespace {

// The loops that carry most of the work come in two builds, chosen when the program
// starts: one for processors with 256-bit vectors and one for any other. Both do the same
// operations on every value in the same order, so they give the same bits (the tests
// compare them with a program built without the wide build, qvr_narrow).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QVR_ONE_BUILD)
#define QVR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QVR_WIDE_VECTORS
#endif

// ---------------------------------------------------------------------------------------
// Arithmetic that gives the same bits on every machine: no library transcendental
// functions (their last bit may differ between builds and processors), only the four
// basic operations, square roots and our own tables.

constexpr double kPi = 3.14159265358979323846;

// sin and cos of x by reduction to a quarter turn and Taylor series to x^13 (error below
// 1e-11), far more than the float tables built from them need.
void SinCos(double x, double& s, double& c) {
  const double quarter = kPi / 2;
  double n = x / quarter;
  n = n < 0 ? -static_cast<double>(static_cast<long long>(0.5 - n))
            : static_cast<double>(static_cast<long long>(n + 0.5));
  const double r = x - n * quarter;
  const double r2 = r * r;
  double sr = 0, cr = 0, term_s = r, term_c = 1;
  for (int k = 1; k <= 13; k += 2) {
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

// sin(2 pi t) for t in turns with no table, so that loops over it become vector code: t less
// its nearest whole number of turns (rounded by adding and taking away 1.5 * 2^23, exact for
// |t| < 2^22) is folded into f in [-1/4, 1/4] turn, and an odd polynomial of degree 9 in f,
// fitted for the smallest largest error (1.2e-8 before float rounding, 2e-7 after), gives
// sin(2 pi f); it is exactly 0 and 1 at 0 and 1/4 turn.
inline float SinTurnsPoly(float t) {
  constexpr float kRound = 12582912.f;    // 1.5 * 2^23: where a float's last bit is 1
  float f = t - ((t + kRound) - kRound);  // in [-0.5, 0.5]
  f = f > 0.25f ? 0.5f - f : f;
  f = f < -0.25f ? -0.5f - f : f;
  const float s = f * f;
  return f * (6.28318548f +
              s * (-41.3416901f + s * (81.6032639f + s * (-76.5982056f + s * 39.8732300f))));
}

inline int Wrap(int i, int n) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(n)) return i;
  i %= n;
  return i < 0 ? i + n : i;
}

// v < 0 ? 0 : (v > 1 ? 1 : v), written as a max and a min (the same value for every v,
// NaN and -0 included) so that vector code clamps in two instructions.
inline float Clamp01(float v) { return std::min(std::max(v, 0.f), 1.f); }

// The quintic fade 6t^5 - 15t^4 + 10t^3: flat at both ends, so noise built on it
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
  return Mix32(seed ^ (a * 0x9e3779b1U + b * 0x85ebca77U));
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

// How many bands ForBands makes of `count` rows for `threads` threads.
int BandCount(int count, int threads) { return std::max(1, std::min(threads, count / 16)); }

// A small pool of helper threads that live as long as the program, so that an operation
// hands its bands to threads that are already there instead of starting new ones. One
// caller at a time uses it; another (or a band that splits its own work) runs its bands
// on its own thread, which gives the same values.
class BandPool {
 public:
  static BandPool& Get() {
    static BandPool pool;
    return pool;
  }
  ~BandPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  // task(t) for each t in [0, count), task(0) on the calling thread; returns when all ran.
  template <typename Task>
  void Run(int count, const Task& task) {
    if (count <= 1 || busy_.exchange(true, std::memory_order_acquire)) {
      for (int t = 0; t < count; ++t) task(t);
      return;
    }
    const std::function<void(int)> job = [&task](int t) { task(t); };
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (static_cast<int>(helpers_.size()) < count - 1) {
        const int index = static_cast<int>(helpers_.size()) + 1;
        helpers_.emplace_back([this, index] { Serve(index); });
      }
      job_ = &job;
      count_ = count;
      pending_ = count - 1;
      ++generation_;
    }
    start_.notify_all();
    task(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
    busy_.store(false, std::memory_order_release);
  }

 private:
  BandPool() = default;
  void Serve(int index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (index >= count_) continue;
      const std::function<void(int)>* job = job_;
      lock.unlock();
      (*job)(index);
      lock.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> helpers_;
  const std::function<void(int)>* job_ = nullptr;
  int count_ = 0;
  int pending_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

// work(band, begin, end) for each band, band 0 on the calling thread.
template <typename Work>
void ForBandsIndexed(int count, int threads, const Work& work) {
  const int bands = BandCount(count, threads);
  const auto bound = [&](int t) {
    return static_cast<int>(static_cast<long long>(count) * t / bands);
  };
  if (bands == 1) {
    work(0, 0, count);
    return;
  }
  BandPool::Get().Run(bands, [&](int t) { work(t, bound(t), bound(t + 1)); });
}

template <typename Work>
void ForBands(int count, int threads, const Work& work) {
  ForBandsIndexed(count, threads, [&work](int, int begin, int end) { work(begin, end); });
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
// Blur: a box of radius r pixels, k = floor(r) whole taps each side and the outermost taps
// weighted by the fraction f = r - k,
//   box(h)[i] = (sum_{|j| <= k} h[i + j] + f (h[i - k - 1] + h[i + k + 1])) / (2k + 1 + 2f),
// indices wrapping around, applied twice down the columns, then twice along the rows, which
// is close to a Gaussian. Running sums make the cost independent of the radius. The field is
// swept once from top to bottom, sixteen rows at a time, and written back in place: the
// first column pass keeps its last 2k + 3 rows in a ring, the second runs on that ring, its
// sixteen rows go straight into a small interleaved buffer, get their two row passes there
// while in the cache, and go back into the field, whose rows the sweep no longer needs. A
// running sum's rounding depends on where it starts, so the rows are cut into chunks whose
// bounds depend only on the height and the radius; each chunk starts its sums afresh, and
// threads take whole chunks, so the thread count never changes the result. The rows near a
// chunk's bounds that a neighbouring chunk overwrites are copied before the sweep.

// The taps of a box of radius r: k, f and the normalisation 1 / (2k + 1 + 2f).
struct BoxTaps {
  int k;
  float f, norm;
  explicit BoxTaps(float radius)
      : k(static_cast<int>(radius)),
        f(radius - static_cast<float>(k)),
        norm(1.f / (2.f * static_cast<float>(k) + 1.f + 2.f * f)) {}
};

// The widest box that is taken as asked; a wider one is narrowed to it.
constexpr float kMaxBlurRadius = static_cast<float>(kMaxSize);

QVR_WIDE_VECTORS void SumRowInto(float* __restrict sum, const float* __restrict row, int n) {
  for (int x = 0; x < n; ++x) sum[x] += row[x];
}

// One output row of a box pass down the columns, and the running sums moved on a row.
QVR_WIDE_VECTORS void ColumnStep(const float* __restrict before, const float* __restrict after,
                                 const float* __restrict leaving, float* __restrict sum,
                                 float* __restrict out, int n, float f, float norm) {
  for (int x = 0; x < n; ++x) {
    out[x] = (sum[x] + f * (before[x] + after[x])) * norm;
    sum[x] += after[x] - leaving[x];
  }
}

// Rows are handled sixteen at a time, as two vectors of eight lanes. In an interleaved
// buffer, value i of row r of the group is at i * 16 + r, so that the running sums along
// the sixteen rows move on together.
constexpr int kLanes = 8;
constexpr int kRowGroup = 2 * kLanes;
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));
// The same vector at any float's address, for loads and stores.
typedef float LanesAt
    __attribute__((vector_size(kLanes * sizeof(float)), aligned(alignof(float)), may_alias));
#define QVR_LANES(p) (*reinterpret_cast<const LanesAt*>(p))
#define QVR_LANES_OUT(p) (*reinterpret_cast<LanesAt*>(p))

// Whether the wide build runs, where a shuffle of eight lanes is one instruction; the other
// build shuffles four lanes at a time. Shuffles only move values, so both give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QVR_ONE_BUILD)
const bool kWideShuffles = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool kWideShuffles = false;
#endif
typedef float Quad __attribute__((vector_size(4 * sizeof(float))));
typedef float QuadAt
    __attribute__((vector_size(4 * sizeof(float)), aligned(alignof(float)), may_alias));
#define QVR_QUAD(p) (*reinterpret_cast<const QuadAt*>(p))
#define QVR_QUAD_OUT(p) (*reinterpret_cast<QuadAt*>(p))

// The 8 x 8 block v[r][c] turned into v[c][r] by shuffles of whole vectors, for the wide
// build: pairs of rows interleaved, then pairs of pairs, then the halves swapped.
__attribute__((always_inline)) inline void TransposeLanes(Lanes* v) {
  Lanes t[kLanes], u[kLanes];
  for (int i = 0; i < kLanes; i += 2) {
    t[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < kLanes; i += 4) {
    u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int i = 0; i < kLanes / 2; ++i) {
    v[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The 8 x 8 block whose row r starts at in(r) written turned, its column c from out(c):
// with whole vectors in the wide build, else each 4 x 4 quarter turned by shuffles of four
// lanes and put in its turned place.
template <bool kWide, typename In, typename Out>
__attribute__((always_inline)) inline void TransposeBlock(const In& in, const Out& out) {
  if (kWide) {
    Lanes v[kLanes];
    for (int r = 0; r < kLanes; ++r) v[r] = QVR_LANES(in(r));
    TransposeLanes(v);
    for (int c = 0; c < kLanes; ++c) QVR_LANES_OUT(out(c)) = v[c];
    return;
  }
  for (int rows = 0; rows < kLanes; rows += 4) {
    for (int columns = 0; columns < kLanes; columns += 4) {
      const Quad q0 = QVR_QUAD(in(rows) + columns), q1 = QVR_QUAD(in(rows + 1) + columns);
      const Quad q2 = QVR_QUAD(in(rows + 2) + columns), q3 = QVR_QUAD(in(rows + 3) + columns);
      const Quad t0 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5);
      const Quad t1 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
      const Quad t2 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
      const Quad t3 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
      QVR_QUAD_OUT(out(columns) + rows) = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
      QVR_QUAD_OUT(out(columns + 1) + rows) = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
      QVR_QUAD_OUT(out(columns + 2) + rows) = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
      QVR_QUAD_OUT(out(columns + 3) + rows) = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    }
  }
}

// Asks for the memory 1 KiB past p ahead of its use down a row: the column sweep reads many
// rows side by side, more than the processor follows by itself. A hint: it reads nothing and
// never faults, also past the end of a buffer.
inline void PrefetchAhead(const float* p) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 1024));
}

// The rows that a group of output rows y0 .. y0 + count - 1 of the two column passes reads.
// For group row r (output row y = y0 + r): the first pass's row y - k in the ring
// (`leaving2`), its slot that the first pass's next row y + k + 2 takes (`replaced`, the
// slot of row y - k - 1, which no later output row needs), and the field's rows y + 2k + 3
// and y + 2 (`after`, `leaving`) from which that next row is made. The rows before the
// group's first row: the first pass's rows y0 - k - 1 and y0 + k + 1 and the field's row
// y0 + 1; later rows take these from the row before them.
struct ColumnGroupRows {
  const float* leaving2[kRowGroup];
  float* replaced[kRowGroup];
  const float* after[kRowGroup];
  const float* leaving[kRowGroup];
  const float* oldest;
  const float* newest;
  const float* before;
};

// The group's rows of the second column pass, into lanes 0 .. count - 1 of the interleaved
// buffer `out` (w values; later lanes repeat the last row), with the first pass moved on by
// count rows. For each output row y:
//   out = (sum2 + f (t1[y - k - 1] + t1[y + k + 1])) norm,  sum2 += t1[y + k + 1] - t1[y - k]
//   t1[y + k + 2] = (sum1 + f (h[y + 1] + h[y + 2k + 3])) norm,  sum1 += h[y + 2k + 3] - h[y + 2]
// Eight columns at a time, their sums kept in registers over the group's rows.
// A box of whole radius (f = 0) has no fractional taps: s + 0 (a + b) is s, so leaving them
// out (kFraction false) gives the same bits with less work.
#define QVR_WITH_ENDS(s, a, b) (kFraction ? (s) + f * ((a) + (b)) : (s))

template <bool kFraction, bool kWide>
__attribute__((always_inline)) inline int ColumnBlocks(const ColumnGroupRows& rows, int count,
                                                       int w, float* __restrict sum1,
                                                       float* __restrict sum2, float f, float norm,
                                                       float* __restrict out) {
  constexpr int kBlock = 2;  // vectors of columns at a time: a whole cache line of each row
  int x = 0;
  for (; x + kBlock * kLanes <= w; x += kBlock * kLanes) {
    Lanes s1[kBlock], s2[kBlock], oldest[kBlock], newest[kBlock], before[kBlock];
    for (int l = 0; l < kBlock; ++l) {
      const int at = x + l * kLanes;
      s1[l] = QVR_LANES(sum1 + at);
      s2[l] = QVR_LANES(sum2 + at);
      oldest[l] = QVR_LANES(rows.oldest + at);
      newest[l] = QVR_LANES(rows.newest + at);
      before[l] = QVR_LANES(rows.before + at);
    }
    Lanes column[kBlock][kRowGroup];
    for (int r = 0; r < count; ++r) {
      for (int l = 0; l < kBlock; ++l) {
        const int at = x + l * kLanes;
        if (l == 0) {
          PrefetchAhead(rows.leaving2[r] + at);
          PrefetchAhead(rows.after[r] + at);
          PrefetchAhead(rows.leaving[r] + at);
        }
        const Lanes leaving2 = QVR_LANES(rows.leaving2[r] + at);
        column[l][r] = QVR_WITH_ENDS(s2[l], oldest[l], newest[l]) * norm;
        s2[l] += newest[l] - leaving2;
        const Lanes after = QVR_LANES(rows.after[r] + at);
        const Lanes leaving = QVR_LANES(rows.leaving[r] + at);
        const Lanes next = QVR_WITH_ENDS(s1[l], before[l], after) * norm;
        s1[l] += after - leaving;
        QVR_LANES_OUT(rows.replaced[r] + at) = next;
        oldest[l] = leaving2;
        newest[l] = next;
        before[l] = leaving;
      }
    }
    for (int l = 0; l < kBlock; ++l) {
      const int at = x + l * kLanes;
      QVR_LANES_OUT(sum1 + at) = s1[l];
      QVR_LANES_OUT(sum2 + at) = s2[l];
      for (int r = count; r < kRowGroup; ++r) column[l][r] = column[l][count - 1];
      for (int half = 0; half < 2; ++half) {
        Lanes* block = column[l] + half * kLanes;
        const auto to = [&](int c) { return out + (at + c) * kRowGroup + half * kLanes; };
        if (kWide) {
          TransposeLanes(block);
          for (int c = 0; c < kLanes; ++c) QVR_LANES_OUT(to(c)) = block[c];
        } else {
          TransposeBlock<false>([&](int r) { return reinterpret_cast<const float*>(block + r); },
                                to);
        }
      }
    }
  }
  return x;
}

QVR_WIDE_VECTORS void ColumnGroup(const ColumnGroupRows& rows, int count, int w,
                                  float* __restrict sum1, float* __restrict sum2, float f,
                                  float norm, float* __restrict out) {
  int x;
  if (kWideShuffles) {
    x = f == 0.f ? ColumnBlocks<false, true>(rows, count, w, sum1, sum2, f, norm, out)
                 : ColumnBlocks<true, true>(rows, count, w, sum1, sum2, f, norm, out);
  } else {
    x = f == 0.f ? ColumnBlocks<false, false>(rows, count, w, sum1, sum2, f, norm, out)
                 : ColumnBlocks<true, false>(rows, count, w, sum1, sum2, f, norm, out);
  }
  // The last columns one by one, by the same steps.
  for (; x < w; ++x) {
    float s1 = sum1[x], s2 = sum2[x];
    float oldest = rows.oldest[x], newest = rows.newest[x], before = rows.before[x];
    float* o = out + x * kRowGroup;
    for (int r = 0; r < count; ++r) {
      const float leaving2 = rows.leaving2[r][x];
      o[r] = (s2 + f * (oldest + newest)) * norm;
      s2 += newest - leaving2;
      const float after = rows.after[r][x], leaving = rows.leaving[r][x];
      const float next = (s1 + f * (before + after)) * norm;
      s1 += after - leaving;
      rows.replaced[r][x] = next;
      oldest = leaving2;
      newest = next;
      before = leaving;
    }
    sum1[x] = s1;
    sum2[x] = s2;
    for (int r = count; r < kRowGroup; ++r) o[r] = o[count - 1];
  }
}

// The steps of BoxRowsTwice after its start, from the sums and values it holds.
template <bool kFraction>
__attribute__((always_inline)) inline void BoxRowSteps(
    float* __restrict row, float* __restrict ring, int w, int k, float f, float norm,
    const float* const* ahead, Lanes* s1, Lanes* s2, Lanes* oldest, Lanes* newest, Lanes* before) {
  const int slots = 2 * k + 3;
  const auto a = [&](int p, int l) {
    return row + std::size_t(p + 2 * k + 2) * kRowGroup + l * kLanes;
  };
  const auto b = [&](int slot, int l) { return ring + std::size_t(slot) * kRowGroup + l * kLanes; };
  int replaced = 0;  // the slot of B[j - k - 1]
  for (int j = 0; j < w; ++j) {
    const int leaving_slot = replaced + 1 == slots ? 0 : replaced + 1;
    for (int l = 0; l < 2; ++l) {
      const Lanes leaving2 = QVR_LANES(b(leaving_slot, l));
      const Lanes out = QVR_WITH_ENDS(s2[l], oldest[l], newest[l]) * norm;
      s2[l] += newest[l] - leaving2;
      const Lanes after = QVR_LANES(a(j + 2 * k + 3, l)), leaving = QVR_LANES(a(j + 2, l));
      const Lanes next = QVR_WITH_ENDS(s1[l], before[l], after) * norm;
      s1[l] += after - leaving;
      QVR_LANES_OUT(b(replaced, l)) = next;
      QVR_LANES_OUT(a(j, l)) = out;
      oldest[l] = leaving2;
      newest[l] = next;
      before[l] = leaving;
    }
    replaced = leaving_slot;
    // One cache line of `ahead` a step, the sixteen rows side by side.
    __builtin_prefetch(ahead[j % kRowGroup] + j / kRowGroup * 16, 0, 2);
  }
}

// Both box passes along the rows of an interleaved buffer in one sweep, the second a few
// steps behind the first, as down the columns: `row` holds w values with the row wrapped
// around by 2k + 2 at both ends, and receives the result in its middle; `ring` holds the
// first pass's last 2k + 3 values. With A the row and B the first pass, for each j:
//   out[j] = (sum2 + f (B[j - k - 1] + B[j + k + 1])) norm,  sum2 += B[j + k + 1] - B[j - k]
//   B[j + k + 2] = (sum1 + f (A[j + 1] + A[j + 2k + 3])) norm,  sum1 += A[j + 2k + 3] - A[j + 2]
// The first pass starts at B[-k - 1], from the wrapped ends, so that no value of it has to
// wait for the end of the row. out[j] replaces A[j], which the first pass no longer needs.
// `ahead`: sixteen rows of w values that are fetched into the cache meanwhile.
QVR_WIDE_VECTORS void BoxRowsTwice(float* __restrict row, float* __restrict ring, int w, int k,
                                   float f, float norm, const float* const* ahead) {
  const int slots = 2 * k + 3;
  const auto a = [&](int p, int l) {
    return row + std::size_t(p + 2 * k + 2) * kRowGroup + l * kLanes;
  };
  const auto b = [&](int slot, int l) { return ring + std::size_t(slot) * kRowGroup + l * kLanes; };
  Lanes s1[2] = {}, s2[2] = {};
  for (int l = 0; l < 2; ++l) {
    // B[-k - 1 .. k + 1] into slots 0 .. 2k + 2, and the sums that follow.
    for (int p = -2 * k - 1; p <= -1; ++p) s1[l] += QVR_LANES(a(p, l));
    for (int q = -k - 1; q <= k + 1; ++q) {
      const Lanes after = QVR_LANES(a(q + k + 1, l));
      QVR_LANES_OUT(b(q + k + 1, l)) = (s1[l] + f * (QVR_LANES(a(q - k - 1, l)) + after)) * norm;
      s1[l] += after - QVR_LANES(a(q - k, l));
    }
    for (int slot = 1; slot <= 2 * k + 1; ++slot) s2[l] += QVR_LANES(b(slot, l));
  }
  Lanes oldest[2], newest[2], before[2];
  for (int l = 0; l < 2; ++l) {
    oldest[l] = QVR_LANES(b(0, l));
    newest[l] = QVR_LANES(b(slots - 1, l));
    before[l] = QVR_LANES(a(1, l));
  }
  if (f == 0.f) {
    BoxRowSteps<false>(row, ring, w, k, f, norm, ahead, s1, s2, oldest, newest, before);
  } else {
    BoxRowSteps<true>(row, ring, w, k, f, norm, ahead, s1, s2, oldest, newest, before);
  }
}

// Sixteen rows of w values into an interleaved buffer (value i of row r at i * 16 + r), and
// rows [0, count) of one back, in blocks of 8 x 8 so that whole vectors are read and written.
template <bool kWide>
__attribute__((always_inline)) inline void InterleaveRows(const float* const* rows, int w,
                                                          float* __restrict out) {
  int i = 0;
  for (; i + kLanes <= w; i += kLanes) {
    for (int l = 0; l < 2; ++l) {
      TransposeBlock<kWide>([&](int r) { return rows[l * kLanes + r] + i; },
                            [&](int c) { return out + (i + c) * kRowGroup + l * kLanes; });
    }
  }
  for (; i < w; ++i) {
    for (int r = 0; r < kRowGroup; ++r) out[i * kRowGroup + r] = rows[r][i];
  }
}

template <bool kWide>
__attribute__((always_inline)) inline void DeinterleaveRows(const float* __restrict in, int w,
                                                            int count, float* const* out) {
  int i = 0;
  for (; i + kLanes <= w; i += kLanes) {
    for (int l = 0; l * kLanes < count; ++l) {
      const auto from = [&](int c) { return in + (i + c) * kRowGroup + l * kLanes; };
      if (count == kRowGroup) {
        TransposeBlock<kWide>(from, [&](int r) { return out[l * kLanes + r] + i; });
      } else {
        float scrap[kLanes];  // rows past the last go here
        TransposeBlock<kWide>(
            from, [&](int r) { return l * kLanes + r < count ? out[l * kLanes + r] + i : scrap; });
      }
    }
  }
  for (; i < w; ++i) {
    for (int r = 0; r < count; ++r) out[r][i] = in[i * kRowGroup + r];
  }
}

QVR_WIDE_VECTORS void Interleave(const float* const* rows, int w, float* __restrict out) {
  if (kWideShuffles) {
    InterleaveRows<true>(rows, w, out);
  } else {
    InterleaveRows<false>(rows, w, out);
  }
}

QVR_WIDE_VECTORS void Deinterleave(const float* __restrict in, int w, int count,
                                   float* const* out) {
  if (kWideShuffles) {
    DeinterleaveRows<true>(in, w, count, out);
  } else {
    DeinterleaveRows<false>(in, w, count, out);
  }
}

// The `pad` values at both ends of an interleaved buffer of w + 2 pad, from its middle: the
// row wrapped around.
void WrapEnds(float* buffer, int w, int pad) {
  for (int i = 0; i < pad; ++i) {
    std::copy_n(buffer + std::size_t(Wrap(i - pad, w) + pad) * kRowGroup, kRowGroup,
                buffer + std::size_t(i) * kRowGroup);
    std::copy_n(buffer + std::size_t(Wrap(w + i, w) + pad) * kRowGroup, kRowGroup,
                buffer + std::size_t(w + pad + i) * kRowGroup);
  }
}

// Chunks of rows: two when the picture is tall enough for each to have at least 256 rows and
// 16 (k + 1), so that the 4k + 4 rows a chunk reads beyond its own add little, else one.
// Rendering uses at most two threads (DefaultThreads), so more chunks would only cost.
int BlurChunks(int h, int k) {
  const long long least = std::max(256LL, 16LL * (k + 1));
  return 2 * least <= h ? 2 : 1;
}

// The work space of one thread: the two column sums, the ring of 2k + 3 rows and two
// interleaved buffers, each starting on a cache line (rows of Stride(w) values).
std::size_t Stride(int w) { return (std::size_t(w) + 15) / 16 * 16; }
std::size_t BlurShare(int w, const BoxTaps& down, const BoxTaps& across) {
  return std::size_t(2 * down.k + 5) * Stride(w) +
         std::size_t(w + 4 * across.k + 4 + 2 * across.k + 3) * kRowGroup;
}

// Rows [begin, end) of the blur of the w x h field, in place; `columns` and `rows` say which
// passes are made. The field's rows within 2k + 2 of the chunk's bounds are read from the
// copies `halo_begin` and `halo_end` (4k + 5 rows each, around begin and end), as the
// neighbouring chunks overwrite them.
void BlurChunk(float* field, int w, int begin, int end, bool columns, const BoxTaps& down,
               bool rows, const BoxTaps& across, const float* halo_begin, const float* halo_end,
               float* work) {
  const int k = down.k, slots = 2 * k + 3, pad = 2 * across.k + 2, reach = 2 * k + 2;
  const std::size_t stride = Stride(w);
  const auto in_row = [&](int y) -> const float* {
    if (columns && y <= begin + reach) return halo_begin + std::size_t(y - begin + reach) * stride;
    if (columns && y >= end - reach) return halo_end + std::size_t(y - end + reach) * stride;
    return field + std::size_t(y) * w;
  };
  float* sum1 = work;
  float* sum2 = sum1 + stride;
  float* ring = sum2 + stride;
  float* a = ring + std::size_t(slots) * stride;
  float* row_ring = a + std::size_t(w + 2 * pad) * kRowGroup;
  // The ring holds rows first .. first + 2k + 2 of the first pass to start with, row z in
  // slot (z - first) mod (2k + 3).
  const int first = begin - k - 1;
  const auto slot = [&](int z) { return ring + std::size_t((z - first) % slots) * stride; };
  if (columns) {
    std::fill_n(sum1, w, 0.f);
    for (int j = -k; j <= k; ++j) SumRowInto(sum1, in_row(first + j), w);
    for (int z = first; z < first + slots; ++z) {
      ColumnStep(in_row(z - k - 1), in_row(z + k + 1), in_row(z - k), sum1, slot(z), w, down.f,
                 down.norm);
    }
    std::fill_n(sum2, w, 0.f);
    for (int z = begin - k; z <= begin + k; ++z) SumRowInto(sum2, slot(z), w);
  }
  // Each group's rows are written once the group is done: by then the chunk has read every
  // field row that it needs up to two rows past the group.
  for (int y0 = begin; y0 < end; y0 += kRowGroup) {
    const int count = std::min(kRowGroup, end - y0);
    float* middle = a + std::size_t(pad) * kRowGroup;
    if (columns) {
      ColumnGroupRows group;
      int replaced = (y0 - begin) % slots;  // the slot of row y - k - 1, stepped on with y
      for (int r = 0; r < count; ++r) {
        const int y = y0 + r;
        const int leaving2 = replaced + 1 == slots ? 0 : replaced + 1;
        group.leaving2[r] = ring + std::size_t(leaving2) * stride;
        group.replaced[r] = ring + std::size_t(replaced) * stride;
        group.after[r] = in_row(y + 2 * k + 3);
        group.leaving[r] = in_row(y + 2);
        replaced = leaving2;
      }
      group.oldest = slot(y0 - k - 1);
      group.newest = slot(y0 + k + 1);
      group.before = in_row(y0 + 1);
      ColumnGroup(group, count, w, sum1, sum2, down.f, down.norm, middle);
    } else {
      const float* group[kRowGroup];
      for (int r = 0; r < kRowGroup; ++r) group[r] = in_row(y0 + std::min(r, count - 1));
      Interleave(group, w, middle);
    }
    if (rows) {
      WrapEnds(a, w, pad);
      // The field rows that the next group reads first.
      const int lead = columns ? 2 * k + 3 : 0;
      const float* ahead[kRowGroup];
      for (int r = 0; r < kRowGroup; ++r) {
        ahead[r] = in_row(std::min(y0 + kRowGroup + r, end - 1) + lead);
      }
      BoxRowsTwice(a, row_ring, w, across.k, across.f, across.norm, ahead);
    }
    float* group_out[kRowGroup];
    for (int r = 0; r < count; ++r) group_out[r] = field + std::size_t(y0 + r) * w;
    Deinterleave(middle, w, count, group_out);
  }
}

template <typename Task>
void RunTasks(int tasks, const Task& task) {
  if (tasks == 1) {
    task(0);
  } else {
    BandPool::Get().Run(tasks, task);
  }
}

void BlurPixels(Field& field, float radius_x, float radius_y, int threads) {
  const int w = field.width, h = field.height;
  const bool columns = radius_y > 0.f, rows = radius_x > 0.f;  // false for NaN too
  if (!columns && !rows) return;
  const BoxTaps down(columns ? std::min(radius_y, kMaxBlurRadius) : 0.f);
  const BoxTaps across(rows ? std::min(radius_x, kMaxBlurRadius) : 0.f);
  const int chunks = BlurChunks(h, down.k);
  const int tasks = std::max(1, std::min(threads, chunks));
  const int span = columns ? 4 * down.k + 5 : 0;  // the rows of a halo
  const std::size_t halo = std::size_t(span) * Stride(w), share = BlurShare(w, down, across);
  const std::size_t size = halo * chunks + share * tasks + 16;
  // The spare buffer is the work space: it is usually big enough, and its memory is already
  // in use, so the blur adds none; only tiny pictures need it grown.
  Buffer<float>& spare = field.Spare(0);
  if (spare.size() < size) spare.resize(size);
  float* halos = spare.data();
  halos += (16 - reinterpret_cast<std::uintptr_t>(halos) / sizeof(float) % 16) % 16;
  float* shares = halos + halo * chunks;
  float* values = field.values.data();
  const auto bound = [&](int c) {
    return static_cast<int>(static_cast<long long>(h) * c / chunks);
  };
  // Each chunk's first bound with the 2k + 2 rows either side, copied before any is written.
  const auto halo_at = [&](int c) { return halos + halo * (c % chunks); };
  if (columns) {
    RunTasks(tasks, [&](int t) {
      for (int c = t * chunks / tasks; c < (t + 1) * chunks / tasks; ++c) {
        for (int j = 0; j < span; ++j) {
          std::copy_n(values + std::size_t(Wrap(bound(c) - 2 * down.k - 2 + j, h)) * w, w,
                      halo_at(c) + std::size_t(j) * Stride(w));
        }
      }
    });
  }
  RunTasks(tasks, [&](int t) {
    for (int c = t * chunks / tasks; c < (t + 1) * chunks / tasks; ++c) {
      BlurChunk(values, w, bound(c), bound(c + 1), columns, down, rows, across, halo_at(c),
                halo_at(c + 1), shares + share * t);
    }
  });
}

void Blur(Field& field, float radius_units, int threads) {
  const Frame frame(field);
  BlurPixels(field, radius_units * frame.px_per_unit_x, radius_units * frame.px_per_unit_y,
             threads);
}

}  // namespace

void BoxBlur(Field& field, float radius_x, float radius_y, int threads) {
  BlurPixels(field, radius_x, radius_y, threads);
}

namespace {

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

// noise A: h = clamp(h + (A / 255) * (2 n - 1)), n white noise on the frame's 256 x 256
// lattice (one value per frame unit), blended between lattice points with the quintic fade.
void Noise(Field& field, const Step& step, std::uint32_t seed, int threads) {
  const Frame frame(field);
  const NoiseLayer layer(frame, 256, 256, seed);
  const float amplitude = static_cast<float>(step.numbers[0]) / 255.f;
  ForBands(field.height, threads, [&](int begin, int end) {
    NoiseLayer::Rows rows;
    for (int y = begin; y < end; ++y) {
      const float *above, *below;
      float t;
      layer.RowsAt(y, rows, above, below, t);
      AddBlendedDownClamped(above, below, t, amplitude, field.Row(y), frame.w);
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

// ---------------------------------------------------------------------------------------
// Steps that move the picture. Each is a displacement field that repeats with the frame:
// Move(u, v) adds to the frame position (u, v) the offset d(u, v) from which the step takes
// the value that it puts there, out(p) = in(p + d(p)). Consecutive moving steps are
// composed, p -> p + d_n(p) -> ... through the steps from the last to the first, and the
// field is sampled once at the end position.

class Mover {
 public:
  virtual ~Mover() = default;
  virtual void Move(float& u, float& v) const = 0;
  // Lift(u, v) added to `lift`, then Move(u, v), in one go.
  virtual void MoveAndLift(float& u, float& v, float& lift) const {
    lift += Lift(u, v);
    Move(u, v);
  }
  // MoveAndLift for each of `count` points that the later steps of a chain moved there
  // from the grid row (start_u + k * step_u, v), by at most `margin` in each direction.
  virtual void MoveAndLiftRow(float* us, float* vs, float* lift, int count, float v, float start_u,
                              float step_u, float margin) const {
    (void)v;
    (void)start_u;
    (void)step_u;
    (void)margin;
    for (int k = 0; k < count; ++k) MoveAndLift(us[k], vs[k], lift[k]);
  }
  // How far the step can move a point in each direction, at most (frame units).
  virtual float MaxShift() const = 0;
  // Whether the step adds to the values (Lift), as a ripple does.
  virtual bool Lifts() const { return false; }
  // What the step adds to the value that it moves to (u, v) (a ripple's rise), or 0.
  virtual float Lift(float u, float v) const {
    (void)u;
    (void)v;
    return 0.f;
  }
  // Moves the row of points (start_u + k * step_u, v), k < count, into (us[k], vs[k]), and
  // adds the step's lift at the points to lift[k].
  virtual void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
                       float* lift) const {
    for (int k = 0; k < count; ++k) {
      float u = start_u + static_cast<float>(k) * step_u, w = v;
      MoveAndLift(u, w, lift[k]);
      us[k] = u;
      vs[k] = w;
    }
  }
  // The finest detail of the movement in frame units; the movement is worked out exactly
  // on a grid of half of it and blended in between.
  virtual float Detail() const = 0;
};

// The offset from a centre to a point, wrapped into [-128, 128): the nearest copy of the
// centre on the tiled plane. Copies further away are this plus multiples of 256.
inline float Nearest(float d) {
  return d - 256.f * static_cast<float>(FloorInt(d * (1.f / 256.f) + 0.5f));
}
// The copies of a centre that a disc of this radius can reach from a point, nearest
// first: with d the offset to the nearest copy (|d| <= 128) and s its sign, the copies lie
// at d, d - 256 s, d + 256 s, d - 512 s, d + 512 s; the n-th is at least 128 n away.
int Copies(float radius) { return std::min(5, static_cast<int>((radius - 0.001f) / 128.f) + 1); }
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
QVR_WIDE_VECTORS void FillGridRow(float start, float step, float v, int count, float* __restrict us,
                                  float* __restrict vs) {
  for (int k = 0; k < count; ++k) {
    us[k] = start + static_cast<float>(k) * step;
    vs[k] = v;
  }
}

// du, dv (from index lo on) added to us, vs at lo <= k < hi.
QVR_WIDE_VECTORS void AddMoves(float* __restrict us, float* __restrict vs,
                               const float* __restrict du, const float* __restrict dv, int lo,
                               int hi) {
  for (int k = lo; k < hi; ++k) {
    us[k] += du[k - lo];
    vs[k] += dv[k - lo];
  }
}

// whirl X Y R A: a swirl around (X, Y): a point at distance r < R from (a copy of) the
// centre takes its value from the point turned by
//   theta(r) = A degrees * (1 - r^2 / R^2)^2
// around it (the full angle at the centre, none at the rim, with no crease there). The
// turns of all copies of the centre add up, so the swirl wraps around the edges.
// sin(2 pi t) and cos(2 pi t) - 1 together, from one reduction and fold as in SinTurnsPoly
// (and its sine): where f was folded to g, cos(2 pi f) = -cos(2 pi g), else cos(2 pi g).
// cos(2 pi g) - 1 comes from an even polynomial of degree 10 in g without its constant
// term (fitted for the smallest largest error: 2.4e-10 before float rounding, 1.7e-7 after),
// which keeps cos - 1 precise for small turns; it is exactly 0 at no turn.
inline void SinCosMinusOneTurns(float t, float& sin, float& cos_minus_one) {
  constexpr float kRound = 12582912.f;          // 1.5 * 2^23, as in SinTurnsPoly
  const float f = t - ((t + kRound) - kRound);  // in [-0.5, 0.5]
  const bool high = f > 0.25f, low = f < -0.25f;
  float g = high ? 0.5f - f : f;
  g = low ? -0.5f - f : g;
  const float s = g * g;
  sin = g * (6.28318548f +
             s * (-41.3416901f + s * (81.6032639f + s * (-76.5982056f + s * 39.8732300f))));
  const float m =
      s * (-19.7392082f +
           s * (64.9393539f + s * (-85.4538269f + s * (60.1482048f + s * -25.0067959f))));
  cos_minus_one = high || low ? -2.f - m : m;
}

// The turn of one copy of a whirl's centre, added to (du, dv), for a point at offset
// (near_x, near_y) from the nearest copy: the copy is the copy_x-th and copy_y-th nearest
// (see Copies), t = min(1, r^2 / R^2), and the angle turns * (1 - t)^2 turns.
inline void TurnOfNear(float near_x, float near_y, float inv_r2, float turns, int copy_x,
                       int copy_y, float& du, float& dv) {
  const float dx = near_x + CopyOffset(copy_x, near_x);
  const float dy = near_y + CopyOffset(copy_y, near_y);
  const float t = std::min(1.f, (dx * dx + dy * dy) * inv_r2);
  const float angle = turns * (1.f - t) * (1.f - t);
  float s, c;
  SinCosMinusOneTurns(angle, s, c);
  du += c * dx - s * dy;
  dv += s * dx + c * dy;
}

// The same for the point (u, v).
inline void TurnOfCopy(float u, float v, float cx, float cy, float inv_r2, float turns, int copy_x,
                       int copy_y, float& du, float& dv) {
  TurnOfNear(Nearest(u - cx), Nearest(v - cy), inv_r2, turns, copy_x, copy_y, du, dv);
}

// The offsets of a row of points to the nearest copy of the centre, once for all copies.
QVR_WIDE_VECTORS void NearestRow(const float* __restrict us, const float* __restrict vs, int count,
                                 float cx, float cy, float* __restrict near_x,
                                 float* __restrict near_y) {
  for (int k = 0; k < count; ++k) {
    near_x[k] = Nearest(us[k] - cx);
    near_y[k] = Nearest(vs[k] - cy);
  }
}

QVR_WIDE_VECTORS void TurnRow(const float* __restrict near_x, const float* __restrict near_y,
                              float* __restrict du, float* __restrict dv, int count, float inv_r2,
                              float turns, int copy_x, int copy_y) {
  for (int k = 0; k < count; ++k) {
    TurnOfNear(near_x[k], near_y[k], inv_r2, turns, copy_x, copy_y, du[k], dv[k]);
  }
}

class WhirlMover : public Mover {
 public:
  explicit WhirlMover(const Step& step)
      : cx_(static_cast<float>(step.numbers[0])),
        cy_(static_cast<float>(step.numbers[1])),
        radius_(static_cast<float>(step.numbers[2])),
        turns_(static_cast<float>(step.numbers[3]) / 360.f),
        inv_r2_(1.f / (radius_ * radius_)),
        copies_(Copies(radius_)) {}
  void Move(float& u, float& v) const override {
    float du = 0.f, dv = 0.f;
    for (int j = 0; j < copies_; ++j) {
      for (int i = 0; i < copies_; ++i) {
        TurnOfCopy(u, v, cx_, cy_, inv_r2_, turns_, i, j, du, dv);
      }
    }
    u += du;
    v += dv;
  }
  // The same for a row of points at once, in vector code.
  void MoveAndLiftRow(float* us, float* vs, float* lift, int count, float v, float start_u,
                      float step_u, float margin) const override {
    (void)lift;
    (void)v;
    (void)start_u;
    (void)step_u;
    (void)margin;
    RowScratch work(4 * std::size_t(count));
    float* du = work.data();
    float* dv = du + count;
    std::fill(du, du + 2 * std::size_t(count), 0.f);
    float* near_x = dv + count;
    float* near_y = near_x + count;
    NearestRow(us, vs, count, cx_, cy_, near_x, near_y);
    for (int j = 0; j < copies_; ++j) {
      for (int i = 0; i < copies_; ++i)
        TurnRow(near_x, near_y, du, dv, count, inv_r2_, turns_, i, j);
    }
    AddMoves(us, vs, du, dv, 0, count);
  }
  void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
               float* lift) const override {
    FillGridRow(start_u, step_u, v, count, us, vs);
    MoveAndLiftRow(us, vs, lift, count, v, start_u, step_u, 0.f);
  }
  float Detail() const override { return radius_ / (1.f + 4.f * std::fabs(turns_)); }
  // A turn moves a point at distance r by at most 2 r, from each copy that reaches it.
  float MaxShift() const override { return 2.f * radius_ * static_cast<float>(copies_ * copies_); }

 private:
  float cx_, cy_, radius_, turns_, inv_r2_;
  int copies_;
};

// ripple X Y R L: concentric waves of wavelength L around (X, Y), fading out at radius R:
//   a(r) = (1 - r^2 / R^2)^2 * sin(2 pi r / L),  r < R
// The picture moves along the radius by 0.3 * L * a(r) frame units, then h rises by
// 0.08 * a(r) (clamped to 0..1).

// The ripple at offset (dx, dy) from a copy of its centre, d2 = dx^2 + dy^2: the move per
// unit of offset, push * a / r, and a.
inline void RippleAt(float d2, float push, float inv_l, float inv_r2, float& scale, float& a) {
  const float t = std::min(1.f, d2 * inv_r2);
  const float r = std::sqrt(d2);
  a = (1.f - t) * (1.f - t) * SinTurnsPoly(r * inv_l);
  scale = r > 0.f ? push * a / r : 0.f;
}

// The ripple's profile at offsets (dx(k), dy) from a copy of its centre, dx(k) = dx0 + k step,
// for k0 <= k < k1: the move per unit of offset into scale[k - first], the rise 0.08 a into
// rise[k - first].
QVR_WIDE_VECTORS void RippleProfile(int k0, int k1, float dx0, float step, float dy2, float push,
                                    float inv_l, float inv_r2, float* __restrict scale,
                                    float* __restrict rise, int first) {
  for (int k = k0; k < k1; ++k) {
    const float dx = dx0 + static_cast<float>(k) * step;
    float a;
    RippleAt(dx * dx + dy2, push, inv_l, inv_r2, scale[k - first], a);
    rise[k - first] = 0.08f * a;
  }
}

// The grid points k0 <= k < k1 moved by their mirrors' profile, scale[m - first - k] and
// rise[m - first - k]: us += scale dx(k), vs += scale dy, lift += rise.
QVR_WIDE_VECTORS void RaiseMirrored(float* __restrict us, float* __restrict vs,
                                    float* __restrict lift, int k0, int k1, int m, float dx0,
                                    float step, float dy, const float* __restrict scale,
                                    const float* __restrict rise, int first) {
  for (int k = k0; k < k1; ++k) {
    const float s = scale[m - first - k];
    us[k] += s * (dx0 + static_cast<float>(k) * step);
    vs[k] += s * dy;
    lift[k] += rise[m - first - k];
  }
}

// The grid points k0 <= k < k1, at offsets (dx0 + k step, dy) from a copy of the centre,
// moved and raised by the ripple: us += scale dx, vs += scale dy, rise += 0.08 a.
QVR_WIDE_VECTORS void ShiftAndRaise(float* __restrict us, float* __restrict vs,
                                    float* __restrict rise, int k0, int k1, float dx0, float step,
                                    float dy, float dy2, float push, float inv_l, float inv_r2) {
  for (int k = k0; k < k1; ++k) {
    const float dx = dx0 + static_cast<float>(k) * step;
    float scale, a;
    RippleAt(dx * dx + dy2, push, inv_l, inv_r2, scale, a);
    us[k] += scale * dx;
    vs[k] += scale * dy;
    rise[k] += 0.08f * a;
  }
}

// The same, the profile also kept (at index k - first) for the mirrored points.
QVR_WIDE_VECTORS void ShiftRaiseAndKeep(float* __restrict us, float* __restrict vs,
                                        float* __restrict rise, int k0, int k1, float dx0,
                                        float step, float dy, float dy2, float push, float inv_l,
                                        float inv_r2, float* __restrict keep_scale,
                                        float* __restrict keep_rise, int first) {
  for (int k = k0; k < k1; ++k) {
    const float dx = dx0 + static_cast<float>(k) * step;
    float scale, a;
    RippleAt(dx * dx + dy2, push, inv_l, inv_r2, scale, a);
    us[k] += scale * dx;
    vs[k] += scale * dy;
    rise[k] += 0.08f * a;
    keep_scale[k - first] = scale;
    keep_rise[k - first] = 0.08f * a;
  }
}

// The copy of a ripple's centre at (centre_x, centre_y) for the moved points k0 <= k < k1:
// their moves into du[k - first], dv[k - first] and their rise onto lift[k]. Vector code.
QVR_WIDE_VECTORS void RippleCentreRow(const float* __restrict us, const float* __restrict vs,
                                      float* __restrict du, float* __restrict dv, int first,
                                      float* __restrict lift, int k0, int k1, float centre_x,
                                      float centre_y, float push, float inv_l, float inv_r2) {
  for (int k = k0; k < k1; ++k) {
    const float dx = us[k] - centre_x, dy = vs[k] - centre_y;
    float scale, a;
    RippleAt(dx * dx + dy * dy, push, inv_l, inv_r2, scale, a);
    lift[k] += 0.08f * a;
    du[k - first] += scale * dx;
    dv[k - first] += scale * dy;
  }
}

class RippleMover : public Mover {
 public:
  explicit RippleMover(const Step& step)
      : cx_(static_cast<float>(step.numbers[0])),
        cy_(static_cast<float>(step.numbers[1])),
        radius_(static_cast<float>(step.numbers[2])),
        wavelength_(static_cast<float>(step.numbers[3])),
        r2_(radius_ * radius_),
        inv_r2_(1.f / r2_),
        inv_l_(1.f / wavelength_),
        push_(0.3f * wavelength_),
        copies_(Copies(radius_)) {}
  void Move(float& u, float& v) const override {
    const float near_x = Nearest(u - cx_), near_y = Nearest(v - cy_);
    float du = 0.f, dv = 0.f;
    for (int j = 0; j < copies_; ++j) {
      const float dy = near_y + CopyOffset(j, near_y);
      const float dy2 = dy * dy;
      if (dy2 >= r2_) continue;
      for (int i = 0; i < copies_; ++i) {
        const float dx = near_x + CopyOffset(i, near_x);
        const float d2 = dx * dx + dy2;
        const float t = d2 * inv_r2_;
        if (t >= 1.f || d2 <= 0.f) continue;
        const float r = std::sqrt(d2);
        const float k = push_ * (1.f - t) * (1.f - t) * SinTurnsPoly(r * inv_l_) / r;
        du += k * dx;
        dv += k * dy;
      }
    }
    u += du;
    v += dv;
  }
  void MoveAndLift(float& u, float& v, float& lift) const override {
    const float near_x = Nearest(u - cx_), near_y = Nearest(v - cy_);
    float du = 0.f, dv = 0.f;
    for (int j = 0; j < copies_; ++j) {
      const float dy = near_y + CopyOffset(j, near_y);
      const float dy2 = dy * dy;
      if (dy2 >= r2_) continue;
      for (int i = 0; i < copies_; ++i) {
        const float dx = near_x + CopyOffset(i, near_x);
        const float d2 = dx * dx + dy2;
        const float t = d2 * inv_r2_;
        if (t >= 1.f) continue;
        const float r = std::sqrt(d2);
        const float a = (1.f - t) * (1.f - t) * SinTurnsPoly(r * inv_l_);
        lift += 0.08f * a;
        if (r > 0.f) {
          du += push_ * a / r * dx;
          dv += push_ * a / r * dy;
        }
      }
    }
    u += du;
    v += dv;
  }
  void MoveAndLiftRow(float* us, float* vs, float* lift, int count, float v, float start_u,
                      float step_u, float margin) const override {
    if (margin > 1024.f) {
      std::vector<float> du(count, 0.f), dv(count, 0.f);
      for (int j = 0; j < copies_; ++j) {
        for (int i = 0; i < copies_; ++i) {
          CopyRow(us, vs, du.data(), dv.data(), lift, count, i, j);
        }
      }
      AddMoves(us, vs, du.data(), dv.data(), 0, count);
      return;
    }
    // Only the points that can be inside a disc. A point lies within `margin` of its grid
    // place (start_u + k step_u, v) in each direction, so it can be inside the disc of a
    // copy of the centre only if its grid place lies within `margin` of the disc in both
    // directions: rows less than R + margin from the centre, and in them the places less
    // than sqrt(R^2 - e^2) + margin across, e = max(0, |v - centre_y| - margin). R is taken
    // a little larger against rounding; the points left out would get exactly nothing.
    const float reach_r = radius_ * 1.001f + 0.01f;
    const float reach = reach_r + margin;
    const float last_u = start_u + static_cast<float>(count - 1) * step_u;
    const auto for_spans = [&](const auto& span) {
      for (int my = static_cast<int>(std::ceil((v - reach - cy_) / 256.f));
           my <= FloorInt((v + reach - cy_) / 256.f); ++my) {
        const float centre_y = cy_ + 256.f * static_cast<float>(my);
        const float e = std::max(0.f, std::fabs(v - centre_y) - margin);
        if (e >= reach_r) continue;
        const float half = std::sqrt(reach_r * reach_r - e * e) + margin;
        for (int mx = static_cast<int>(std::ceil((start_u - half - cx_) / 256.f));
             mx <= FloorInt((last_u + half - cx_) / 256.f); ++mx) {
          const float centre_x = cx_ + 256.f * static_cast<float>(mx);
          const int k0 = std::max(0, FloorInt((centre_x - half - start_u) / step_u));
          const int k1 = std::min(count, FloorInt((centre_x + half - start_u) / step_u) + 2);
          if (k0 < k1) span(k0, k1, centre_x, centre_y);
        }
      }
    };
    // The spans are kept as they are found (a few), and found again only if there are more.
    struct Span {
      int k0, k1;
      float centre_x, centre_y;
    };
    constexpr int kKept = 16;
    Span kept[kKept];
    int spans = 0, lo = count, hi = 0;
    for_spans([&](int k0, int k1, float centre_x, float centre_y) {
      if (spans < kKept) kept[spans] = {k0, k1, centre_x, centre_y};
      ++spans;
      lo = std::min(lo, k0);
      hi = std::max(hi, k1);
    });
    if (lo >= hi) return;
    // The moves of all copies are added up first, then applied, so that every copy sees
    // the points where the later steps left them.
    RowScratch moves(2 * std::size_t(hi - lo));
    float* du = moves.data();
    float* dv = moves.data() + (hi - lo);
    std::fill(du, du + 2 * std::size_t(hi - lo), 0.f);
    const auto centre_row = [&](int k0, int k1, float centre_x, float centre_y) {
      RippleCentreRow(us, vs, du, dv, lo, lift, k0, k1, centre_x, centre_y, push_, inv_l_, inv_r2_);
    };
    if (spans <= kKept) {
      for (int k = 0; k < spans; ++k) {
        centre_row(kept[k].k0, kept[k].k1, kept[k].centre_x, kept[k].centre_y);
      }
    } else {
      for_spans(centre_row);
    }
    AddMoves(us, vs, du, dv, lo, hi);
  }
  bool Lifts() const override { return true; }
  float Lift(float u, float v) const override {
    const float near_x = Nearest(u - cx_), near_y = Nearest(v - cy_);
    float lift = 0.f;
    for (int j = 0; j < copies_; ++j) {
      const float dy = near_y + CopyOffset(j, near_y);
      const float dy2 = dy * dy;
      if (dy2 >= r2_) continue;
      for (int i = 0; i < copies_; ++i) {
        const float dx = near_x + CopyOffset(i, near_x);
        const float d2 = dx * dx + dy2;
        const float t = d2 * inv_r2_;
        if (t >= 1.f) continue;
        lift += 0.08f * (1.f - t) * (1.f - t) * SinTurnsPoly(std::sqrt(d2) * inv_l_);
      }
    }
    return lift;
  }
  float Detail() const override { return 0.5f * wavelength_; }
  float MaxShift() const override { return push_ * static_cast<float>(copies_ * copies_); }

  // The same movement for a row of points, worked out only inside the discs. Where the
  // grid's points lie evenly about a copy of the centre (as at 256, where both the points
  // and the centre are on half units), the points at dx and -dx have the same distance
  // and share one profile value, which halves the square roots, divisions and sines.
  void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
               float* lift) const override {
    FillGridRow(start_u, step_u, v, count, us, vs);
    // The offsets dx(k) = dx0 + k step are exact, and dx(m - k) = -dx(k) with m = -2 dx0 /
    // step, when the step is a power of two and dx0 a whole number of half steps (small
    // enough that every dx(k) is a float).
    int exponent;
    const bool even_steps = std::frexp(step_u, &exponent) == 0.5f;
    RowScratch profile(2 * std::size_t(count));
    ForSpans(v, start_u, step_u, count, [&](int k0, int k1, float offset, float dy, float dy2) {
      const float dx0 = start_u - offset;
      const float q = 2.f * dx0 / step_u;
      if (!even_steps || std::fabs(q) >= 4194304.f || q != static_cast<float>(FloorInt(q))) {
        ShiftAndRaise(us, vs, lift, k0, k1, dx0, step_u, dy, dy2, push_, inv_l_, inv_r2_);
        return;
      }
      // Every k has its profile at c(k) = max(k, m - k), which runs over [lo, hi): the
      // points from `split` on are their own, the ones before it read their mirror's.
      const int m = -FloorInt(q);
      const auto canonical = [m](int k) { return std::max(k, m - k); };
      const int lo = canonical(std::clamp(m >= 0 ? (m + 1) / 2 : 0, k0, k1 - 1));
      const int hi = std::max(canonical(k0), canonical(k1 - 1)) + 1;
      if (hi - lo >= (k1 - k0) - 8) {
        ShiftAndRaise(us, vs, lift, k0, k1, dx0, step_u, dy, dy2, push_, inv_l_, inv_r2_);
        return;
      }
      float* scale = profile.data();
      float* rise = profile.data() + count;
      const int split = std::clamp(lo, k0, k1);
      ShiftRaiseAndKeep(us, vs, lift, split, k1, dx0, step_u, dy, dy2, push_, inv_l_, inv_r2_,
                        scale, rise, lo);
      RippleProfile(std::max(k1, lo), hi, dx0, step_u, dy2, push_, inv_l_, inv_r2_, scale, rise,
                    lo);
      RaiseMirrored(us, vs, lift, k0, split, m, dx0, step_u, dy, scale, rise, lo);
    });
  }

 private:
  // Calls span(k0, k1, centre, dy, dy^2) for each run k0 <= k < k1 of the points
  // u_k = start + k * step (at height v) that lie inside the disc of a copy of the centre.
  template <typename Span>
  void ForSpans(float v, float start, float step, int count, const Span& span) const {
    const float near_y = Nearest(v - cy_);
    const float last = start + static_cast<float>(count - 1) * step;
    for (int j = 0; j < copies_; ++j) {
      const float dy = near_y + CopyOffset(j, near_y);
      const float dy2 = dy * dy;
      if (dy2 >= r2_) continue;
      const float half = std::sqrt(r2_ - dy2);
      const int first_copy = FloorInt((start - half - cx_) / 256.f);
      const int last_copy = FloorInt((last + half - cx_) / 256.f) + 1;
      for (int m = first_copy; m <= last_copy; ++m) {
        const float centre = cx_ + 256.f * static_cast<float>(m);
        const int k0 = std::max(0, FloorInt((centre - half - start) / step) + 1);
        const int k1 = std::min(count, FloorInt((centre + half - start) / step) + 1);
        if (k0 < k1) span(k0, k1, centre, dy, dy2);
      }
    }
  }

  // One copy of the centre (shifted by ox, oy) for a row of points at any positions; points
  // outside its disc get nothing (t = 1). Vector code.
  QVR_WIDE_VECTORS void CopyRow(const float* __restrict us, const float* __restrict vs,
                                float* __restrict du, float* __restrict dv, float* __restrict lift,
                                int count, int copy_x, int copy_y) const {
    const float cx = cx_, cy = cy_, inv_r2 = inv_r2_, inv_l = inv_l_, push = push_;
    for (int k = 0; k < count; ++k) {
      const float nx = us[k] - cx, ny = vs[k] - cy;
      const float near_x = nx - 256.f * static_cast<float>(FloorInt(nx * (1.f / 256.f) + 0.5f));
      const float near_y = ny - 256.f * static_cast<float>(FloorInt(ny * (1.f / 256.f) + 0.5f));
      const float dx = near_x + CopyOffset(copy_x, near_x);
      const float dy = near_y + CopyOffset(copy_y, near_y);
      const float d2 = dx * dx + dy * dy;
      const float t = std::min(1.f, d2 * inv_r2);
      const float r = std::sqrt(d2);
      const float a = (1.f - t) * (1.f - t) * SinTurnsPoly(r * inv_l);
      lift[k] += 0.08f * a;
      const float scale = r > 0.f ? push * a / r : 0.f;
      du[k] += scale * dx;
      dv[k] += scale * dy;
    }
  }

  float cx_, cy_, radius_, wavelength_, r2_, inv_r2_, inv_l_, push_;
  int copies_;
};

// Value noise that repeats with the frame: random values in [-1, 1] on a lattice of
// cells x cells over the frame, blended with the quintic fade; for any position.
// The lattice is kept with its first column and row repeated after the last, so that a
// cell's right and lower neighbours need no wrapping.
class LatticeNoise {
 public:
  LatticeNoise(int cells, std::uint32_t seed)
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
  float At(float u, float v) const {
    float out = 0.f;
    AddAt(&u, &v, 1, 1.f, &out);
    return out;
  }
  // out[k] += amount * At(us[k], vs[k]) for k < count.
  void AddAt(const float* us, const float* vs, int count, float amount, float* out) const {
    AddLatticeNoise(values_.data(), cells_, scale_, us, vs, count, amount, out);
  }
  // The same for points that all lie at height v (a grid row): the two lattice rows around
  // it are blended down once, so that each point blends two values across (the blend down
  // first, which differs from At only by rounding).
  void AddAtHeight(const float* us, float v, int count, float amount, float* out) const {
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

 private:
  // The loop of AddAt, as vector code. A position is brought into the frame first, so that
  // the lattice index needs no division: u - 256 floor(u / 256) is in [0, 256] (256 only by
  // rounding), so the cell is in [0, cells], and cell `cells` is cell 0.
  QVR_WIDE_VECTORS static void AddLatticeNoise(const float* __restrict values, int cells,
                                               float scale, const float* __restrict us,
                                               const float* __restrict vs, int count, float amount,
                                               float* __restrict out) {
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
  QVR_WIDE_VECTORS static void AddLatticeRow(const float* __restrict row, float scale,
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

  int cells_;
  float scale_;
  std::vector<float> values_;
};

// turbulence a1 a2 a3 a4 SX SY: moves the picture by noise of four octaves of 4, 8, 16
// and 32 cells across the frame, weighted a1..a4:
//   d_u = SX / 2 * sum_k (a_k / 4) * n_k(u, v),  d_v = SY / 2 * sum_k (a_k / 4) * m_k(u, v)
// with n_k and m_k independent noise in [-1, 1].
class TurbulenceMover : public Mover {
 public:
  TurbulenceMover(const Step& step, std::uint32_t seed) {
    const float su = static_cast<float>(step.numbers[4]) / 2.f;
    const float sv = static_cast<float>(step.numbers[5]) / 2.f;
    for (int k = 0; k < 4; ++k) {
      if (step.numbers[k] == 0) continue;
      const float weight = static_cast<float>(step.numbers[k]) / 4.f;
      octaves_.push_back({LatticeNoise(4 << k, seed + 101u * (k + 1)),
                          LatticeNoise(4 << k, seed + 7919u * (k + 1)), weight * su, weight * sv});
      detail_ = 256.f / static_cast<float>(4 << k);
    }
  }
  void Move(float& u, float& v) const override {
    float du = 0.f, dv = 0.f;
    for (const Octave& o : octaves_) {
      du += o.amount_u * o.along_u.At(u, v);
      dv += o.amount_v * o.along_v.At(u, v);
    }
    u += du;
    v += dv;
  }
  // The same for a row of points at once, in vector code.
  void MoveAndLiftRow(float* us, float* vs, float* lift, int count, float v, float start_u,
                      float step_u, float margin) const override {
    (void)lift;
    (void)v;
    (void)start_u;
    (void)step_u;
    (void)margin;
    RowScratch moves(2 * std::size_t(count));
    float* du = moves.data();
    float* dv = moves.data() + count;
    std::fill(du, du + 2 * std::size_t(count), 0.f);
    for (const Octave& o : octaves_) {
      o.along_u.AddAt(us, vs, count, o.amount_u, du);
      o.along_v.AddAt(us, vs, count, o.amount_v, dv);
    }
    AddMoves(us, vs, du, dv, 0, count);
  }
  // The grid row: all its points at height v.
  void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
               float* lift) const override {
    (void)lift;
    FillGridRow(start_u, step_u, v, count, us, vs);
    RowScratch moves(2 * std::size_t(count));
    float* du = moves.data();
    float* dv = moves.data() + count;
    std::fill(du, du + 2 * std::size_t(count), 0.f);
    for (const Octave& o : octaves_) {
      o.along_u.AddAtHeight(us, v, count, o.amount_u, du);
      o.along_v.AddAtHeight(us, v, count, o.amount_v, dv);
    }
    AddMoves(us, vs, du, dv, 0, count);
  }
  float Detail() const override { return detail_; }
  float MaxShift() const override {
    float u = 0.f, v = 0.f;
    for (const Octave& o : octaves_) {
      u += o.amount_u;
      v += o.amount_v;
    }
    return std::max(u, v);
  }

 private:
  struct Octave {
    LatticeNoise along_u, along_v;
    float amount_u, amount_v;
  };
  std::vector<Octave> octaves_;
  float detail_ = 256.f;
};

// supertur A F: a stronger, folded turbulence: fractal noise from c = 2 + F / 4 cells,
// each octave twice the cells and 0.55 times the weight of the one before, up to 32 cells,
// moves the picture by up to about A frame units:
//   d_u = A * f(u, v),  d_v = A * g(u + d_u, v)
// (the second noise is read at the position that the first moved to: a warp of the warp,
// which folds the picture into marbled streaks).
class SuperTurMover : public Mover {
 public:
  SuperTurMover(const Step& step, std::uint32_t seed)
      : amount_(static_cast<float>(step.numbers[0])) {
    const int cells = 2 + step.numbers[1] / 4;
    float weight = 1.f, total = 0.f;
    for (int o = 0; (cells << o) <= 32 || o == 0; ++o) {
      octaves_.push_back({LatticeNoise(cells << o, seed + 31u * (o + 1)),
                          LatticeNoise(cells << o, seed + 977u * (o + 1)), weight});
      total += weight;
      weight *= 0.55f;
      detail_ = 256.f / static_cast<float>(cells << o);
    }
    for (Octave& o : octaves_) o.weight /= total * 0.6f;
  }
  void Move(float& u, float& v) const override {
    float du = 0.f;
    for (const Octave& o : octaves_) du += o.weight * o.first.At(u, v);
    du *= amount_;
    float dv = 0.f;
    for (const Octave& o : octaves_) dv += o.weight * o.second.At(u + du, v);
    u += du;
    v += amount_ * dv;
  }
  // The same for a row of points at once, in vector code.
  void MoveAndLiftRow(float* us, float* vs, float* lift, int count, float v, float start_u,
                      float step_u, float margin) const override {
    (void)lift;
    (void)v;
    (void)start_u;
    (void)step_u;
    (void)margin;
    RowScratch work(3 * std::size_t(count));
    float* du = work.data();
    std::fill(du, du + 2 * std::size_t(count), 0.f);
    float* dv = work.data() + count;
    float* moved_u = work.data() + 2 * std::size_t(count);
    for (const Octave& o : octaves_) o.first.AddAt(us, vs, count, o.weight, du);
    for (int k = 0; k < count; ++k) {
      du[k] *= amount_;
      moved_u[k] = us[k] + du[k];
    }
    for (const Octave& o : octaves_) o.second.AddAt(moved_u, vs, count, o.weight, dv);
    for (int k = 0; k < count; ++k) {
      us[k] += du[k];
      vs[k] += amount_ * dv[k];
    }
  }
  // The grid row: all its points at height v, also where the first noise moved them to.
  void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
               float* lift) const override {
    (void)lift;
    FillGridRow(start_u, step_u, v, count, us, vs);
    RowScratch work(3 * std::size_t(count));
    float* du = work.data();
    std::fill(du, du + 2 * std::size_t(count), 0.f);
    float* dv = work.data() + count;
    float* moved_u = work.data() + 2 * std::size_t(count);
    for (const Octave& o : octaves_) o.first.AddAtHeight(us, v, count, o.weight, du);
    for (int k = 0; k < count; ++k) {
      du[k] *= amount_;
      moved_u[k] = us[k] + du[k];
    }
    for (const Octave& o : octaves_) o.second.AddAtHeight(moved_u, v, count, o.weight, dv);
    for (int k = 0; k < count; ++k) {
      us[k] += du[k];
      vs[k] += amount_ * dv[k];
    }
  }
  float Detail() const override { return detail_; }
  float MaxShift() const override {
    float total = 0.f;
    for (const Octave& o : octaves_) total += o.weight;
    return amount_ * total;
  }

 private:
  struct Octave {
    LatticeNoise first, second;
    float weight;
  };
  float amount_;
  std::vector<Octave> octaves_;
  float detail_ = 256.f;
};

// Bilinear sampling of the field, a row piece of at most kPiece pixels at a time, in three
// loops: where each pixel takes its value from (vector code), the corners around those
// places (the only scattered reads), and the blend (vector code).
constexpr int kPiece = 256;
static_assert(kPiece % 8 == 0 && kPiece / 8 <= 32, "a piece's blocks fit the bits of an unsigned");

// A position along a side of n pixels, split into the pixel at or before it, wrapped into
// [0, n), and the position's fraction of the way to the next pixel. The whole pixel
// f = floor(p) is exact, and so is f mod n = f - n * floor((f + 1/2) / n) while |p| < 2^22
// (the quotient is then never rounded across a whole number). Whatever the position, the
// pixel is held inside [0, n).
inline int PixelOf(float p, int n, float size, float inverse, float& fraction) {
  const float whole = std::floor(p);
  fraction = p - whole;
  const float wrapped = whole - size * std::floor((whole + 0.5f) * inverse);
  const auto pixel = static_cast<unsigned>(static_cast<int>(wrapped));
  return static_cast<int>(std::min(pixel, static_cast<unsigned>(n - 1)));
}

// The places of a row piece's samples: position k is (xs[k], ys[k]) + fy * (x_rises[k],
// y_rises[k]), fy of the way down from the node row stretched above the pixel row to the
// one below, whose difference the rises are (fy = 0 when there is a node on every pixel). It has
// its top-left corner at[k], the steps step_x[k] and step_y[k] from there to the right and lower
// neighbours (which wrap around at the last column and row), and those neighbours'
// weights wx[k] and wy[k]. Returns the blocks of 8 samples that hold one whose right or
// lower neighbour wraps around, bit b for block b. The picture has at most 8192 x 8192 pixels,
// so places fit an int.
QVR_WIDE_VECTORS unsigned Locate(const float* __restrict xs, const float* __restrict x_rises,
                                 const float* __restrict ys, const float* __restrict y_rises,
                                 float fy, int w, int h, int count, float* __restrict wx,
                                 float* __restrict wy, int* __restrict at, int* __restrict step_x,
                                 int* __restrict step_y) {
  const float width = static_cast<float>(w), height = static_cast<float>(h);
  const float inverse_w = 1.f / width, inverse_h = 1.f / height;
  unsigned wrapped = 0;
  for (int k = 0; k < count; ++k) {
    const int x0 = PixelOf(xs[k] + x_rises[k] * fy, w, width, inverse_w, wx[k]);
    const int y0 = PixelOf(ys[k] + y_rises[k] * fy, h, height, inverse_h, wy[k]);
    at[k] = y0 * w + x0;
    const bool right_wraps = x0 + 1 == w, lower_wraps = y0 + 1 == h;
    wrapped |= (right_wraps || lower_wraps ? 1u : 0u) << (k / 8);
    step_x[k] = right_wraps ? 1 - w : 1;
    step_y[k] = lower_wraps ? (1 - h) * w : w;
  }
  return wrapped;
}

// out = above + rises * fy: values between two node rows, fy of the way down.
QVR_WIDE_VECTORS void BlendDown(const float* __restrict above, const float* __restrict rises,
                                float fy, int count, float* __restrict out) {
  for (int x = 0; x < count; ++x) out[x] = above[x] + rises[x] * fy;
}

// rises = below - above, the differences between two node rows.
QVR_WIDE_VECTORS void Rises(const float* __restrict above, const float* __restrict below, int count,
                            float* __restrict rises) {
  for (int x = 0; x < count; ++x) rises[x] = below[x] - above[x];
}

// The corners of a piece's samples are kept as two pairs, (top left, top right) in `top`
// and (bottom left, bottom right) in `bottom`, in blocks of 8 samples; inside a block,
// sample i has pair slot kSlot[i], the order in which the blend takes a block's left and
// right corners apart with one in-lane shuffle each.
constexpr int kSlot[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// The corners of samples [begin, end) (whole blocks) when no neighbour among them wraps
// around: each pair is two neighbours in a row (w apart from the pair above), one 8-byte
// read.
void GatherPairs(const float* __restrict values, int begin, int end, const int* __restrict at,
                 int w, float* __restrict top, float* __restrict bottom) {
  for (int k = begin; k < end; k += 8) {
    for (int i = 0; i < 8; ++i) {
      const float* p = values + at[k + i];
      const int slot = 2 * (k + kSlot[i]);
      std::memcpy(top + slot, p, 2 * sizeof(float));
      std::memcpy(bottom + slot, p + w, 2 * sizeof(float));
    }
  }
}

// The same corners one by one, for any samples.
void GatherCorners(const float* __restrict values, int begin, int end, const int* __restrict at,
                   const int* __restrict step_x, const int* __restrict step_y,
                   float* __restrict top, float* __restrict bottom) {
  for (int k = begin; k < end; k += 8) {
    for (int i = 0; i < 8; ++i) {
      const float* p = values + at[k + i];
      const int slot = 2 * (k + kSlot[i]);
      const int right = step_x[k + i], down = step_y[k + i];
      top[slot] = p[0];
      top[slot + 1] = p[right];
      bottom[slot] = p[down];
      bottom[slot + 1] = p[down + right];
    }
  }
}

// Eight floats as one vector; the same code gives the plain build two halves of four.
typedef float Floats8 __attribute__((vector_size(32)));

// The bilinear blend of the corners of samples [0, count), plus, when `lifted`, the lift,
// clamped to 0..1:
//   upper = tl + (tr - tl) * wx,  lower = bl + (br - bl) * wx,  v = upper + (lower - upper) * wy.
QVR_WIDE_VECTORS void Blend(const float* __restrict top, const float* __restrict bottom,
                            const float* __restrict wx, const float* __restrict wy,
                            const float* __restrict lifts, bool lifted, int count,
                            float* __restrict out) {
  const Floats8 zero = {}, one = zero + 1.f;
  for (int k = 0; k < count; k += 8) {
    Floats8 t0, t1, b0, b1, fx, fy;
    std::memcpy(&t0, top + 2 * k, sizeof(t0));
    std::memcpy(&t1, top + 2 * k + 8, sizeof(t1));
    std::memcpy(&b0, bottom + 2 * k, sizeof(b0));
    std::memcpy(&b1, bottom + 2 * k + 8, sizeof(b1));
    std::memcpy(&fx, wx + k, sizeof(fx));
    std::memcpy(&fy, wy + k, sizeof(fy));
    const Floats8 top_left = __builtin_shufflevector(t0, t1, 0, 2, 8, 10, 4, 6, 12, 14);
    const Floats8 top_right = __builtin_shufflevector(t0, t1, 1, 3, 9, 11, 5, 7, 13, 15);
    const Floats8 bottom_left = __builtin_shufflevector(b0, b1, 0, 2, 8, 10, 4, 6, 12, 14);
    const Floats8 bottom_right = __builtin_shufflevector(b0, b1, 1, 3, 9, 11, 5, 7, 13, 15);
    const Floats8 upper = top_left + (top_right - top_left) * fx;
    const Floats8 lower = bottom_left + (bottom_right - bottom_left) * fx;
    Floats8 v = upper + (lower - upper) * fy;
    if (lifted) {
      Floats8 lift;
      std::memcpy(&lift, lifts + k, sizeof(lift));
      v = v + lift;
      v = v < zero ? zero : (v > one ? one : v);  // Clamp01
    }
    if (k + 8 <= count) {
      std::memcpy(out + k, &v, sizeof(v));
    } else {
      for (int i = 0; i < count - k; ++i) out[k + i] = v[i];
    }
  }
}

// The node rows that a piece of pixels takes its places and lifts from (see Locate).
struct PieceSource {
  const float *xs, *x_rises, *ys, *y_rises, *lifts, *lift_rises;
  bool lifted;
  float fy;
};

// Samples row pieces of the field (w x h) one after another. Each piece's places are
// worked out when it is taken and its corners read when the next piece is taken, so that
// with `prefetch` (a field far bigger than the caches) the reads of a piece are announced
// to the memory while the piece before it is sampled.
class PieceSampler {
 public:
  PieceSampler(const float* values, int w, int h, bool prefetch)
      : values_(values), w_(w), h_(h), prefetch_(prefetch) {}
  PieceSampler(const PieceSampler&) = delete;
  PieceSampler& operator=(const PieceSampler&) = delete;
  ~PieceSampler() = default;

  // Takes the next piece of `count` <= kPiece pixels, to be written to out.
  void Take(const PieceSource& from, int count, float* out) {
    Space& next = spaces_[taken_ & 1];
    next.wrapped =
        Locate(from.xs, from.x_rises, from.ys, from.y_rises, from.fy, w_, h_, count, next.wx.data(),
               next.wy.data(), next.at.data(), next.step_x.data(), next.step_y.data());
    next.lifted = from.lifted;
    if (from.lifted) BlendDown(from.lifts, from.lift_rises, from.fy, count, next.lifts.data());
    // The gathers and the blend go by blocks of 8: the rest of the last block reads the
    // first value.
    for (int k = count; k % 8 != 0; ++k) next.at[k] = next.step_x[k] = next.step_y[k] = 0;
    next.count = count;
    next.out = out;
    if (prefetch_) {
      // Every other pixel's top and bottom rows: neighbouring pixels share cache lines.
      for (int k = 0; k < count; k += 2) {
        __builtin_prefetch(values_ + next.at[k]);
        __builtin_prefetch(values_ + next.at[k] + next.step_y[k]);
      }
    }
    if (taken_ > 0) Sample(spaces_[(taken_ - 1) & 1]);
    ++taken_;
  }
  // Samples the last piece taken.
  void Finish() {
    if (taken_ > 0) Sample(spaces_[(taken_ - 1) & 1]);
    taken_ = 0;
  }

 private:
  struct Space {
    std::vector<float> wx = std::vector<float>(kPiece), wy = std::vector<float>(kPiece),
                       lifts = std::vector<float>(kPiece);
    std::vector<float> top = std::vector<float>(2 * kPiece),
                       bottom = std::vector<float>(2 * kPiece);
    std::vector<int> at = std::vector<int>(kPiece), step_x = std::vector<int>(kPiece),
                     step_y = std::vector<int>(kPiece);
    unsigned wrapped = 0;  // see Locate
    bool lifted = false;
    int count = 0;
    float* out = nullptr;
  };
  void Sample(Space& s) {
    // Pairs but for the blocks that hold a sample whose neighbour wraps around (all of
    // them when the field is one pixel wide).
    const unsigned wrapped = w_ == 1 ? ~0u : s.wrapped;
    if (wrapped == 0) {
      GatherPairs(values_, 0, s.count, s.at.data(), w_, s.top.data(), s.bottom.data());
    } else {
      for (int k = 0; k < s.count; k += 8) {
        if ((wrapped >> (k / 8) & 1u) != 0) {
          GatherCorners(values_, k, k + 8, s.at.data(), s.step_x.data(), s.step_y.data(),
                        s.top.data(), s.bottom.data());
        } else {
          GatherPairs(values_, k, k + 8, s.at.data(), w_, s.top.data(), s.bottom.data());
        }
      }
    }
    Blend(s.top.data(), s.bottom.data(), s.wx.data(), s.wy.data(), s.lifts.data(), s.lifted,
          s.count, s.out);
  }

  const float* values_;
  int w_, h_;
  bool prefetch_;
  Space spaces_[2];
  unsigned taken_ = 0;
};

// Runs of 8 pixels between the nodes first .. first + runs of a row 8 pixels apart, one
// vector a run (the same values as Stretch).
QVR_WIDE_VECTORS void StretchEights(const float* __restrict nodes, int first, int runs,
                                    const float* __restrict frac, float* __restrict out) {
  for (int i = 0; i < runs; ++i) {
    const float left = nodes[first + i], step = nodes[first + i + 1] - left;
    for (int s = 0; s < 8; ++s) out[8 * i + s] = left + step * frac[s];
  }
}

// Values at pixels x0 .. x0 + count - 1 along a row of nodes `grid` pixels apart, blended
// between neighbouring nodes; frac[s] = s / grid.
void Stretch(const float* __restrict nodes, int x0, int count, int grid,
             const float* __restrict frac, float* __restrict out) {
  if (grid == 8 && x0 % 8 == 0 && count >= 8) {
    const int runs = count / 8;
    StretchEights(nodes, x0 / 8, runs, frac, out);
    x0 += 8 * runs;
    count -= 8 * runs;
    out += 8 * runs;
    if (count == 0) return;
  }
  const int first = x0 / grid, last = (x0 + count - 1) / grid + 1;
  // Node by node: the pixels between two nodes are one straight run.
  for (int i = first; i < last; ++i) {
    const int begin = std::max(x0, i * grid), end = std::min(x0 + count, (i + 1) * grid);
    const float left = nodes[i], step = nodes[i + 1] - left;
    const int node_x = i * grid;
    for (int x = begin; x < end; ++x) out[x - x0] = left + step * frac[x - node_x];
  }
}

// Applies the composed movement of `movers` (in recipe order) to the field, and the lifts
// of the steps that have them, each taken at the point that its step moves:
//   p_n = p, p_(k-1) = p_k + d_k(p_k),  h(p) = h0(p_0) + sum_k lift_k(p_k).
// The movement is worked out exactly on a grid of half its finest detail (1 to 8 pixels)
// and blended in between.
void MoveField(Field& field, const std::vector<std::unique_ptr<Mover>>& movers, int threads) {
  const Frame frame(field);
  float detail = 256.f;
  for (const auto& mover : movers) detail = std::min(detail, mover->Detail());
  const int grid = std::clamp(
      FloorInt(0.5f * detail * std::min(frame.px_per_unit_x, frame.px_per_unit_y)), 1, 8);
  const int nodes_x = (frame.w + grid - 1) / grid + 1;
  const int nodes_y = (frame.h + grid - 1) / grid + 1;
  bool lifted = false;
  for (const auto& mover : movers) lifted = lifted || mover->Lifts();
  // Node row j: where its nodes take their values from, in pixels, and what is added to
  // them (lift starts at 0).
  const auto move_nodes = [&](int j, float* xs, float* ys, float* lift) {
    // The last step sees the grid itself; the ones before it the points it moved to.
    movers.back()->MoveRow(frame.V(j * grid), frame.U(0),
                           static_cast<float>(grid) * frame.unit_per_px_x, nodes_x, xs, ys, lift);
    float margin = 0.f;
    for (std::size_t k = movers.size() - 1; k-- > 0;) {
      margin += movers[k + 1]->MaxShift();
      movers[k]->MoveAndLiftRow(xs, ys, lift, nodes_x, frame.V(j * grid), frame.U(0),
                                static_cast<float>(grid) * frame.unit_per_px_x, margin);
    }
    for (int i = 0; i < nodes_x; ++i) {
      xs[i] = xs[i] * frame.px_per_unit_x - 0.5f;
      ys[i] = ys[i] * frame.px_per_unit_y - 0.5f;
    }
  };
  Buffer<float>& out = field.Spare();
  const float* in = field.values.data();
  // Reads are announced ahead when the field is far bigger than the caches.
  const bool prefetch = field.values.size() > (std::size_t(1) << 20);
  if (grid == 1) {
    // A node on every pixel: each band works its rows of nodes out and samples them at once.
    ForBands(frame.h, threads, [&](int begin, int end) {
      std::vector<float> xs(nodes_x), ys(nodes_x), lift(nodes_x), flat(kPiece, 0.f);
      PieceSampler sampler(in, frame.w, frame.h, prefetch);
      for (int y = begin; y < end; ++y) {
        std::fill(lift.begin(), lift.end(), 0.f);
        move_nodes(y, xs.data(), ys.data(), lift.data());
        for (int x0 = 0; x0 < frame.w; x0 += kPiece) {
          const PieceSource from{xs.data() + x0,   flat.data(), ys.data() + x0, flat.data(),
                                 lift.data() + x0, flat.data(), lifted,         0.f};
          sampler.Take(from, std::min(kPiece, frame.w - x0),
                       out.data() + std::size_t(y) * frame.w + x0);
        }
      }
      sampler.Finish();
    });
    field.values.swap(out);
    return;
  }
  Buffer<float>& from_x = field.nodes[0];
  Buffer<float>& from_y = field.nodes[1];
  Buffer<float>& lifts = field.nodes[2];
  from_x.resize(std::size_t(nodes_x) * nodes_y);
  from_y.resize(from_x.size());
  lifts.assign(from_x.size(), 0.f);
  ForBands(nodes_y, threads, [&](int begin, int end) {
    for (int j = begin; j < end; ++j) {
      const std::size_t node = std::size_t(j) * nodes_x;
      move_nodes(j, from_x.data() + node, from_y.data() + node, lifts.data() + node);
    }
  });
  const float inv_grid = 1.f / static_cast<float>(grid);
  std::vector<float> frac(grid);
  for (int step = 0; step < grid; ++step) frac[step] = static_cast<float>(step) * inv_grid;
  // The picture in tiles, so that the samples of neighbouring pixels, which come from
  // neighbouring places, are still in the cache.
  constexpr int kTile = kPiece;
  ForBands(frame.h, threads, [&](int begin, int end) {
    PieceSampler sampler(in, frame.w, frame.h, prefetch);
    // The node rows above and below the pixel row, stretched to the tile's width, and
    // their differences: where the pixels take their values from across and down, and
    // their lift.
    std::vector<float> stretched(9 * kTile);
    float* above[3] = {stretched.data(), stretched.data() + kTile, stretched.data() + 2 * kTile};
    float* below[3] = {stretched.data() + 3 * kTile, stretched.data() + 4 * kTile,
                       stretched.data() + 5 * kTile};
    float* rises[3] = {stretched.data() + 6 * kTile, stretched.data() + 7 * kTile,
                       stretched.data() + 8 * kTile};
    const Buffer<float>* sources[3] = {&from_x, &from_y, &lifts};
    const int planes = lifted ? 3 : 2;
    for (int tile_y = begin; tile_y < end; tile_y += kTile / 2) {
      for (int x0 = 0; x0 < frame.w; x0 += kTile) {
        const int count = std::min(kTile, frame.w - x0);
        int stretched_row = -2;
        for (int y = tile_y; y < std::min(end, tile_y + kTile / 2); ++y) {
          const int j = y / grid;
          const std::size_t node = std::size_t(j) * nodes_x;
          if (j != stretched_row) {
            for (int p = 0; p < planes; ++p) {
              if (j == stretched_row + 1) {
                std::swap(above[p], below[p]);
              } else {
                Stretch(sources[p]->data() + node, x0, count, grid, frac.data(), above[p]);
              }
              Stretch(sources[p]->data() + node + nodes_x, x0, count, grid, frac.data(), below[p]);
              Rises(above[p], below[p], count, rises[p]);
            }
            stretched_row = j;
          }
          const float fy = static_cast<float>(y - j * grid) * inv_grid;
          const PieceSource from{above[0], rises[0], above[1], rises[1],
                                 above[2], rises[2], lifted,   fy};
          sampler.Take(from, count, out.data() + std::size_t(y) * frame.w + x0);
        }
      }
    }
    sampler.Finish();
  });
  field.values.swap(out);
}

// emboss DX DY L: relief shading. g = the field's slope per frame unit (central
// differences); with light from direction d = (DX, DY) / |(DX, DY)|
//   h = m * h + 2 * (g . d)
// and with DX = DY = 0 (light from straight above, slopes in shadow)
//   h = m * h - 2 * |g|,
// with m = L / 255 the level of the flat parts.
QVR_WIDE_VECTORS void EmbossRow(const float* __restrict row, const float* __restrict up,
                                const float* __restrict down, float* __restrict out, int w,
                                float gx_scale, float gy_scale, float lx, float ly, float m,
                                bool directed) {
  for (int x = 0; x < w; ++x) {
    const float gx = (row[x + 1] - row[x - 1]) * gx_scale;
    const float gy = (down[x] - up[x]) * gy_scale;
    const float relief = directed ? 2.f * (gx * lx + gy * ly) : -2.f * std::sqrt(gx * gx + gy * gy);
    out[x] = Clamp01(m * row[x] + relief);
  }
}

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
  Buffer<float>& out = field.Spare();
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<float> line(frame.w + 2);
    for (int y = begin; y < end; ++y) {
      const float* up = field.Row(Wrap(y - 1, frame.h));
      const float* row = field.Row(y);
      const float* down = field.Row(Wrap(y + 1, frame.h));
      // The row with its neighbours at both ends, so that the loop reads straight through.
      float* padded = line.data() + 1;
      std::copy(row, row + frame.w, padded);
      padded[-1] = row[frame.w - 1];
      padded[frame.w] = row[0];
      EmbossRow(padded, up, down, out.data() + std::size_t(y) * frame.w, frame.w, gx_scale,
                gy_scale, lx, ly, m, length > 0.f);
    }
  });
  field.values.swap(out);
}

// h = clamp(h + sign * mark) over n values. Vector code.
QVR_WIDE_VECTORS void AddMarks(float* __restrict values, const float* __restrict mark,
                               std::size_t n, float sign) {
  for (std::size_t i = 0; i < n; ++i) values[i] = Clamp01(values[i] + sign * mark[i]);
}

// scratch, scratch2: fine scratches drawn with our generator.
//   scratch:  90 straight strokes in any direction, 8..48 frame units long, 0.8 wide,
//             h -= depth (0.12..0.35), tapering at both ends
//   scratch2: 260 strokes along one random direction (+- 6 degrees), 20..120 long,
//             0.6 wide, h += depth (0.06..0.2): a brushed look
// Strokes wrap around the edges. Where strokes cross, the deeper one counts.
void Scratch(Field& field, std::uint32_t seed, bool brushed, int threads) {
  const Frame frame(field);
  Random random(seed);
  Buffer<float>& mark = field.Spare();
  ForBands(frame.h, threads, [&](int begin, int end) {
    std::fill(mark.data() + std::size_t(begin) * frame.w, mark.data() + std::size_t(end) * frame.w,
              0.f);
  });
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
  ForBands(frame.h, threads, [&](int begin, int end) {
    const std::size_t first = std::size_t(begin) * frame.w;
    AddMarks(field.values.data() + first, mark.data() + first,
             (std::size_t(end) - std::size_t(begin)) * frame.w, sign);
  });
}

}  // namespace

int DefaultThreads(int width, int height) {
  if (static_cast<long long>(width) * height < 512LL * 512LL) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 2 ? 2 : 1;
}

namespace {

// One step that does not move the picture.
void ApplyInPlace(Field& field, const Step& step, std::uint32_t step_seed, int threads) {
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
    case Operation::kInvert:
      // invert: h = 1 - h.
      ForBands(field.height, threads, [&](int begin, int end) {
        for (float* v = field.Row(begin); v != field.Row(0) + std::size_t(end) * field.width; ++v) {
          *v = 1.f - *v;
        }
      });
      break;
    case Operation::kEmboss:
      Emboss(field, step, threads);
      break;
    case Operation::kScratch:
      Scratch(field, step_seed, false, threads);
      break;
    case Operation::kScratch2:
      Scratch(field, step_seed, true, threads);
      break;
    case Operation::kWhirl:
    case Operation::kRipple:
    case Operation::kTurbulence:
    case Operation::kSuperTur:
      break;  // moving steps: see ApplyRange
  }
}

// Steps [0, count) of `steps`, the first being the recipe's step number `first`.
void ApplyRange(Field& field, const Step* steps, std::size_t count, std::uint64_t seed,
                std::size_t first, int threads) {
  std::vector<std::unique_ptr<Mover>> chain;
  const auto flush = [&] {
    if (!chain.empty()) MoveField(field, chain, threads);
    chain.clear();
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Step& step = steps[i];
    const auto step_seed = static_cast<std::uint32_t>(StepSeed(seed, first + i));
    switch (step.operation) {
      case Operation::kWhirl:
        chain.push_back(std::make_unique<WhirlMover>(step));
        break;
      case Operation::kTurbulence:
        chain.push_back(std::make_unique<TurbulenceMover>(step, step_seed));
        break;
      case Operation::kSuperTur:
        if (step.numbers[0] > 0) chain.push_back(std::make_unique<SuperTurMover>(step, step_seed));
        break;
      case Operation::kRipple:
        chain.push_back(std::make_unique<RippleMover>(step));
        break;
      default:
        flush();
        ApplyInPlace(field, step, step_seed, threads);
        break;
    }
  }
  flush();
}

}  // namespace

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

// The levels: the values between the 0.5th and the 99.5th percentile are stretched over
// 0..1 (at most four times), so every recipe uses the whole gradient. The gradient runs
// from a dark shade (0.15 * c) at 0 through the colour c at 0.5 to a light tint
// (c + 0.8 * (255 - c)) at 1, along a smooth curve.
Image Colorize(const Field& field, const std::array<int, 3>& color, int threads) {
  constexpr int kBins = 1024;
  // One histogram a band, added up: counts do not depend on the split.
  std::vector<std::vector<std::uint32_t>> band_histograms(BandCount(field.height, threads),
                                                          std::vector<std::uint32_t>(kBins, 0));
  ForBandsIndexed(field.height, threads, [&](int band, int begin, int end) {
    // Four partial counts, so that neighbouring values in one bin do not wait on each other.
    std::vector<std::uint32_t> partial(4 * kBins, 0);
    std::vector<int> bins(field.width);
    for (int y = begin; y < end; ++y) {
      BinRow(field.Row(y), field.width, kBins, bins.data());
      int x = 0;
      for (; x + 4 <= field.width; x += 4) {
        ++partial[bins[x]];
        ++partial[kBins + bins[x + 1]];
        ++partial[2 * kBins + bins[x + 2]];
        ++partial[3 * kBins + bins[x + 3]];
      }
      for (; x < field.width; ++x) ++partial[bins[x]];
    }
    std::vector<std::uint32_t>& counts = band_histograms[band];
    for (int i = 0; i < kBins; ++i) {
      counts[i] = partial[i] + partial[kBins + i] + partial[2 * kBins + i] + partial[3 * kBins + i];
    }
  });
  std::vector<std::uint32_t> histogram(kBins, 0);
  for (const auto& counts : band_histograms) {
    for (int i = 0; i < kBins; ++i) histogram[i] += counts[i];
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
  // Each colour packed in four bytes, so that a pixel is one store of which the next pixel
  // overwrites the fourth byte.
  std::vector<std::uint32_t> packed(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) {
    const std::uint8_t bytes[4] = {gradient[i][0], gradient[i][1], gradient[i][2], 0};
    std::memcpy(&packed[i], bytes, 4);
  }
  ForBands(field.height, threads, [&](int begin, int end) {
    std::vector<int> steps(field.width);
    for (int y = begin; y < end; ++y) {
      std::uint8_t* out = image.rgb.data() + std::size_t(y) * field.width * 3;
      GradientSteps(field.Row(y), field.width, low, scale, kSteps, steps.data());
      const int last = field.width - 1;
      for (int x = 0; x < last; ++x) std::memcpy(out + 3 * x, &packed[steps[x]], 4);
      std::memcpy(out + 3 * last, gradient[steps[last]].data(), 3);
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

Image Render(const Recipe& recipe, int width, int height, int threads) {
  // A first step that paints every value without reading any (a base pattern) needs no
  // starting level: filling 33 MB at 4K only to overwrite it costs a pass.
  const bool painted = !recipe.steps.empty() && (recipe.steps[0].operation == Operation::kBaseTex ||
                                                 recipe.steps[0].operation == Operation::kWeird);
  Field field(width, height, painted ? std::nullopt : std::optional<float>(0.5f), threads);
  ApplySteps(field, recipe, 0, recipe.steps.size(), threads);
  return Colorize(field, recipe.color, threads);
}

}  // namespace qvr
