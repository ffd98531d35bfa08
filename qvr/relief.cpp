// Relief and scratches: emboss, scratch, scratch2.
#include "qvr/operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qvr/texture_kit.h"

namespace qvr::detail {
namespace {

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

}  // namespace

void Emboss(Field& field, const Step& step, int threads, const RowFinishes& finishes) {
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
    for (int y = begin, finished = begin; y < end; ++y) {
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
      // The finishes a few rows behind, while those are in the cache.
      if (y + 1 - finished == kBandRows || y + 1 == end) {
        FinishRows(finishes, out.data(), frame.w, finished, y + 1);
        finished = y + 1;
      }
    }
  });
  field.values.swap(out);
}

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

}  // namespace qvr::detail
