// The steps that move the picture, gathered while they follow each other, and the resampling
// of the field through their composed movement (the steps themselves: whirl.cpp, ripple.cpp,
// turbulence.cpp, supertur.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qvr/movement.h"
#include "qvr/operations.h"
#include "qvr/texture_kit.h"

namespace qvr::detail {

QVR_WIDE_VECTORS void FillGridRow(float start, float step, float v, int count, float* __restrict us,
                                  float* __restrict vs) {
  for (int k = 0; k < count; ++k) {
    us[k] = start + static_cast<float>(k) * step;
    vs[k] = v;
  }
}

QVR_WIDE_VECTORS void AddMoves(float* __restrict us, float* __restrict vs,
                               const float* __restrict du, const float* __restrict dv, int lo,
                               int hi) {
  for (int k = lo; k < hi; ++k) {
    us[k] += du[k - lo];
    vs[k] += dv[k - lo];
  }
}

int MovementGrid(float detail, int w, int h) {
  const float px_per_unit = std::min(static_cast<float>(w), static_cast<float>(h)) / 256.f;
  return std::clamp(FloorInt(0.5f * detail * px_per_unit), 1, 8);
}

namespace {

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
// its top-left corner at[k], and its right and lower neighbours (which wrap around at the last
// column and row) the weights wx[k] and wy[k]. Returns the blocks of 8 samples that hold one
// whose right or lower neighbour wraps around, bit b for block b. The picture has at most
// 8192 x 8192 pixels, so places fit an int.
QVR_WIDE_VECTORS unsigned Locate(const float* __restrict xs, const float* __restrict x_rises,
                                 const float* __restrict ys, const float* __restrict y_rises,
                                 float fy, int w, int h, int count, float* __restrict wx,
                                 float* __restrict wy, int* __restrict at) {
  const float width = static_cast<float>(w), height = static_cast<float>(h);
  const float inverse_w = 1.f / width, inverse_h = 1.f / height;
  unsigned wrapped = 0;
  for (int k = 0; k < count; ++k) {
    const int x0 = PixelOf(xs[k] + x_rises[k] * fy, w, width, inverse_w, wx[k]);
    const int y0 = PixelOf(ys[k] + y_rises[k] * fy, h, height, inverse_h, wy[k]);
    at[k] = y0 * w + x0;
    const bool right_wraps = x0 + 1 == w, lower_wraps = y0 + 1 == h;
    wrapped |= (right_wraps || lower_wraps ? 1u : 0u) << (k / 8);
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

// The same corners one by one, for any samples of the w x h field: the steps to the right and
// lower neighbours are worked out from the place (the blocks that need this are few).
void GatherCorners(const float* __restrict values, int begin, int end, const int* __restrict at,
                   int w, int h, float* __restrict top, float* __restrict bottom) {
  for (int k = begin; k < end; k += 8) {
    for (int i = 0; i < 8; ++i) {
      const float* p = values + at[k + i];
      const int slot = 2 * (k + kSlot[i]);
      const int x0 = at[k + i] % w, y0 = at[k + i] / w;
      const int right = x0 + 1 == w ? 1 - w : 1, down = y0 + 1 == h ? (1 - h) * w : w;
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
// clamped to 0..1, written past the cache when `past_cache` (see PastCache):
//   upper = tl + (tr - tl) * wx,  lower = bl + (br - bl) * wx,  v = upper + (lower - upper) * wy.
QVR_WIDE_VECTORS void Blend(const float* __restrict top, const float* __restrict bottom,
                            const float* __restrict wx, const float* __restrict wy,
                            const float* __restrict lifts, bool lifted, int count, bool past_cache,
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
    if (k + 8 <= count && past_cache) {
      StorePastCache(out + k, reinterpret_cast<const float*>(&v));
      StorePastCache(out + k + 4, reinterpret_cast<const float*>(&v) + 4);
    } else if (k + 8 <= count) {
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
// worked out when it is taken and its corners read when the second piece after it is
// taken, so that with `prefetch` (a field far bigger than the caches) the reads of a piece
// are announced to the memory while the two pieces before it are sampled (one piece ahead
// was a few per cent slower at 3840 x 2160, three no faster than two). With `past_cache` the
// samples are written past the cache, and Finish orders those stores.
class PieceSampler {
 public:
  PieceSampler(const float* values, int w, int h, bool prefetch, bool past_cache)
      : values_(values), w_(w), h_(h), prefetch_(prefetch), past_cache_(past_cache) {}
  PieceSampler(const PieceSampler&) = delete;
  PieceSampler& operator=(const PieceSampler&) = delete;
  ~PieceSampler() = default;

  // Takes the next piece of `count` <= kPiece pixels, to be written to out.
  void Take(const PieceSource& from, int count, float* out) {
    Space& next = spaces_[taken_ % kSpaces];
    next.wrapped = Locate(from.xs, from.x_rises, from.ys, from.y_rises, from.fy, w_, h_, count,
                          next.wx.data(), next.wy.data(), next.at.data());
    next.lifted = from.lifted;
    if (from.lifted) BlendDown(from.lifts, from.lift_rises, from.fy, count, next.lifts.data());
    // The gathers and the blend go by blocks of 8: the rest of the last block reads the
    // first value.
    for (int k = count; k % 8 != 0; ++k) next.at[k] = 0;
    next.count = count;
    next.out = out;
    if (prefetch_) {
      // Every fourth pixel's top and bottom rows: a cache line holds 16 values, so the
      // pixels between mostly read the same lines, and the fetches already asked for fill
      // the processor's queue. The row below is taken without its wrap: a hint may point
      // anywhere.
      const auto base = reinterpret_cast<std::uintptr_t>(values_);
      const std::uintptr_t below = sizeof(float) * static_cast<std::uintptr_t>(w_);
      for (int k = 0; k < count; k += 4) {
        const std::uintptr_t at = base + sizeof(float) * static_cast<std::uintptr_t>(next.at[k]);
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        __builtin_prefetch(reinterpret_cast<const void*>(at + below));
      }
    }
    if (taken_ >= kSpaces - 1) Sample(spaces_[(taken_ - (kSpaces - 1)) % kSpaces]);
    ++taken_;
  }
  // Samples the pieces taken and not yet sampled.
  void Finish() {
    for (unsigned t = taken_ >= kSpaces - 1 ? taken_ - (kSpaces - 1) : 0; t < taken_; ++t) {
      Sample(spaces_[t % kSpaces]);
    }
    taken_ = 0;
    if (past_cache_) EndStoresPastCache();
  }

 private:
  struct Space {
    std::vector<float> wx = std::vector<float>(kPiece), wy = std::vector<float>(kPiece),
                       lifts = std::vector<float>(kPiece);
    std::vector<float> top = std::vector<float>(2 * kPiece),
                       bottom = std::vector<float>(2 * kPiece);
    std::vector<int> at = std::vector<int>(kPiece);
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
          GatherCorners(values_, k, k + 8, s.at.data(), w_, h_, s.top.data(), s.bottom.data());
        } else {
          GatherPairs(values_, k, k + 8, s.at.data(), w_, s.top.data(), s.bottom.data());
        }
      }
    }
    Blend(s.top.data(), s.bottom.data(), s.wx.data(), s.wy.data(), s.lifts.data(), s.lifted,
          s.count, past_cache_, s.out);
  }

  const float* values_;
  int w_, h_;
  bool prefetch_, past_cache_;
  static constexpr unsigned kSpaces = 3;  // the piece taken last and the two before it
  Space spaces_[kSpaces];
  unsigned taken_ = 0;
};

// Runs of G pixels between the nodes first .. first + runs of a row G pixels apart, in
// vector code (the same values as Stretch), one function for each grid of 2 to 8.
#define QVR_STRETCH_RUNS(G)                                                                   \
  QVR_WIDE_VECTORS void StretchRuns##G(const float* __restrict nodes, int first, int runs,    \
                                       const float* __restrict frac, float* __restrict out) { \
    for (int i = 0; i < runs; ++i) {                                                          \
      const float left = nodes[first + i], step = nodes[first + i + 1] - left;                \
      for (int s = 0; s < G; ++s) out[G * i + s] = left + step * frac[s];                     \
    }                                                                                         \
  }
QVR_STRETCH_RUNS(2)
QVR_STRETCH_RUNS(3)
QVR_STRETCH_RUNS(4)
QVR_STRETCH_RUNS(5)
QVR_STRETCH_RUNS(6)
QVR_STRETCH_RUNS(7)
QVR_STRETCH_RUNS(8)
#undef QVR_STRETCH_RUNS

using StretchRunsFunction = void (*)(const float*, int, int, const float*, float*);
constexpr StretchRunsFunction kStretchRuns[9] = {nullptr,      nullptr,      StretchRuns2,
                                                 StretchRuns3, StretchRuns4, StretchRuns5,
                                                 StretchRuns6, StretchRuns7, StretchRuns8};

// Values at pixels x0 .. x0 + count - 1 along a row of nodes `grid` pixels apart, blended
// between neighbouring nodes; frac[s] = s / grid.
void Stretch(const float* __restrict nodes, int x0, int count, int grid,
             const float* __restrict frac, float* __restrict out) {
  if (grid >= 2 && x0 % grid == 0 && count >= grid) {
    const int runs = count / grid;
    kStretchRuns[grid](nodes, x0 / grid, runs, frac, out);
    x0 += grid * runs;
    count -= grid * runs;
    out += grid * runs;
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
void MoveField(Field& field, const std::vector<std::unique_ptr<Mover>>& movers, int threads,
               const RowFinishes& finishes) {
  const Frame frame(field);
  float detail = 256.f;
  for (const auto& mover : movers) detail = std::min(detail, mover->Detail());
  const int grid = MovementGrid(detail, frame.w, frame.h);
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
  // And with no finish to read the rows back at once, the samples go out past the cache.
  const bool past_cache = finishes.empty() && PastCache(out.data(), frame.w, frame.h);
  if (grid == 1) {
    // A node on every pixel: each band works its rows of nodes out and samples them at once.
    ForBands(frame.h, threads, [&](int begin, int end) {
      std::vector<float> xs(nodes_x), ys(nodes_x), lift(nodes_x), flat(kPiece, 0.f);
      PieceSampler sampler(in, frame.w, frame.h, prefetch, past_cache);
      for (int y = begin, finished = begin; y < end; ++y) {
        std::fill(lift.begin(), lift.end(), 0.f);
        move_nodes(y, xs.data(), ys.data(), lift.data());
        for (int x0 = 0; x0 < frame.w; x0 += kPiece) {
          const PieceSource from{xs.data() + x0,   flat.data(), ys.data() + x0, flat.data(),
                                 lift.data() + x0, flat.data(), lifted,         0.f};
          sampler.Take(from, std::min(kPiece, frame.w - x0),
                       out.data() + std::size_t(y) * frame.w + x0);
        }
        // The finishes follow a few rows behind, while those are in the cache.
        if (!finishes.empty() && (y + 1 - finished == kBandRows || y + 1 == end)) {
          sampler.Finish();
          FinishRows(finishes, out.data(), frame.w, finished, y + 1);
          finished = y + 1;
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
  // A big field's rows that have finishes are sampled into a buffer of the band's own, a few
  // rows at a time, finished there and go out past the cache.
  const bool staged = !finishes.empty() && PastCache(out.data(), frame.w, frame.h);
  const int tile_rows = staged ? kBandRows : kTile / 2;
  ForBands(frame.h, threads, [&](int begin, int end) {
    PieceSampler sampler(in, frame.w, frame.h, prefetch, past_cache);
    Buffer<float> staging(staged ? std::size_t(tile_rows) * frame.w + 16 : 0);
    float* const staged_rows =
        staging.data() + (16 - reinterpret_cast<std::uintptr_t>(staging.data()) / 4 % 16) % 16;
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
    for (int tile_y = begin; tile_y < end; tile_y += tile_rows) {
      const int tile_end = std::min(end, tile_y + tile_rows);
      for (int x0 = 0; x0 < frame.w; x0 += kTile) {
        const int count = std::min(kTile, frame.w - x0);
        int stretched_row = -2;
        for (int y = tile_y; y < tile_end; ++y) {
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
          float* const to = staged ? staged_rows + std::size_t(y - tile_y) * frame.w
                                   : out.data() + std::size_t(y) * frame.w;
          sampler.Take(from, count, to + x0);
        }
      }
      // The tiles' rows are done: their finishes, while they are in the cache.
      if (staged) {
        sampler.Finish();
        FinishRowsAt(finishes, staged_rows, frame.w, tile_y, tile_end);
        for (int y = tile_y; y < tile_end; ++y) {
          CopyPastCache(out.data() + std::size_t(y) * frame.w,
                        staged_rows + std::size_t(y - tile_y) * frame.w, frame.w);
        }
      } else if (!finishes.empty()) {
        sampler.Finish();
        FinishRows(finishes, out.data(), frame.w, tile_y, tile_end);
      }
    }
    sampler.Finish();
    if (staged) EndStoresPastCache();
  });
  field.values.swap(out);
}

}  // namespace

MovingSteps::MovingSteps() = default;
MovingSteps::~MovingSteps() = default;

bool MovingSteps::Add(const Step& step, std::uint32_t seed) {
  switch (step.operation) {
    case Operation::kWhirl:
      chain_.push_back(MakeWhirl(step));
      return true;
    case Operation::kTurbulence:
      chain_.push_back(MakeTurbulence(step, seed));
      return true;
    case Operation::kSuperTur:
      // supertur 0 moves nothing.
      if (step.numbers[0] > 0) chain_.push_back(MakeSuperTur(step, seed));
      return true;
    case Operation::kRipple:
      chain_.push_back(MakeRipple(step));
      return true;
    default:
      return false;
  }
}

double MovingSteps::Work(int width, int height) const {
  if (chain_.empty()) return 0.;
  float detail = 256.f;
  for (const auto& mover : chain_) detail = std::min(detail, mover->Detail());
  const int grid = MovementGrid(detail, width, height);
  const double nodes =
      double((width + grid - 1) / grid + 1) * double((height + grid - 1) / grid + 1);
  double work = kSampleWork * double(width) * double(height);
  for (const auto& mover : chain_) work += mover->NodeWork() * nodes;
  return work;
}

void MovingSteps::Clear() { chain_.clear(); }

void MovingSteps::Apply(Field& field, int threads, const RowFinishes& finishes) {
  if (!chain_.empty()) MoveField(field, chain_, threads, finishes);
  chain_.clear();
}

}  // namespace qvr::detail