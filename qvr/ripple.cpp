// ripple: concentric waves that move the picture along their radius and raise it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "qvr/movement.h"

namespace qvr::detail {
namespace {

// ripple X Y R L: concentric waves of wavelength L around (X, Y), fading out at radius R:
//   a(r) = (1 - r^2 / R^2)^2 * sin(2 pi r / L),  r < R
// The picture moves along the radius by kPushPerWavelength * L * a(r) frame units, and h
// rises by kRise * a(r) (clamped to 0..1 when the field is sampled).
constexpr float kPushPerWavelength = 0.3f;
constexpr float kRise = 0.08f;

// The ripple at offset (dx, dy) from a copy of its centre, d2 = dx^2 + dy^2: the move per
// unit of offset, push * a / r (push = kPushPerWavelength * L), and the rise kRise * a.
// Every row loop below works the ripple out through this one formula.
inline void RippleAt(float d2, float push, float inv_l, float inv_r2, float& scale, float& rise) {
  const float t = std::min(1.f, d2 * inv_r2);
  const float r = std::sqrt(d2);
  const float a = (1.f - t) * (1.f - t) * SinTurnsPoly(r * inv_l);
  scale = r > 0.f ? push * a / r : 0.f;
  rise = kRise * a;
}

// The ripple's profile at offsets (dx(k), dy) from a copy of its centre, dx(k) = dx0 + k step,
// for k0 <= k < k1: the move per unit of offset into scale[k - first], the rise kRise a into
// rise[k - first].
QVR_WIDE_VECTORS void RippleProfile(int k0, int k1, float dx0, float step, float dy2, float push,
                                    float inv_l, float inv_r2, float* __restrict scale,
                                    float* __restrict rise, int first) {
  for (int k = k0; k < k1; ++k) {
    const float dx = dx0 + static_cast<float>(k) * step;
    RippleAt(dx * dx + dy2, push, inv_l, inv_r2, scale[k - first], rise[k - first]);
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
// moved and raised by the ripple: us += scale dx, vs += scale dy, rise += kRise a.
QVR_WIDE_VECTORS void ShiftAndRaise(float* __restrict us, float* __restrict vs,
                                    float* __restrict rise, int k0, int k1, float dx0, float step,
                                    float dy, float dy2, float push, float inv_l, float inv_r2) {
  for (int k = k0; k < k1; ++k) {
    const float dx = dx0 + static_cast<float>(k) * step;
    float scale, raised;
    RippleAt(dx * dx + dy2, push, inv_l, inv_r2, scale, raised);
    us[k] += scale * dx;
    vs[k] += scale * dy;
    rise[k] += raised;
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
    float scale, raised;
    RippleAt(dx * dx + dy2, push, inv_l, inv_r2, scale, raised);
    us[k] += scale * dx;
    vs[k] += scale * dy;
    rise[k] += raised;
    keep_scale[k - first] = scale;
    keep_rise[k - first] = raised;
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
    float scale, raised;
    RippleAt(dx * dx + dy * dy, push, inv_l, inv_r2, scale, raised);
    lift[k] += raised;
    du[k - first] += scale * dx;
    dv[k - first] += scale * dy;
  }
}

class Ripple : public Mover {
 public:
  explicit Ripple(const Step& step)
      : cx_(static_cast<float>(step.numbers[0])),
        cy_(static_cast<float>(step.numbers[1])),
        radius_(static_cast<float>(step.numbers[2])),
        wavelength_(static_cast<float>(step.numbers[3])),
        r2_(radius_ * radius_),
        inv_r2_(1.f / r2_),
        inv_l_(1.f / wavelength_),
        push_(kPushPerWavelength * wavelength_),
        copies_(Copies(radius_)) {}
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
  float Detail() const override { return 0.5f * wavelength_; }
  float MaxShift() const override { return push_ * static_cast<float>(copies_ * copies_); }
  double NodeWork() const override { return kNodeWorkPerCopy * copies_ * copies_; }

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
      const float near_x = Nearest(us[k] - cx), near_y = Nearest(vs[k] - cy);
      const float dx = near_x + CopyOffset(copy_x, near_x);
      const float dy = near_y + CopyOffset(copy_y, near_y);
      float scale, raised;
      RippleAt(dx * dx + dy * dy, push, inv_l, inv_r2, scale, raised);
      lift[k] += raised;
      du[k] += scale * dx;
      dv[k] += scale * dy;
    }
  }

  float cx_, cy_, radius_, wavelength_, r2_, inv_r2_, inv_l_, push_;
  int copies_;
};

}  // namespace

std::unique_ptr<Mover> MakeRipple(const Step& step) { return std::make_unique<Ripple>(step); }

}  // namespace qvr::detail
