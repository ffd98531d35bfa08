#pragma once

// The texture model: one grey height field of W x H floats in 0..1, changed by each step of
// a recipe in turn and finally coloured through the recipe's gradient. Every coordinate and
// length of a recipe is in a 256 x 256 frame that is stretched over the whole picture, so a
// recipe gives the same composition at every size. Every operation samples with
// wrap-around, so the picture tiles without a seam.
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "qvr/big_buffer.h"
#include "qvr/recipe_reader.h"

namespace qvr {

// An allocator that leaves new elements of plain types uninitialised, so that a big buffer
// is first written, and its memory first touched, by the threads that fill it in bands. Big
// buffers come from the system's huge pages where it has them.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(platform::AllocateBigBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { platform::FreeBigBuffer(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using Buffer = std::vector<T, UninitializedAllocator<T>>;

inline constexpr int kDefaultSize = 256;
inline constexpr int kMaxSize = 8192;

// The grey field: row after row, top row first.
struct Field {
  int width = 0;
  int height = 0;
  Buffer<float> values;
  // Work space that operations reuse, so that a recipe allocates once: spare[0] of the
  // field's size (see Spare), spare[1] the blur's work space for its threads.
  Buffer<float> spare[2];
  // Work space for the moving steps' grid.
  Buffer<float> nodes[3];
  // How many of the values fall in each of the colouring's kLevelBins levels, when the last
  // step of RenderField counted them as it wrote them (see Coloring); else empty. Every step
  // clears it; whoever changes the values otherwise clears it too.
  std::vector<std::uint32_t> levels;

  // A field of w x h filled with `value`, by `threads` threads in bands; with no value, its
  // values are left for the first step to write.
  Field(int w, int h, std::optional<float> value, int threads = 1);
  // A spare buffer at the field's size (its contents are left to the caller).
  Buffer<float>& Spare(int which = 0) {
    spare[which].resize(values.size());
    return spare[which];
  }
  float* Row(int y) { return values.data() + std::size_t(y) * width; }
  const float* Row(int y) const { return values.data() + std::size_t(y) * width; }
};

// A 24-bit picture: row after row, top row first, three bytes (red, green, blue) a pixel.
struct Image {
  int width = 0;
  int height = 0;
  Buffer<std::uint8_t> rgb;
};

// The processors that this process may run on (at least 1).
int AvailableCores();

// The threads that rendering at this size uses when nothing else is asked: one for pictures
// under 600 x 600, where starting threads and handing them work costs more than they save
// (whole runs measured up to 512 x 512; at 724 x 724 more threads pay), and one more for
// every kPixelsPerThread pixels, up to every available processor.
inline constexpr long long kPixelsForTwoThreads = 600LL * 600;
inline constexpr long long kPixelsPerThread = 256LL * 256;
int DefaultThreads(int width, int height);

// What rendering the recipe at width x height costs, estimated from its steps alone before
// anything is rendered: about the nanoseconds that one core of the development machine takes
// (each operation counted at its costliest numbers, the moving steps by their grid and
// discs), the colouring left out. Cheap: it touches no pixel.
double EstimatedWork(const Recipe& recipe, int width, int height);

// The most work that the program renders. The generator's costliest recipe of all 65535
// seeds at 8192 x 8192 (seed 57880's, which takes about 2.6 seconds on one core) is estimated
// at about kMaxGeneratedWork; eight times that is far beyond anything generated. 10,000
// lines of "smooth 4" at 8192 x 8192, which would take minutes, are about 20 times the bound, and
// the same recipe at 256 x 256 is well inside it.
inline constexpr double kMaxGeneratedWork = 3.4e9;
inline constexpr double kMaxWork = 8 * kMaxGeneratedWork;

// Applies the steps [begin, end) of the recipe to the field. Steps that move the picture
// (whirl, ripple, turbulence, supertur) and follow each other are applied together: their
// movements are composed and the field is sampled once, which keeps the picture sharp.
void ApplySteps(Field& field, const Recipe& recipe, std::size_t begin, std::size_t end,
                int threads);

// Applies one step to the field. `seed` is the recipe's seed; each step draws from its own
// stream derived from it and the step's position, so steps stay independent of each other.
// `threads` >= 1; the result does not depend on it.
void ApplyStep(Field& field, const Step& step, std::uint64_t seed, std::size_t index, int threads);

// The blur of "smooth" with its radii in pixels: a box of radius_y applied twice down the
// columns, then one of radius_x twice along the rows (a radius of 0 skips that direction).
void BoxBlur(Field& field, float radius_x, float radius_y, int threads);

// The levels that the colouring counts values in (of 0..1), and the counts of rows
// [begin, end) of a field of width w.
inline constexpr int kLevelBins = 1024;
std::vector<std::uint32_t> LevelsOfRows(const float* values, int w, int begin, int end);

// How a finished field is coloured: its levels stretched to the full range, and each value
// looked up in the gradient dark shade -> colour -> light tint. Rows are coloured one by one
// into wherever a picture file wants them.
class Coloring {
 public:
  Coloring(const Field& field, const std::array<int, 3>& color, int threads);
  // The colours of `w` values into 3 w bytes: red, green, blue, or blue, green, red.
  void RowRgb(const float* values, int w, std::uint8_t* out) const { Row(values, w, rgb_, out); }
  void RowBgr(const float* values, int w, std::uint8_t* out) const { Row(values, w, bgr_, out); }

 private:
  static constexpr int kSteps = 1024;
  // Each colour's three bytes packed in four, so that a pixel is one store.
  using Table = std::array<std::uint32_t, kSteps + 1>;
  void Row(const float* values, int w, const Table& table, std::uint8_t* out) const;
  float low_ = 0.f, scale_ = 1.f;
  Table rgb_, bgr_;
};

// Maps the field to colour (see Coloring).
Image Colorize(const Field& field, const std::array<int, 3>& color, int threads);

// The finished field of the whole recipe at width x height (1..kMaxSize each).
Field RenderField(const Recipe& recipe, int width, int height, int threads);

// The whole recipe at width x height, coloured.
Image Render(const Recipe& recipe, int width, int height, int threads);

}  // namespace qvr
