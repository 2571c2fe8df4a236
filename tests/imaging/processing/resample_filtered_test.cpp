// The filtered resampler against hand-computed fixtures, invariants, and a
// slow reference that follows the arithmetic literally: one column at a time
// in the second pass, 32-bit integer sums, truncating division, clamping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "imaging/processing/resample.h"
#include "tests/imaging/processing/pixel_buffer.h"

namespace snaphook {
namespace {

using resampling::RowFormat;
using testing::PixelBuffer;

// ---------------------------------------------------------------- reference

double RefSinc(double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// The kernels written out again from their definitions, not shared with the
// code under test.
double RefKernel(TResampleFilter filter, double x) {
  // The kernels depend on |x| only; for the even powers x * x is used in place of a * a, which
  // gives the same value.
  const double a = std::fabs(x);
  switch (filter) {
    case rfTriangle: return a < 1 ? 1 - a : 0;
    case rfHermite: return a < 1 ? (2 * a - 3) * x * x + 1 : 0;
    case rfBell: return a < 0.5 ? 0.75 - x * x : a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0;
    case rfBSpline: return a < 1 ? 0.5 * a * a * a - x * x + 2.0 / 3 : a < 2 ? std::pow(2 - a, 3) / 6 : 0;
    case rfLanczos3: return a < 3 ? RefSinc(x) * RefSinc(x / 3) : 0;
    case rfMitchell:
      return a < 1   ? (7 * a * a * a - 12 * x * x + 16.0 / 3) / 6
             : a < 2 ? (-7.0 / 3 * a * a * a + 12 * x * x - 20 * a + 32.0 / 3) / 6
                     : 0;
    // Half-open on purpose: -0.5 gives 0 and 0.5 gives 1, so a point exactly midway goes to one
    // side only.
    case rfNearest: return (x > -0.5 && x <= 0.5) ? 1 : 0;
    // The same shape as the triangle, but on half-open intervals, so x = -1 gives 0.
    case rfLinear: return (x >= -1 && x < 0) ? x + 1 : (x >= 0 && x < 1) ? 1 - x : 0;
    default: return 0;
  }
}

// The distance beyond which each kernel is zero; the filters not listed reach 1.
double RefSupport(TResampleFilter filter) {
  switch (filter) {
    case rfBell: return 1.5;
    case rfBSpline:
    case rfMitchell: return 2;
    case rfLanczos3: return 3;
    default: return 1;
  }
}

// One source index with its integer weight, where 256 stands for 1.
struct RefEntry {
  int Index;
  int Weight;
};

// Builds, for each target position, the weighted source indexes of one axis, in the same steps as
// the code under test but written out separately.
std::vector<std::vector<RefEntry>> RefContributors(int sourceSize, int size, TResampleFilter filter) {
  // (size - 1) / (sourceSize - 1) puts the first and last pixel centres on top of each other; with
  // either size 1 that would divide by zero or give 0, so size / sourceSize is used instead.
  const double scale = (sourceSize == 1 || size == 1) ? double(size) / sourceSize : double(size - 1) / (sourceSize - 1);
  std::vector<std::vector<RefEntry>> lists(size);
  for (int i = 0; i < size; ++i) {
    const double center = i / scale;
    // When reducing, the kernel is stretched by 1 / scale, so it reaches proportionally more
    // source pixels.
    const double reach = scale >= 1 ? RefSupport(filter) : RefSupport(filter) / scale;
    for (int j = int(std::floor(center - reach)); j <= int(std::ceil(center + reach)); ++j) {
      const double w =
          scale >= 1 ? RefKernel(filter, center - j) * 256 : RefKernel(filter, (center - j) * scale) * 256 * scale;
      const int weight = int(std::nearbyint(w));
      if (weight == 0) continue;
      // Indexes outside the picture are mirrored once about the edge: with 3 source pixels, -1
      // becomes 1 and 3 becomes 2 x 3 - 1 - 3 = 2.
      lists[i].push_back({j < 0 ? -j : j >= sourceSize ? 2 * sourceSize - 1 - j : j, weight});
    }
    // If every weight rounded to zero, the nearest source pixel is taken alone at full weight, so
    // the result is that pixel and not black.
    if (lists[i].empty()) lists[i].push_back({std::clamp(int(std::nearbyint(center)), 0, sourceSize - 1), 256});
  }
  return lists;
}

// Integer division truncates toward zero, and the clamp turns negative-lobe overshoot into 0 or
// 255 rather than a wrapped byte; with a zero total the sum is shifted down by 8 as unsigned and
// capped at 255.
int RefChannel(int32_t sum, int32_t total) {
  if (total != 0) return std::clamp(sum / total, 0, 255);
  return int(std::min<uint32_t>(uint32_t(sum) >> 8, 255));
}

// Plain single-channel planes; a Bgr24 picture is three of them.
using Plane = std::vector<std::vector<int>>;  // [y][x]

struct RefResult {
  std::vector<Plane> Channels;
  std::vector<int> Progress;
};

// Filters every source row horizontally into a work plane that is already `width` wide, then
// filters the work plane vertically one column at a time, each channel on its own.
RefResult RefResample(const std::vector<Plane>& source, int width, int height, TResampleFilter filter) {
  const int sh = int(source[0].size()), sw = int(source[0][0].size());
  // One progress unit per source row and per target column, with half a unit spare, so the
  // reported values stay below 100.
  const double unit = 100.0 / (sh + width + 0.5);
  const auto columns = RefContributors(sw, width, filter);
  const auto rows = RefContributors(sh, height, filter);
  RefResult result;
  std::vector<Plane> work(source.size(), Plane(sh, std::vector<int>(width)));
  for (int y = 0; y < sh; ++y) {
    for (int i = 0; i < width; ++i)
      for (size_t c = 0; c < source.size(); ++c) {
        int32_t sum = 0, total = 0;
        for (const auto& e : columns[i]) {
          total += e.Weight;
          // Mirroring once can still leave the picture when the reach exceeds its size (-3 on 2
          // pixels gives 3), so the index is also clamped.
          sum += e.Weight * source[c][y][std::clamp(e.Index, 0, sw - 1)];
        }
        work[c][y][i] = RefChannel(sum, total);
      }
    // Here progress is recorded after each row with (y + 1), and the row engine has to report
    // exactly these values.
    result.Progress.push_back(int((y + 1) * unit));
  }
  result.Channels.assign(source.size(), Plane(height, std::vector<int>(width)));
  for (int x = 0; x < width; ++x) {
    for (int i = 0; i < height; ++i)
      for (size_t c = 0; c < source.size(); ++c) {
        int32_t sum = 0, total = 0;
        for (const auto& e : rows[i]) {
          total += e.Weight;
          sum += e.Weight * work[c][std::clamp(e.Index, 0, sh - 1)][x];
        }
        result.Channels[c][i][x] = RefChannel(sum, total);
      }
    // The second pass reports per target column, continuing on from the last source-row value.
    result.Progress.push_back(int((sh + x + 1) * unit));
  }
  return result;
}

// ------------------------------------------------------------------ helpers

PixelBuffer NoisePicture(int width, int height, RowFormat format, uint32_t seed) {
  PixelBuffer picture(width, height, format);
  // Padding bytes get noise too; the engine reads only pixel bytes, so they do not affect its
  // output.
  for (auto& byte : picture.Bytes) byte = testing::NoiseByte(seed);
  return picture;
}

// Bgr24 gives three planes in byte order; a bilevel picture gives a single plane of 0 and 255,
// which the comparison reuses for all three output channels.
std::vector<Plane> PlanesOf(const PixelBuffer& picture) {
  const int channels = picture.Format == RowFormat::Bgr24 ? 3 : 1;
  std::vector<Plane> planes(channels, Plane(picture.Height, std::vector<int>(picture.Width)));
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      for (int c = 0; c < channels; ++c)
        planes[c][y][x] =
            picture.Format == RowFormat::Bilevel ? (picture.Bit(x, y) ? 255 : 0) : picture.Row(y)[x * channels + c];
  return planes;
}

PixelBuffer Resampled(PixelBuffer& source, int width, int height, TResampleFilter filter, RowFormat targetFormat,
                      testing::ProgressLog* log = nullptr,
                      resampling::PassKernels kernels = resampling::PassKernels::Fastest) {
  // The target starts at 0xA5, and by default the fastest pass kernels are used.
  PixelBuffer target(width, height, targetFormat, 0xA5);
  ResampleFilteredRows(source.Rows(), target.Rows(), filter, log ? log->Handler() : ResampleProgress{}, kernels);
  return target;
}

// Every filter that has a kernel; rfNone and rfFastLinear have none, as
// KernelsHaveTheirDefinedValues checks.
const TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite,  rfBell,    rfBSpline,
                                          rfLanczos3, rfMitchell, rfNearest, rfLinear};

// ------------------------------------------------------------------- tests

void ExpectMatchesReference(PixelBuffer& source, int width, int height, RowFormat targetFormat, TResampleFilter filter,
                            resampling::PassKernels kernels) {
  testing::ProgressLog log;
  PixelBuffer target = Resampled(source, width, height, filter, targetFormat, &log, kernels);
  const RefResult expected = RefResample(PlanesOf(source), width, height, filter);
  // Progress must match exactly, with the same values in the same order.
  EXPECT_EQ(log.Values, expected.Progress);
  const int channels = targetFormat == RowFormat::Bgr24 ? 3 : 1;
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int ch = 0; ch < channels; ++ch) {
        const int want = expected.Channels[expected.Channels.size() == 1 ? 0 : ch][y][x];
        // Only the first five differing pixels are printed, but every difference is counted for
        // the check below.
        if (target.At(x, y, ch) != want && mismatches++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": " << int(target.At(x, y, ch))
                        << " != " << want;
      }
  EXPECT_EQ(mismatches, 0);
}

// Each size case runs with all eight kernels on both the fastest and the scalar pass kernels; each
// case gets its own seed, so no two cases share a picture.
TEST(ResampleFiltered, MatchesTheLiteralReferenceForEveryFilterFormatAndSize) {
  struct Case {
    RowFormat Source, Target;
    int SourceWidth, SourceHeight, Width, Height;
  };
  const Case cases[] = {
      {RowFormat::Bgr24, RowFormat::Bgr24, 7, 5, 11, 9},      // enlarge
      {RowFormat::Bgr24, RowFormat::Bgr24, 37, 35, 9, 8},     // reduce, several row strips
      {RowFormat::Bgr24, RowFormat::Bgr24, 13, 3, 5, 14},     // mixed
      {RowFormat::Bgr24, RowFormat::Bgr24, 6, 1, 4, 3},       // single source row
      {RowFormat::Bgr24, RowFormat::Bgr24, 5, 4, 1, 1},       // single destination pixel
      {RowFormat::Gray8, RowFormat::Gray8, 600, 3, 1100, 5},  // several column blocks
      {RowFormat::Gray8, RowFormat::Gray8, 70, 66, 23, 19},
      {RowFormat::Bilevel, RowFormat::Bgr24, 21, 40, 8, 13},
      {RowFormat::Bilevel, RowFormat::Bgr24, 9, 6, 20, 17},
      {RowFormat::Gray8, RowFormat::Gray8, 1100, 2, 2, 3},  // every weight rounds to zero
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    PixelBuffer source = NoisePicture(c.SourceWidth, c.SourceHeight, c.Source, seed++);
    for (TResampleFilter filter : kKernelFilters)
      for (auto kernels : {resampling::PassKernels::Fastest, resampling::PassKernels::Scalar}) {
        SCOPED_TRACE(::testing::Message() << "filter " << int(filter) << ", " << c.SourceWidth << "x" << c.SourceHeight
                                          << " -> " << c.Width << "x" << c.Height << ", kernels " << int(kernels));
        ExpectMatchesReference(source, c.Width, c.Height, c.Target, filter, kernels);
      }
  }
}

TEST(ResampleFiltered, TriangleEnlargesTwoPixelsToThreeWithHalfWeights) {
  // 2 to 3 gives scale 2, so target 1 sits at 0.5 between both sources, where the triangle is 0.5
  // and the weights are 128 each.
  const auto lists = resampling::BuildContributors(2, 3, resampling::KernelOf(rfTriangle));
  ASSERT_EQ(lists.Count(), 3);
  EXPECT_EQ(std::vector<int32_t>(lists.Index.begin() + lists.First[1], lists.Index.begin() + lists.First[2]),
            (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(std::vector<int32_t>(lists.Weight.begin() + lists.First[1], lists.Weight.begin() + lists.First[2]),
            (std::vector<int32_t>{128, 128}));

  PixelBuffer source(2, 1, RowFormat::Gray8);
  source.At(1, 0) = 255;
  PixelBuffer target = Resampled(source, 3, 1, rfTriangle, RowFormat::Gray8);
  EXPECT_EQ(target.At(0, 0), 0);
  EXPECT_EQ(target.At(1, 0), 127);  // 32640 div 256
  EXPECT_EQ(target.At(2, 0), 255);
}

TEST(ResampleFiltered, ReductionListsMirrorIndexesAtBothEdges) {
  // 3 -> 2 with the triangle: scale 0.5, reach 2, weights Round(k(d / 2) x 128).
  const auto lists = resampling::BuildContributors(3, 2, resampling::KernelOf(rfTriangle));
  EXPECT_EQ(lists.First, (std::vector<int32_t>{0, 3, 6}));
  EXPECT_EQ(lists.Index, (std::vector<int32_t>{1, 0, 1, 1, 2, 2}));  // -1 -> 1 and 3 -> 2
  EXPECT_EQ(lists.Weight, (std::vector<int32_t>{64, 128, 64, 64, 128, 64}));
  EXPECT_EQ(lists.Total(0), 256);
}

TEST(ResampleFiltered, KernelsHaveTheirDefinedValues) {
  struct Sample {
    TResampleFilter Filter;
    double X, Value;
  };
  const Sample samples[] = {
      {rfTriangle, 0.25, 0.75},   {rfHermite, 0.5, 0.5},       {rfBell, 0.0, 0.75},    {rfBell, 1.0, 0.125},
      {rfBSpline, 0.0, 2.0 / 3},  {rfBSpline, 1.5, 1.0 / 48},  {rfLanczos3, 0.0, 1.0}, {rfLanczos3, 2.0, 0.0},
      {rfMitchell, 0.0, 8.0 / 9}, {rfMitchell, 1.0, 1.0 / 18}, {rfNearest, -0.5, 0.0}, {rfNearest, 0.5, 1.0},
      {rfLinear, -1.0, 0.0},      {rfLinear, -0.25, 0.75},
  };
  for (const Sample& s : samples) {
    const auto entry = resampling::KernelOf(s.Filter);
    ASSERT_NE(entry.Kernel, nullptr);
    EXPECT_NEAR(entry.Kernel(s.X), s.Value, 1e-12) << "filter " << int(s.Filter) << " at " << s.X;
    // Each kernel must also be exactly zero at its own support radius, so the edge of a
    // contributor list adds nothing.
    EXPECT_EQ(entry.Kernel(entry.Support), 0.0) << "filter " << int(s.Filter);
  }
  // Filters without a kernel, including a value outside the enumeration, must give a null kernel.
  EXPECT_EQ(resampling::KernelOf(rfNone).Kernel, nullptr);
  EXPECT_EQ(resampling::KernelOf(rfFastLinear).Kernel, nullptr);
  EXPECT_EQ(resampling::KernelOf(TResampleFilter(200)).Kernel, nullptr);
}

TEST(ResampleFiltered, ConstantPictureStaysConstantUnderEveryKernel) {
  const std::pair<int, int> sizes[] = {{40, 30}, {9, 7}, {100, 3}, {2, 50}};
  for (TResampleFilter filter : kKernelFilters)
    for (auto [width, height] : sizes) {
      PixelBuffer source(17, 13, RowFormat::Bgr24);
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x) {
          source.At(x, y, 0) = 10;
          source.At(x, y, 1) = 128;
          source.At(x, y, 2) = 250;
        }
      // Weights that add up to the total and truncating division must give the flat colour back
      // exactly, including where contributor lists are cut at the edges.
      PixelBuffer target = Resampled(source, width, height, filter, RowFormat::Bgr24);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          ASSERT_TRUE(target.At(x, y, 0) == 10 && target.At(x, y, 1) == 128 && target.At(x, y, 2) == 250)
              << "filter " << int(filter) << " " << width << "x" << height << " at " << x << "," << y;
    }
}

TEST(ResampleFiltered, ExtremeReductionsKeepThePictureInsteadOfTurningBlack) {
  // 1200 -> 2 columns: scale 1/1199, so 256 x scale x k(x) < 0.5 for every
  // source column and no weight survives rounding.
  PixelBuffer source(1200, 2, RowFormat::Gray8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 1200; ++x) source.At(x, y) = x < 600 ? 200 : 40;
  for (TResampleFilter filter : kKernelFilters) {
    PixelBuffer target = Resampled(source, 2, 2, filter, RowFormat::Gray8);
    // Row 0 of a 2-to-2 height is row 0 itself; column 0 sits at centre 0, and the fallback entry
    // takes source column 0.
    EXPECT_EQ(target.At(0, 0), 200) << "filter " << int(filter);  // nearest to the left edge
    EXPECT_EQ(target.At(1, 1), 40) << "filter " << int(filter);   // nearest to the right edge
  }
}

TEST(ResampleFiltered, NegativeLobesClampInsteadOfWrapping) {
  // A hard black/white edge rings under Lanczos3 and Mitchell; the ringing
  // must saturate at 0 and 255, never wrap to the other end.
  PixelBuffer source(12, 12, RowFormat::Gray8);
  for (int y = 0; y < 12; ++y)
    for (int x = 6; x < 12; ++x) source.At(x, y) = 255;
  for (TResampleFilter filter : {rfLanczos3, rfMitchell})
    for (int width : {5, 31, 47}) {
      // Only row 6 is inspected, and only its outer thirds, away from the edge where the ringing
      // is strongest.
      PixelBuffer target = Resampled(source, width, 12, filter, RowFormat::Gray8);
      for (int x = 0; x < width; ++x) {
        const int value = target.At(x, 6);
        SCOPED_TRACE(::testing::Message() << "filter " << int(filter) << " width " << width << " x " << x);
        if (x < width / 3) {
          EXPECT_LT(value, 64);
        } else if (x >= width - width / 3) {
          EXPECT_GT(value, 191);
        }
      }
    }
}

// Each case has nothing the filtered path can do, so all nine target bytes must keep their 0x5A
// fill.
TEST(ResampleFiltered, LeavesTheDestinationAloneWhenThereIsNothingToDo) {
  struct Case {
    std::string Name;
    int SourceWidth, SourceHeight;
    RowFormat Source, Target;
    TResampleFilter Filter;
  };
  const Case cases[] = {
      {"single-pixel source", 1, 1, RowFormat::Bgr24, RowFormat::Bgr24, rfTriangle},
      {"no-filter", 4, 4, RowFormat::Bgr24, RowFormat::Bgr24, rfNone},
      {"empty source", 0, 4, RowFormat::Bgr24, RowFormat::Bgr24, rfLanczos3},
      {"mixed formats", 4, 4, RowFormat::Gray8, RowFormat::Bgr24, rfLanczos3},
      {"16-bit source", 4, 4, RowFormat::Gray16, RowFormat::Gray16, rfLanczos3},
  };
  for (const Case& c : cases) {
    PixelBuffer source(c.SourceWidth, c.SourceHeight, c.Source, 200);
    PixelBuffer target(3, 3, c.Target, 0x5A);
    ResampleFilteredRows(source.Rows(), target.Rows(), c.Filter);
    EXPECT_TRUE(std::all_of(target.Bytes.begin(), target.Bytes.end(), [](uint8_t b) { return b == 0x5A; })) << c.Name;
  }
}

// rfFastLinear is routed to the box-averaging path, so 4 to 2 gives (10 + 20 + 30) / 3 = 20 and
// then 30 alone, not kernel weights.
TEST(ResampleFiltered, FastLinearFilterTakesTheFastPath) {
  PixelBuffer source(4, 1, RowFormat::Gray8);
  const uint8_t row[] = {10, 20, 30, 40};
  std::copy(std::begin(row), std::end(row), source.Row(0));
  PixelBuffer target = Resampled(source, 2, 1, rfFastLinear, RowFormat::Gray8);
  EXPECT_EQ(target.At(0, 0), 20);
  EXPECT_EQ(target.At(1, 0), 30);
}

}  // namespace
}  // namespace snaphook
