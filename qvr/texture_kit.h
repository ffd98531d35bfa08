#pragma once

// What every operation of the renderer uses: arithmetic that gives the same bits on every
// machine, the generators, the split of the work into bands of rows, the frame and the
// bilinear sample. Internal to the renderer.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "qvr/texture.h"

namespace qvr::detail {

// The loops that carry most of the work come in three builds, chosen when the program
// starts: one for processors with 512-bit vectors, one for those with 256-bit vectors and
// one for any other. All do the same operations on every value in the same order, so they
// give the same bits (the tests compare them with programs built without the wide builds,
// qvr_narrow, and without the widest, qvr_avx2).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QVR_ONE_BUILD)
#if defined(QVR_NO_512_BUILD)
#define QVR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QVR_WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#else
#define QVR_WIDE_VECTORS
#endif

// Output that nothing reads again soon (a field far bigger than the caches, which the next
// step reads from memory anyway) can be written past the cache, a whole cache line at a
// time: a line that is only written is then not read from memory first. Where the processor
// has such stores (SSE2) and the field's rows are whole lines that start on one.
#if defined(__SSE2__)
constexpr bool kCanStorePastCache = true;
// Four floats at `to` (16-byte aligned) from `from` (the same).
inline void StorePastCache(float* to, const float* from) { _mm_stream_ps(to, _mm_load_ps(from)); }
// Orders the stores past the cache before whatever the thread does next; every thread that
// made some calls it before its work is taken as done.
inline void EndStoresPastCache() { _mm_sfence(); }
#else
constexpr bool kCanStorePastCache = false;
inline void StorePastCache(float* to, const float* from) { std::copy_n(from, 4, to); }
inline void EndStoresPastCache() {}
#endif
// n values (a multiple of 4) from `from` to `to` past the cache, both 16-byte aligned.
inline void CopyPastCache(float* to, const float* from, int n) {
  for (int i = 0; i < n; i += 4) StorePastCache(to + i, from + i);
}
// Fields of more values than this are far bigger than the caches.
inline constexpr std::size_t kPastCacheValues = std::size_t(1) << 20;
// Whether the rows of the w x h field at `values` are written past the cache.
inline bool PastCache(const float* values, int w, int h) {
  return kCanStorePastCache && std::size_t(w) * std::size_t(h) > kPastCacheValues && w % 16 == 0 &&
         reinterpret_cast<std::uintptr_t>(values) % 64 == 0;
}

// ---------------------------------------------------------------------------------------
// Arithmetic that gives the same bits on every machine: no library transcendental
// functions (their last bit may differ between builds and processors), only the four
// basic operations, square roots and our own tables.

constexpr double kPi = 3.14159265358979323846;

// sin and cos of x by reduction to a quarter turn and Taylor series to x^13 (error below
// 1e-11), far more than the float tables built from them need.
inline void SinCos(double x, double& s, double& c) {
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
inline const SineTable& Sines() {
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

inline std::uint64_t StepSeed(std::uint64_t seed, std::size_t index) {
  Random random(seed ^ (0xd1b54a32d192ed03ULL * (index + 1)));
  return random.Next();
}

// ---------------------------------------------------------------------------------------
// Work split: rows in bands of kBandRows, whose bounds depend on the picture alone, handed
// to the threads as each is free. Every value is computed the same way whichever band holds
// it and whichever thread runs the band, so the thread count never changes the picture.

inline constexpr int kBandRows = 16;

// How many bands ForBands makes of `count` rows.
inline int BandCount(int count) { return std::max(1, (count + kBandRows - 1) / kBandRows); }

// A pool of helper threads that live as long as the program, so that an operation hands its
// work to threads that are already there instead of starting new ones. The caller works too,
// and tasks go to whichever thread is free: when the caller has found no task left, helpers
// that have not come yet (on a busy machine, or for a short job) no longer join, and the
// caller waits only for those still at a task. One caller at a time uses the pool; another
// (or a task that splits its own work) runs its tasks on its own thread, which gives the
// same values.
class BandPool {
 public:
  static BandPool& Get() {
    static BandPool pool;
    return pool;
  }
  ~BandPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_.store(true, std::memory_order_relaxed);
    }
    start_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  // task(worker, i) for each i in [0, tasks), on at most `workers` threads, each with its
  // own worker number below `workers` (the calling thread is worker 0). Returns when all ran.
  template <typename Task>
  void Run(int workers, int tasks, const Task& task) {
    workers = std::min(workers, tasks);
    if (workers <= 1 || busy_.exchange(true, std::memory_order_acquire)) {
      for (int i = 0; i < tasks; ++i) task(0, i);
      return;
    }
    std::atomic<int> next{0};
    const std::function<void(int)> job = [&](int worker) {
      for (int i = next.fetch_add(1, std::memory_order_relaxed); i < tasks;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        task(worker, i);
      }
    };
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (static_cast<int>(helpers_.size()) < workers - 1) {
        helpers_.emplace_back([this] { Serve(); });
      }
      job_ = &job;
      workers_ = workers;
      joined_ = 1;
      generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    start_.notify_all();
    job(0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = nullptr;
    }
    SpinWhile([this] { return active_.load(std::memory_order_acquire) != 0; });
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return active_.load(std::memory_order_relaxed) == 0; });
    busy_.store(false, std::memory_order_release);
  }

 private:
  BandPool() = default;
  // Waits while `waiting()` holds, for at most about 50 microseconds, without sleeping: the
  // jobs of one render follow each other closely, and waking a thread that went to sleep
  // takes tens of microseconds, which at 256 x 256 cost more than the helpers saved.
  template <typename Waiting>
  static void SpinWhile(const Waiting& waiting) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (waiting()) {
      for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      if (std::chrono::steady_clock::now() > until) return;
    }
  }
  void Serve() {
    std::uint64_t seen = 0;
    for (;;) {
      SpinWhile([&] {
        return generation_.load(std::memory_order_acquire) == seen &&
               !stopping_.load(std::memory_order_relaxed);
      });
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] {
        return stopping_.load(std::memory_order_relaxed) ||
               generation_.load(std::memory_order_relaxed) != seen;
      });
      if (stopping_.load(std::memory_order_relaxed)) return;
      seen = generation_.load(std::memory_order_relaxed);
      if (job_ == nullptr || joined_ >= workers_) continue;
      const std::function<void(int)>* job = job_;
      const int worker = joined_++;
      active_.fetch_add(1, std::memory_order_relaxed);
      lock.unlock();
      (*job)(worker);
      lock.lock();
      if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_one();
    }
  }

  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> helpers_;
  const std::function<void(int)>* job_ = nullptr;  // null once the caller found no task left
  int workers_ = 0;
  int joined_ = 0;                            // the workers so far, the caller included
  std::atomic<int> active_{0};                // helpers at the job; changed under the lock
  std::atomic<std::uint64_t> generation_{0};  // the jobs posted; changed under the lock
  std::atomic<bool> stopping_{false};
};

// work(band, begin, end) for each band of `count` rows, on up to `threads` threads. On one
// thread the rows go as one band: the values are the same, without the bands' setup.
template <typename Work>
void ForBandsIndexed(int count, int threads, const Work& work) {
  if (threads <= 1 || count <= kBandRows) {
    work(0, 0, count);
    return;
  }
  BandPool::Get().Run(threads, BandCount(count), [&](int, int band) {
    work(band, band * kBandRows, std::min(count, (band + 1) * kBandRows));
  });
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

}  // namespace qvr::detail
