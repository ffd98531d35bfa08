// supertur: the picture moved across by fractal noise, and down by noise read where that moved it.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "qvr/lattice_noise.h"
#include "qvr/movement.h"

namespace qvr::detail {
namespace {

// supertur A F: a stronger, folded turbulence: fractal noise from c = 2 + F / 4 cells,
// each octave twice the cells and 0.55 times the weight of the one before, up to 32 cells,
// moves the picture by up to about A frame units:
//   d_u = A * f(u, v),  d_v = A * g(u + d_u, v)
// (the second noise is read at the position that the first moved to: a warp of the warp,
// which folds the picture into marbled streaks).
class SuperTur : public Mover {
 public:
  SuperTur(const Step& step, std::uint32_t seed) : amount_(static_cast<float>(step.numbers[0])) {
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
  // Points anywhere, in vector code (no lift).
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
  double NodeWork() const override { return kNodeWorkPerNoise * 2 * octaves_.size(); }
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

}  // namespace

std::unique_ptr<Mover> MakeSuperTur(const Step& step, std::uint32_t seed) {
  return std::make_unique<SuperTur>(step, seed);
}

}  // namespace qvr::detail
