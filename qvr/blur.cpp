// smooth: the blur.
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
// Blur: a box of radius r pixels, k = floor(r) whole taps each side and the outermost taps
// weighted by the fraction f = r - k,
//   box(h)[i] = (sum_{|j| <= k} h[i + j] + f (h[i - k - 1] + h[i + k + 1])) / (2k + 1 + 2f),
// indices wrapping around, applied twice down the columns, then twice along the rows, which
// is close to a Gaussian. Running sums make the cost independent of the radius. The field is
// swept from top to bottom, sixteen rows at a time, into the spare buffer: the first column
// pass keeps its last 2k + 3 rows in a ring, the second runs on that ring, its sixteen rows go
// straight into a small interleaved buffer, get their two row passes there while in the
// cache, and go out to the spare buffer. A running sum's rounding depends on where it starts,
// so the rows are cut into chunks whose bounds depend only on the height and the radius; each
// chunk starts its sums afresh, and threads take whole chunks, so the thread count never
// changes the result.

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

// The same as DeinterleaveRows for rows of whole cache lines (w a multiple of 16, each row
// starting on a line), each line written whole past the cache (see PastCache).
template <bool kWide>
__attribute__((always_inline)) inline void DeinterleaveRowsPastCache(const float* __restrict in,
                                                                     int w, int count,
                                                                     float* const* out) {
  alignas(64) float lines[kLanes][2 * kLanes];
  for (int i = 0; i < w; i += 2 * kLanes) {
    for (int l = 0; l * kLanes < count; ++l) {
      for (int half = 0; half < 2; ++half) {
        const auto from = [&](int c) {
          return in + (i + half * kLanes + c) * kRowGroup + l * kLanes;
        };
        TransposeBlock<kWide>(from, [&](int r) { return lines[r] + half * kLanes; });
      }
      const int rows = std::min(kLanes, count - l * kLanes);
      for (int r = 0; r < rows; ++r) {
        float* to = out[l * kLanes + r] + i;
        for (int q = 0; q < 2 * kLanes; q += 4) StorePastCache(to + q, lines[r] + q);
      }
    }
  }
}

QVR_WIDE_VECTORS void DeinterleavePastCache(const float* __restrict in, int w, int count,
                                            float* const* out) {
  if (kWideShuffles) {
    DeinterleaveRowsPastCache<true>(in, w, count, out);
  } else {
    DeinterleaveRowsPastCache<false>(in, w, count, out);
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

// Chunks of rows, fixed by the height and the radius alone: as many as leave each at least
// 128 rows and 12 (k + 1), so that the 2k + 3 rows of the first pass that a chunk works out
// before its first row, and the sums it starts, add about a tenth to its own work (chunks
// of half that size cost a third more on one thread, and gained nothing on four).
int BlurChunks(int h, int k) {
  const long long least = std::max(128LL, 12LL * (k + 1));
  return static_cast<int>(std::max(1LL, h / least));
}

// The work space of one thread: the two column sums, the ring of 2k + 3 rows, two
// interleaved buffers and sixteen rows of the output, each starting on a cache line (rows
// of Stride(w) values).
std::size_t Stride(int w) { return (std::size_t(w) + 15) / 16 * 16; }
std::size_t BlurShare(int w, const BoxTaps& down, const BoxTaps& across) {
  return std::size_t(2 * down.k + 5 + kRowGroup) * Stride(w) +
         std::size_t(w + 4 * across.k + 4 + 2 * across.k + 3) * kRowGroup;
}

// Rows [begin, end) of the blur of the w x h field `in` into `out`; `columns` and `rows` say
// which passes are made.
void BlurChunk(const float* in, float* out, int w, int h, int begin, int end, bool columns,
               const BoxTaps& down, bool rows, const BoxTaps& across, float* work,
               const RowFinishes& finishes) {
  const int k = down.k, slots = 2 * k + 3, pad = 2 * across.k + 2;
  const std::size_t stride = Stride(w);
  const auto in_row = [&](int y) { return in + std::size_t(Wrap(y, h)) * w; };
  float* sum1 = work;
  float* sum2 = sum1 + stride;
  float* ring = sum2 + stride;
  float* a = ring + std::size_t(slots) * stride;
  float* row_ring = a + std::size_t(w + 2 * pad) * kRowGroup;
  float* staged = row_ring + std::size_t(2 * across.k + 3) * kRowGroup;
  // The ring holds rows first .. first + 2k + 2 of the first pass to start with, row z in
  // slot (z - first) mod (2k + 3).
  const int first = begin - k - 1;
  const auto slot = [&](int z) { return ring + std::size_t((z - first) % slots) * stride; };
  // A field far bigger than the caches goes out past the cache, rows with finishes first
  // finished in `staged`.
  const bool past_cache = PastCache(out, w, h);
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
    for (int r = 0; r < count; ++r) group_out[r] = out + std::size_t(y0 + r) * w;
    if (past_cache && finishes.empty()) {
      DeinterleavePastCache(middle, w, count, group_out);
    } else if (past_cache) {
      float* staged_rows[kRowGroup];
      for (int r = 0; r < count; ++r) staged_rows[r] = staged + std::size_t(r) * w;
      Deinterleave(middle, w, count, staged_rows);
      FinishRowsAt(finishes, staged, w, y0, y0 + count);
      for (int r = 0; r < count; ++r) CopyPastCache(group_out[r], staged_rows[r], w);
    } else {
      Deinterleave(middle, w, count, group_out);
      FinishRows(finishes, out, w, y0, y0 + count);
    }
  }
  if (past_cache) EndStoresPastCache();
}

void BlurPixels(Field& field, float radius_x, float radius_y, int threads,
                const RowFinishes& finishes) {
  const int w = field.width, h = field.height;
  const bool columns = radius_y > 0.f, rows = radius_x > 0.f;  // false for NaN too
  if (!columns && !rows) {
    ForBands(h, threads,
             [&](int begin, int end) { FinishRows(finishes, field.values.data(), w, begin, end); });
    return;
  }
  const BoxTaps down(columns ? std::min(radius_y, kMaxBlurRadius) : 0.f);
  const BoxTaps across(rows ? std::min(radius_x, kMaxBlurRadius) : 0.f);
  const int chunks = BlurChunks(h, down.k);
  const int workers = std::max(1, std::min(threads, chunks));
  // Each worker's work space, kept with the field for the blurs that follow.
  const std::size_t share = BlurShare(w, down, across), size = share * workers + 16;
  Buffer<float>& work = field.spare[1];
  if (work.size() < size) {
    Buffer<float>().swap(work);
    work.resize(size);
  }
  float* shares = work.data();
  shares += (16 - reinterpret_cast<std::uintptr_t>(shares) / sizeof(float) % 16) % 16;
  Buffer<float>& out = field.Spare(0);
  const auto bound = [&](int c) {
    return static_cast<int>(static_cast<long long>(h) * c / chunks);
  };
  const auto chunk = [&](int worker, int c) {
    BlurChunk(field.values.data(), out.data(), w, h, bound(c), bound(c + 1), columns, down, rows,
              across, shares + share * worker, finishes);
  };
  if (workers == 1) {
    for (int c = 0; c < chunks; ++c) chunk(0, c);
  } else {
    BandPool::Get().Run(workers, chunks, chunk);
  }
  field.values.swap(out);
}

}  // namespace

void Blur(Field& field, float radius_units, int threads, const RowFinishes& finishes) {
  const Frame frame(field);
  BlurPixels(field, radius_units * frame.px_per_unit_x, radius_units * frame.px_per_unit_y, threads,
             finishes);
}

}  // namespace qvr::detail

namespace qvr {

void BoxBlur(Field& field, float radius_x, float radius_y, int threads) {
  field.levels.clear();
  detail::BlurPixels(field, radius_x, radius_y, threads, {});
}

}  // namespace qvr
