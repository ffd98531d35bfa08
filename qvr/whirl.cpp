// whirl: the picture turned around a centre, the more the nearer to it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "qvr/movement.h"

namespace qvr::detail {
namespace {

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

class Whirl : public Mover {
 public:
  explicit Whirl(const Step& step)
      : cx_(static_cast<float>(step.numbers[0])),
        cy_(static_cast<float>(step.numbers[1])),
        radius_(static_cast<float>(step.numbers[2])),
        turns_(static_cast<float>(step.numbers[3]) / 360.f),
        inv_r2_(1.f / (radius_ * radius_)),
        copies_(Copies(radius_)) {}
  // The turns of all copies for a row of points at once, in vector code (no lift).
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
  double NodeWork() const override { return kNodeWorkPerCopy * copies_ * copies_; }

 private:
  float cx_, cy_, radius_, turns_, inv_r2_;
  int copies_;
};

}  // namespace

std::unique_ptr<Mover> MakeWhirl(const Step& step) { return std::make_unique<Whirl>(step); }

}  // namespace qvr::detail
