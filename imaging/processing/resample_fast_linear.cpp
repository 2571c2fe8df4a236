/*
 * Scales Bgr24 and Gray8 rows to the same format, and bilevel rows to Bgr24 gray, in two separable
 * passes. Each source row is expanded to bytes and resampled across into a work buffer of
 * destination width by source height; SecondPass then resamples that buffer down into the
 * destination rows. Along an axis that grows, and along every axis of a bilevel source, each
 * output is a fixed-point blend of two neighbours. Along an axis that shrinks it is a box average
 * of the source span it covers, divided by ExactDivider. Progress counts source rows and then
 * destination rows on one shared scale.
 */
#include "imaging/processing/resample_fast_linear.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/processing/exact_divider.h"
#include "imaging/processing/reduce_bilevel.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook::resampling {
namespace {

constexpr double kOne = 131072.0;  // 17-bit fractions
constexpr int kFractionBits = 17;

// a + Floor((b - a) * frac / 2^17): the shift floors negative products too.
inline uint8_t Interpolate(int a, int b, int32_t fraction) {
  // Example with fraction 65536 (one half): a=10, b=20 gives 10 + (655360 >> 17) = 15, and a=20,
  // b=10 gives 20 + (-5) = 15.
  return static_cast<uint8_t>(a + (((b - a) * fraction) >> kFractionBits));
}

// Per destination column: the source column it starts at, its 17-bit offset past that column, the
// end of its box span, and a divider for the span's width.
struct ColumnPlan {
  std::vector<int32_t> Left;
  std::vector<int32_t> Fraction;
  std::vector<int32_t> Last;
  std::vector<ExactDivider> BoxDivider;
};

// Example with source width 10, destination 4 and sx 0.4: column 0 boxes 0..2 (divider 3), column
// 1 starts at 2.5 and boxes 2..5 (divider 4), and column 3 starts at 7.5 but boxes only column 7,
// because min(i + 1, destinationWidth - 1) leaves the last span one pixel wide.
ColumnPlan PlanColumns(int sourceWidth, int destinationWidth, double sx) {
  ColumnPlan plan;
  const auto n = static_cast<size_t>(destinationWidth);
  plan.Left.resize(n);
  plan.Fraction.resize(n);
  plan.Last.resize(n);
  plan.BoxDivider.resize(n);
  for (int i = 0; i < destinationWidth; ++i) {
    const double pos = i / sx;
    const auto left = std::min(static_cast<int32_t>(pos), sourceWidth - 1);
    // The tiny addend lets a quotient that should be whole, but lands a hair below it, still
    // truncate to that whole number.
    const auto last = static_cast<int32_t>(std::min(i + 1, destinationWidth - 1) / sx + 1e-10);
    plan.Left[i] = left;
    plan.Fraction[i] = static_cast<int32_t>((pos - left) * kOne);
    // Clamping keeps Last at or after Left and inside the source, so the divider is at least 1.
    plan.Last[i] = std::clamp(last, left, sourceWidth - 1);
    plan.BoxDivider[i] = ExactDivider(static_cast<uint32_t>(plan.Last[i] - left + 1));
  }
  return plan;
}

// One source row as bytes, channel-interleaved (bits become 0 or 255).
void ExpandRow(RowFormat format, const uint8_t* p, int width, uint8_t* out) {
  if (format == RowFormat::Bilevel) {
    for (int x = 0; x < width; ++x) out[x] = GetBit(p, x) ? 255 : 0;
  } else {
    std::memcpy(out, p, static_cast<size_t>(width) * (format == RowFormat::Bgr24 ? 3 : 1));
  }
}

// Interpolation blends Left with the next column, and the last source column blends with itself. A
// box sums each channel over Left..Last and divides by the span width.
template <int kChannels>
void FirstPassRow(const uint8_t* row, int sourceWidth, const ColumnPlan& plan, bool interpolate, uint8_t* out) {
  const int width = static_cast<int>(plan.Left.size());
  for (int i = 0; i < width; ++i) {
    const int left = plan.Left[i];
    if (interpolate) {
      const int right = std::min(left + 1, sourceWidth - 1);
      for (int c = 0; c < kChannels; ++c)
        out[i * kChannels + c] = Interpolate(row[left * kChannels + c], row[right * kChannels + c], plan.Fraction[i]);
    } else {
      uint32_t sums[kChannels] = {};
      for (int x = left; x <= plan.Last[i]; ++x)
        for (int c = 0; c < kChannels; ++c) sums[c] += row[x * kChannels + c];
      for (int c = 0; c < kChannels; ++c) out[i * kChannels + c] = static_cast<uint8_t>(plan.BoxDivider[i](sums[c]));
    }
  }
}

// count is bytes of values; for a bilevel source each gray byte is repeated into the three bytes
// of a Bgr24 pixel.
void WriteRow(const uint8_t* values, int count, bool grayToBgr, uint8_t* target) {
  if (grayToBgr) {
    for (int k = 0; k < count; ++k) std::memset(target + 3 * k, values[k], 3);
  } else {
    std::memcpy(target, values, static_cast<size_t>(count));
  }
}

// Channels describes the work buffer, so it is 1 for bilevel sources; Sx and Sy are destination
// size over source size.
struct Geometry {
  int SourceWidth, SourceHeight, Width, Height, Channels;
  double Sx, Sy;
  bool InterpolateColumns, InterpolateRows, GrayToBgr;
};

// Rows follow the same rules as PlanColumns' columns, but are computed per destination row. The
// bottom row of the work buffer blends with itself, and a new divider is built for each box.
void SecondPass(const std::vector<uint8_t>& work, const Geometry& g, const ImageRows& destination, double unit,
                const ResampleProgress& progress) {
  const size_t rowBytes = static_cast<size_t>(g.Width) * g.Channels;
  std::vector<uint8_t> values(rowBytes);
  std::vector<uint32_t> sums(rowBytes);
  for (int j = 0; j < g.Height; ++j) {
    const double pos = j / g.Sy;
    const int top = std::min(static_cast<int>(pos), g.SourceHeight - 1);
    const uint8_t* a = work.data() + static_cast<size_t>(top) * rowBytes;
    if (g.InterpolateRows) {
      const auto fraction = static_cast<int32_t>((pos - top) * kOne);
      const uint8_t* b = top + 1 < g.SourceHeight ? a + rowBytes : a;
      for (size_t k = 0; k < rowBytes; ++k) values[k] = Interpolate(a[k], b[k], fraction);
    } else {
      // Example with source height 10, destination 4 and Sy 0.4: row 0 sums work rows 0..2; row 3
      // sums only row 7.
      const int bottom = std::clamp(static_cast<int>(std::min(j + 1, g.Height - 1) / g.Sy), top, g.SourceHeight - 1);
      std::fill(sums.begin(), sums.end(), 0u);
      for (int y = top; y <= bottom; ++y) {
        const uint8_t* r = work.data() + static_cast<size_t>(y) * rowBytes;
        for (size_t k = 0; k < rowBytes; ++k) sums[k] += r[k];
      }
      const ExactDivider divide(static_cast<uint32_t>(bottom - top + 1));
      for (size_t k = 0; k < rowBytes; ++k) values[k] = static_cast<uint8_t>(divide(sums[k]));
    }
    WriteRow(values.data(), static_cast<int>(rowBytes), g.GrayToBgr, destination.Row(j));
    // Reports continue from where the first pass stopped, offset by SourceHeight.
    progress.Report(static_cast<int>((g.SourceHeight + j) * unit));
  }
}

// The whole work buffer is allocated before either pass, so memory grows with destination width
// times source height.
void RunFastLinear(const ImageRows& source, const ImageRows& destination, const Geometry& g,
                   const ResampleProgress& progress) {
  const ColumnPlan plan = PlanColumns(g.SourceWidth, g.Width, g.Sx);
  // The extra half keeps every report below 100. Example: 10 source and 4 destination rows give a
  // unit of about 6.9, and the last report is 13 x 6.9 = 89.
  const double unit = 100.0 / (g.SourceHeight + g.Height + 0.5);
  const size_t rowBytes = static_cast<size_t>(g.Width) * g.Channels;
  std::vector<uint8_t> work(rowBytes * static_cast<size_t>(g.SourceHeight));
  std::vector<uint8_t> expanded(static_cast<size_t>(g.SourceWidth) * g.Channels);
  for (int y = 0; y < g.SourceHeight; ++y) {
    ExpandRow(source.Format, source.Row(y), g.SourceWidth, expanded.data());
    uint8_t* out = work.data() + static_cast<size_t>(y) * rowBytes;
    if (g.Channels == 3)
      FirstPassRow<3>(expanded.data(), g.SourceWidth, plan, g.InterpolateColumns, out);
    else
      FirstPassRow<1>(expanded.data(), g.SourceWidth, plan, g.InterpolateColumns, out);
    progress.Report(static_cast<int>(y * unit));
  }
  SecondPass(work, g, destination, unit, progress);
}

void CopyRows(const ImageRows& source, const ImageRows& destination) {
  // Rows are copied at their packed length, rounded up to whole bytes.
  const size_t rowBytes = (static_cast<size_t>(source.Width) * BitsPerPixelOf(source.Format) + 7) / 8;
  for (int y = 0; y < source.Height; ++y) std::memcpy(destination.Row(y), source.Row(y), rowBytes);
}

}  // namespace

void ResampleFastLinearRows(const ImageRows& source, const ImageRows& destination, const ResampleProgress& progress) {
  if (!source.HasPixels() || !destination.HasPixels()) return;
  // A bilevel source goes only to Bgr24; the work buffer then keeps one gray channel and WriteRow
  // triples it.
  const bool bilevel = source.Format == RowFormat::Bilevel && destination.Format == RowFormat::Bgr24;
  const bool sameFormat = source.Format == destination.Format &&
                          (source.Format == RowFormat::Bgr24 || source.Format == RowFormat::Gray8);
  if (!bilevel && !sameFormat) return;
  Geometry g{source.Width, source.Height, destination.Width, destination.Height, 1, 0, 0, false, false, bilevel};
  g.Channels = source.Format == RowFormat::Bgr24 ? 3 : 1;
  g.Sx = static_cast<double>(g.Width) / g.SourceWidth;
  g.Sy = static_cast<double>(g.Height) / g.SourceHeight;
  try {
    // A bilevel source of equal size still goes through interpolation, because its format differs
    // from the destination's.
    if (sameFormat && g.Sx == 1.0 && g.Sy == 1.0) {
      CopyRows(source, destination);
      return;
    }
    // Shrinking in both directions hands the whole source rectangle to ReduceBilevelRows, which is
    // given no progress.
    if (bilevel && g.Sx < 1.0 && g.Sy < 1.0) {
      ReduceBilevelRows(source, 0, 0, g.SourceWidth - 1, g.SourceHeight - 1, destination);
      return;
    }
    // A bilevel source interpolates both axes even when one of them shrinks.
    g.InterpolateColumns = bilevel || g.Sx > 1.0;
    g.InterpolateRows = bilevel || g.Sy > 1.0;
    RunFastLinear(source, destination, g, progress);
  } catch (const std::bad_alloc&) {
    throw toolkit::EOutOfMemory();
  }
}

}  // namespace snaphook::resampling
