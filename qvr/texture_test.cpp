#include "qvr/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "qvr/recipe_reader.h"
#include "testing/test_support.h"

namespace qvr {
namespace {

Recipe ReadSeed(int seed) {
  const std::string text =
      test_support::ReadFile(std::string(QVR_TESTDATA) + "seed_" + std::to_string(seed) + ".tex");
  return ReadRecipe(text.data(), text.size(), "random.tex");
}

Recipe Read(const std::string& text) { return ReadRecipe(text.data(), text.size(), "random.tex"); }

// Recipes that exercise every operation, also with discs wider than the picture.
const char* const kSamples[] = {
    "basetex1 12 2\nsmooth 1\nwhirl 250 10 287 200\nripple 5 250 287 9\n#color 90 120 200\n",
    "basetex1 30 3\nturbulence 4 3 2 1 60 60\nsmooth\nemboss 1 -1 240\n#color 200 100 50\n",
    "noise 80\nintpol 9 15\nsupertur 31 31\nrasterize 20 40 10 250\nsmooth\nscratch\n"
    "scratch2\n#color 10 200 10\n",
    "weird5 4 4 4 4 4 4 4 4\nsmooth 1\nnoise 63\nsmooth 4\ninvert\nemboss 0 0 253\n"
    "#color 255 255 0\n",
};

std::vector<Recipe> SeamRecipes() {
  std::vector<Recipe> recipes;
  for (int seed : {1, 4, 11, 19626, 65535}) recipes.push_back(ReadSeed(seed));
  for (const char* text : kSamples) recipes.push_back(Read(text));
  return recipes;
}

// Sizes of many bands and blur chunks, one with a short last band, one a single column.
TEST(Texture, SameRecipeSameBytesWhateverTheThreads) {
  for (const auto& [w, h] : {std::pair{300, 200}, std::pair{77, 1000}, std::pair{1, 300}}) {
    for (const Recipe& recipe : SeamRecipes()) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " +
                   std::to_string(recipe.steps.size()));
      const Image once = Render(recipe, w, h, 1);
      for (int threads : {1, 2, 3, 4, 7, 15}) {
        EXPECT_EQ(once.rgb, Render(recipe, w, h, threads).rgb) << threads << " threads";
      }
    }
  }
}

// Renders at once on several threads of the caller (as a gallery of thumbnails does), each
// asking for threads of its own: one gets the helper threads, the others work alone, and
// all get the same bytes.
TEST(Texture, RendersAtOnceFromSeveralThreads) {
  const Recipe recipe = ReadSeed(4);
  const Image once = Render(recipe, 200, 300, 1);
  std::vector<Image> images(4);
  std::vector<std::thread> callers;
  for (Image& image : images) {
    callers.emplace_back([&recipe, &image] { image = Render(recipe, 200, 300, 4); });
  }
  for (std::thread& caller : callers) caller.join();
  for (const Image& image : images) EXPECT_EQ(image.rgb, once.rgb);
}

// The mean colour difference between pixel a and pixel b over a set of pairs.
double MeanDifference(const Image& image, bool across_columns, bool at_seam) {
  const int w = image.width, h = image.height;
  double sum = 0;
  long count = 0;
  const auto pixel = [&](int x, int y) { return image.rgb.data() + (std::size_t(y) * w + x) * 3; };
  const int lines = across_columns ? w : h;
  for (int i = 0; i + 1 < lines || (at_seam && i == lines - 1); ++i) {
    if (at_seam != (i == lines - 1)) continue;
    const int j = (i + 1) % lines;
    const int along = across_columns ? h : w;
    for (int k = 0; k < along; ++k) {
      const std::uint8_t* a = across_columns ? pixel(i, k) : pixel(k, i);
      const std::uint8_t* b = across_columns ? pixel(j, k) : pixel(k, j);
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a[c]) - int(b[c]));
      ++count;
    }
  }
  return sum / count;
}

TEST(Texture, TilesWithoutSeams) {
  for (const auto& [w, h] : {std::pair{256, 256}, std::pair{200, 120}}) {
    for (const Recipe& recipe : SeamRecipes()) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " +
                   std::to_string(recipe.steps.size()));
      const Image image = Render(recipe, w, h, 1);
      for (bool columns : {true, false}) {
        const double inside = MeanDifference(image, columns, false);
        const double seam = MeanDifference(image, columns, true);
        EXPECT_LE(seam, 1.5 * inside + 0.5) << (columns ? "columns" : "rows");
      }
    }
  }
}

// The mean colour difference between neighbouring lines i and i + 1 (columns or rows), for
// every i, the last with the first line across the edge.
std::vector<double> LineDifferences(const Image& image, bool across_columns) {
  const int w = image.width, h = image.height;
  const int lines = across_columns ? w : h, along = across_columns ? h : w;
  const auto pixel = [&](int x, int y) { return image.rgb.data() + (std::size_t(y) * w + x) * 3; };
  std::vector<double> out(lines);
  for (int i = 0; i < lines; ++i) {
    const int j = (i + 1) % lines;
    double sum = 0;
    for (int k = 0; k < along; ++k) {
      const std::uint8_t* a = across_columns ? pixel(i, k) : pixel(k, i);
      const std::uint8_t* b = across_columns ? pixel(j, k) : pixel(k, j);
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a[c]) - int(b[c]));
    }
    out[i] = sum / along;
  }
  return out;
}

// Each base pattern on its own, with no later blur to hide a broken wrap: the colour step
// across the picture's edge is no bigger than the biggest between neighbouring lines inside
// it. Noise is taken at a size where its lattice has several pixels a cell.
TEST(Texture, BasePatternsAloneTileWithoutSeams) {
  const char* const patterns[] = {"basetex1 19 1", "basetex1 12 2", "basetex1 30 3",
                                  "basetex1 3 1",  "noise 80",      "weird5 4 4 4 4 4 4 4 4"};
  for (const char* pattern : patterns) {
    for (const auto& [w, h] : {std::pair{256, 256}, std::pair{1000, 600}}) {
      SCOPED_TRACE(std::string(pattern) + " at " + std::to_string(w) + "x" + std::to_string(h));
      const Image image = Render(Read(std::string(pattern) + "\n#color 90 120 200\n"), w, h, 1);
      for (bool columns : {true, false}) {
        const std::vector<double> steps = LineDifferences(image, columns);
        const double inside = *std::max_element(steps.begin(), steps.end() - 1);
        EXPECT_LE(steps.back(), inside) << (columns ? "columns" : "rows");
      }
    }
  }
}

TEST(Texture, CompositionHoldsAcrossSizes) {
  // The same recipe at twice the size, shrunk back, looks like the small one.
  const Recipe recipe = ReadSeed(4);
  const Image small = Render(recipe, 128, 128, 1);
  const Image big = Render(recipe, 256, 256, 1);
  double sum = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      for (int c = 0; c < 3; ++c) {
        int v = 0;
        for (int k = 0; k < 4; ++k) v += big.rgb[((2 * y + k / 2) * 256 + 2 * x + k % 2) * 3 + c];
        sum += std::abs(v / 4.0 - small.rgb[(y * 128 + x) * 3 + c]);
      }
    }
  }
  EXPECT_LT(sum / (128 * 128 * 3), 20.0);
}

// A ripple's rise depends on the distance from its centre alone. On a flat field (which
// no movement changes) a ripple about the middle of the frame is the one about its corner
// moved by half the picture, to the bit: at these sizes the grid's points lie evenly
// about both centres, and each grid row shares one value between the points at the same
// distance on either side, which this checks. Radii up to 170 let two discs overlap.
TEST(Texture, RippleRiseDependsOnlyOnTheDistanceFromItsCentre) {
  for (int size : {64, 256, 512}) {
    for (const char* numbers : {" 100 2", " 170 3", " 40 5", " 128 2"}) {
      const Recipe middle = Read(std::string("ripple 128 128") + numbers + "\n#color 1 2 3\n");
      const Recipe corner = Read(std::string("ripple 0 0") + numbers + "\n#color 1 2 3\n");
      Field a(size, size, 0.5f), b(size, size, 0.5f);
      ApplyStep(a, middle.steps[0], middle.seed, 0, 1);
      ApplyStep(b, corner.steps[0], corner.seed, 0, 1);
      int differ = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          differ += a.Row(y)[x] != b.Row((y + size / 2) % size)[(x + size / 2) % size];
        }
      }
      EXPECT_EQ(differ, 0) << size << " ripple" << numbers;
    }
  }
}

// A field of w x h holding the same irregular values in 0..1 on every run.
Field PatternedField(int w, int h) {
  Field field(w, h, 0.f);
  std::uint32_t state = 12345;
  for (float& v : field.values) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / 16777216.f;
  }
  return field;
}

// One box pass of radius r (the outermost taps weighted by its fraction) down the columns
// or along the rows of a w x h grid, wrapping around, summed tap by tap in doubles.
std::vector<double> PlainBox(const std::vector<double>& v, int w, int h, double r, bool down) {
  const int k = static_cast<int>(r);
  const double f = r - k;
  std::vector<double> out(v.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int j = -k - 1; j <= k + 1; ++j) {
        const int yy = down ? ((y + j) % h + h) % h : y;
        const int xx = down ? x : ((x + j) % w + w) % w;
        sum += (j == -k - 1 || j == k + 1 ? f : 1.0) * v[std::size_t(yy) * w + xx];
      }
      out[std::size_t(y) * w + x] = sum / (2 * k + 1 + 2 * f);
    }
  }
  return out;
}

TEST(Texture, BlurMatchesAPlainBoxFilterWhateverTheThreads) {
  struct Case {
    int w, h;
    float rx, ry;
  };
  // Odd sizes, radii wider than the picture, one direction left alone, and heights that
  // the blur cuts into several chunks.
  const Case cases[] = {{1, 1, 0.5f, 0.5f},    {1, 9, 0.3f, 2.5f},    {9, 1, 3.7f, 0.2f},
                        {5, 3, 7.5f, 4.25f},   {13, 21, 2.5f, 30.5f}, {37, 1100, 5.5f, 4.3f},
                        {19, 600, 0.f, 9.75f}, {70, 530, 1.5f, 0.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r " + std::to_string(c.rx) +
                 " " + std::to_string(c.ry));
    Field field = PatternedField(c.w, c.h);
    std::vector<double> expected(field.values.begin(), field.values.end());
    Field threaded = field;
    BoxBlur(field, c.rx, c.ry, 1);
    BoxBlur(threaded, c.rx, c.ry, 3);
    EXPECT_EQ(field.values, threaded.values);
    for (const auto& [radius, down] : {std::pair{c.ry, true}, std::pair{c.rx, false}}) {
      if (radius == 0.f) continue;
      for (int pass = 0; pass < 2; ++pass) expected = PlainBox(expected, c.w, c.h, radius, down);
    }
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      worst = std::max(worst, std::abs(field.values[i] - expected[i]));
    }
    EXPECT_LT(worst, 2e-5);
  }
}

// A moving step that moves nothing samples every pixel at its own place (give or take the
// rounding of the frame), so it gives the field back: across the wrap-around edges, at
// sizes that split rows into pieces with a short last one, and on any thread count.
TEST(Texture, StillMovementGivesTheFieldBack) {
  const Recipe still = Read("turbulence 0 0 0 0 1 1\n#color 1 2 3\n");
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 5}, std::pair{6, 1}, std::pair{3, 7},
                             std::pair{129, 3}, std::pair{7, 130}, std::pair{257, 19}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Field field = PatternedField(w, h);
    const Buffer<float> before = field.values;
    Field other = field;
    ApplyStep(field, still.steps[0], still.seed, 0, 1);
    ApplyStep(other, still.steps[0], still.seed, 0, 3);
    EXPECT_EQ(field.values, other.values);
    for (std::size_t i = 0; i < before.size(); ++i) {
      ASSERT_NEAR(field.values[i], before[i], 1e-4) << "pixel " << i;
    }
  }
}

// The field sampled bilinearly at pixel position (x, y), wrapping around both edges.
float WrappedSample(const Field& field, double x, double y) {
  const int w = field.width, h = field.height;
  const double fx = std::floor(x), fy = std::floor(y);
  const int x0 = ((static_cast<int>(fx) % w) + w) % w, y0 = ((static_cast<int>(fy) % h) + h) % h;
  const int x1 = (x0 + 1) % w, y1 = (y0 + 1) % h;
  const auto at = [&](int i, int j) { return field.values[std::size_t(j) * w + i]; };
  const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * (x - fx);
  const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * (x - fx);
  return static_cast<float>(top + (bottom - top) * (y - fy));
}

// A tight whirl around the picture's corner at small sizes, where its movement is worked
// out for every pixel: each pixel takes the field's value at its turned point, across the
// wrap-around edges and at sizes that split rows into pieces with a short last one.
TEST(Texture, WhirlSamplesTheTurnedPoints) {
  const Recipe whirl = Read("whirl 0 0 30 200\n#color 1 2 3\n");
  const double pi = 3.14159265358979323846;
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{5, 3},
                             std::pair{13, 31}, std::pair{260, 7}, std::pair{3, 129}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Field field = PatternedField(w, h);
    Field moved = field;
    ApplyStep(moved, whirl.steps[0], whirl.seed, 0, 1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The offset from the nearest copy of the centre (0, 0) on the tiled frame.
        const double u = (x + 0.5) * 256.0 / w, v = (y + 0.5) * 256.0 / h;
        const double dx = u - 256.0 * std::floor(u / 256.0 + 0.5);
        const double dy = v - 256.0 * std::floor(v / 256.0 + 0.5);
        const double t = std::min(1.0, (dx * dx + dy * dy) / (30.0 * 30.0));
        const double angle = 2 * pi * 200.0 / 360.0 * (1 - t) * (1 - t);
        const double su = u + (std::cos(angle) - 1) * dx - std::sin(angle) * dy;
        const double sv = v + std::sin(angle) * dx + (std::cos(angle) - 1) * dy;
        const float expected = WrappedSample(field, su * w / 256.0 - 0.5, sv * h / 256.0 - 0.5);
        ASSERT_NEAR(moved.values[std::size_t(y) * w + x], expected, 2e-3) << x << "," << y;
      }
    }
  }
}

TEST(Texture, EveryOperationChangesThePicture) {
  const std::string base = "basetex1 20 1\n";
  const char* const operations[] = {"basetex1 10 2",
                                    "weird3 1 2 3 4 1 2 3 4",
                                    "smooth 3",
                                    "noise 40",
                                    "intpol 12 12",
                                    "rasterize 16 20 20 230",
                                    "whirl 128 128 200 180",
                                    "ripple 128 128 200 8",
                                    "invert",
                                    "turbulence 2 2 2 2 40 40",
                                    "supertur 20 10",
                                    "emboss 1 0 220",
                                    "scratch",
                                    "scratch2"};
  const Image plain = Render(Read(base + "#color 100 150 200\n"), 64, 64, 1);
  for (const char* operation : operations) {
    SCOPED_TRACE(operation);
    const Image changed = Render(Read(base + operation + "\n#color 100 150 200\n"), 64, 64, 1);
    EXPECT_NE(plain.rgb, changed.rgb);
  }
}

}  // namespace
}  // namespace qvr
