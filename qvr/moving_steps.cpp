// The steps that move the picture: whirl, ripple, turbulence, supertur, and the resampling of
// the field through their composed movement.
#include "qvr/operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qvr/texture_kit.h"

namespace qvr::detail {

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
  virtual void MoveAndLiftRow(float* us, float* vs, float* lift, int count, float /*v*/,
                              float /*start_u*/, float /*step_u*/, float /*margin*/) const {
    for (int k = 0; k < count; ++k) MoveAndLift(us[k], vs[k], lift[k]);
  }
  // How far the step can move a point in each direction, at most (frame units).
  virtual float MaxShift() const = 0;
  // Whether the step adds to the values (Lift), as a ripple does.
  virtual bool Lifts() const { return false; }
  // What the step adds to the value that it moves to (u, v) (a ripple's rise), or 0.
  virtual float Lift(float /*u*/, float /*v*/) const { return 0.f; }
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

namespace {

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
  // The same for a row of points at once, in vector code (no lift, no use for the grid row).
  void MoveAndLiftRow(float* us, float* vs, float* /*lift*/, int count, float /*v*/,
                      float /*start_u*/, float /*step_u*/, float /*margin*/) const override {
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
  // The same for a row of points at once, in vector code (no lift, no use for the grid row).
  void MoveAndLiftRow(float* us, float* vs, float* /*lift*/, int count, float /*v*/,
                      float /*start_u*/, float /*step_u*/, float /*margin*/) const override {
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
               float* /*lift*/) const override {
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
  // The same for a row of points at once, in vector code (no lift, no use for the grid row).
  void MoveAndLiftRow(float* us, float* vs, float* /*lift*/, int count, float /*v*/,
                      float /*start_u*/, float /*step_u*/, float /*margin*/) const override {
    Warp(us, vs, count,
         [&](const LatticeNoise& noise, const float* at_u, float weight, float* out) {
           noise.AddAt(at_u, vs, count, weight, out);
         });
  }
  // The grid row: all its points at height v, also where the first noise moved them to.
  void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
               float* /*lift*/) const override {
    FillGridRow(start_u, step_u, v, count, us, vs);
    Warp(us, vs, count,
         [&](const LatticeNoise& noise, const float* at_u, float weight, float* out) {
           noise.AddAtHeight(at_u, v, count, weight, out);
         });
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
  // The warp of the warp for a row of points: add(noise, us, weight, out) adds weight times
  // the noise at the points (us[k], their height) to out, for the first noise at the points
  // and for the second where the first moved them across.
  template <typename AddNoise>
  void Warp(float* us, float* vs, int count, const AddNoise& add) const {
    RowScratch work(3 * std::size_t(count));
    float* du = work.data();
    std::fill(du, du + 2 * std::size_t(count), 0.f);
    float* dv = work.data() + count;
    float* moved_u = work.data() + 2 * std::size_t(count);
    for (const Octave& o : octaves_) add(o.first, us, o.weight, du);
    for (int k = 0; k < count; ++k) {
      du[k] *= amount_;
      moved_u[k] = us[k] + du[k];
    }
    for (const Octave& o : octaves_) add(o.second, moved_u, o.weight, dv);
    for (int k = 0; k < count; ++k) {
      us[k] += du[k];
      vs[k] += amount_ * dv[k];
    }
  }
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
          s.count, s.out);
  }

  const float* values_;
  int w_, h_;
  bool prefetch_;
  Space spaces_[2];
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

}  // namespace

MovingSteps::MovingSteps() = default;
MovingSteps::~MovingSteps() = default;

bool MovingSteps::Add(const Step& step, std::uint32_t seed) {
  switch (step.operation) {
    case Operation::kWhirl:
      chain_.push_back(std::make_unique<WhirlMover>(step));
      return true;
    case Operation::kTurbulence:
      chain_.push_back(std::make_unique<TurbulenceMover>(step, seed));
      return true;
    case Operation::kSuperTur:
      // supertur 0 moves nothing.
      if (step.numbers[0] > 0) chain_.push_back(std::make_unique<SuperTurMover>(step, seed));
      return true;
    case Operation::kRipple:
      chain_.push_back(std::make_unique<RippleMover>(step));
      return true;
    default:
      return false;
  }
}

void MovingSteps::Apply(Field& field, int threads) {
  if (!chain_.empty()) MoveField(field, chain_, threads);
  chain_.clear();
}

}  // namespace qvr::detail
