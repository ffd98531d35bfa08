// turbulence: the picture moved by smooth noise of four octaves.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "qvr/lattice_noise.h"
#include "qvr/movement.h"

namespace qvr::detail {
namespace {

// turbulence a1 a2 a3 a4 SX SY: moves the picture by noise of four octaves of 4, 8, 16
// and 32 cells across the frame, weighted a1..a4:
//   d_u = SX / 2 * sum_k (a_k / 4) * n_k(u, v),  d_v = SY / 2 * sum_k (a_k / 4) * m_k(u, v)
// with n_k and m_k independent noise in [-1, 1].
class Turbulence : public Mover {
 public:
  Turbulence(const Step& step, std::uint32_t seed) {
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
  // Points anywhere, in vector code (no lift).
  void MoveAndLiftRow(float* us, float* vs, float* /*lift*/, int count, float /*v*/,
                      float /*start_u*/, float /*step_u*/, float /*margin*/) const override {
    Shift(us, vs, count, [&](const LatticeNoise& noise, float amount, float* out) {
      noise.AddAt(us, vs, count, amount, out);
    });
  }
  // The grid row: all its points at height v.
  void MoveRow(float v, float start_u, float step_u, int count, float* us, float* vs,
               float* /*lift*/) const override {
    FillGridRow(start_u, step_u, v, count, us, vs);
    Shift(us, vs, count, [&](const LatticeNoise& noise, float amount, float* out) {
      noise.AddAtHeight(us, v, count, amount, out);
    });
  }
  float Detail() const override { return detail_; }
  double NodeWork() const override { return kNodeWorkPerNoise * 2 * octaves_.size(); }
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
  // The octaves' moves of a row of points: add(noise, amount, out) adds amount times the
  // noise at the points to out, across and down, before the points move.
  template <typename AddNoise>
  void Shift(float* us, float* vs, int count, const AddNoise& add) const {
    RowScratch moves(2 * std::size_t(count));
    float* du = moves.data();
    float* dv = moves.data() + count;
    std::fill(du, du + 2 * std::size_t(count), 0.f);
    for (const Octave& o : octaves_) {
      add(o.along_u, o.amount_u, du);
      add(o.along_v, o.amount_v, dv);
    }
    AddMoves(us, vs, du, dv, 0, count);
  }
  std::vector<Octave> octaves_;
  float detail_ = 256.f;
};

}  // namespace

std::unique_ptr<Mover> MakeTurbulence(const Step& step, std::uint32_t seed) {
  return std::make_unique<Turbulence>(step, seed);
}

}  // namespace qvr::detail
