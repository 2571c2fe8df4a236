#include "imaging/processing/resample_passes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/processing/resample_fast_linear.h"
#include "imaging/processing/resample_kernels.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook::resampling {
namespace {

// Lists prepared for one pass: indexes clamped into the source, each list's
// weight total, and the entries taken two at a time for the vector kernels.
PassLists Prepare(const ContributorTable& table, int sourceSize) {
  PassLists lists;
  lists.First = table.First;
  lists.Index.resize(table.Index.size());
  for (size_t e = 0; e < table.Index.size(); ++e) lists.Index[e] = std::clamp(table.Index[e], 0, sourceSize - 1);
  lists.Weight = table.Weight;
  lists.Total.resize(static_cast<size_t>(table.Count()));
  lists.PairFirst.push_back(0);
  for (int i = 0; i < table.Count(); ++i) {
    lists.Total[static_cast<size_t>(i)] = table.Total(i);
    for (int32_t e = table.First[i]; e < table.First[i + 1]; e += 2) {
      const bool single = e + 1 == table.First[i + 1];
      const int32_t second = single ? e : e + 1;
      const int32_t secondWeight = single ? 0 : table.Weight[second];
      lists.PairIndex.push_back({lists.Index[e], lists.Index[second]});
      lists.PairWeights.push_back(static_cast<int32_t>((static_cast<uint32_t>(secondWeight) << 16) |
                                                       (static_cast<uint32_t>(table.Weight[e]) & 0xFFFFu)));
    }
    lists.PairFirst.push_back(static_cast<int32_t>(lists.PairIndex.size()));
  }
  return lists;
}

// The vector kernels multiply 16-bit pixels by 16-bit weights into 32-bit
// sums (the very integers of the scalar arithmetic) and divide in float. A
// truncated float quotient equals the integer one while sums stay below 2^24
// and totals below 2^16; every kernel here keeps the sum of absolute weights
// of a list in the low thousands, so the scalar path is only a safety net.
bool VectorKernelsAreExact(const ContributorTable& table) {
  for (int i = 0; i < table.Count(); ++i) {
    int64_t absolute = 0;
    for (int32_t e = table.First[i]; e < table.First[i + 1]; ++e) {
      if (std::abs(table.Weight[e]) > 32767) return false;
      absolute += std::abs(int64_t{table.Weight[e]});
    }
    if (absolute > 65535) return false;
  }
  return true;
}

// Scalar kernel: zeroes `acc` and adds weight x lanes of every contributor.
template <int kLanes, typename Lane>
inline void AccumulateScalar(const PassLists& lists, int list, const Lane* base, size_t stride, uint8_t* out) {
  int32_t acc[kLanes] = {};
  for (int32_t e = lists.First[list]; e < lists.First[list + 1]; ++e) {
    const int32_t w = lists.Weight[e];
    const Lane* v = base + static_cast<size_t>(lists.Index[e]) * stride;
    for (int k = 0; k < kLanes; ++k) acc[k] += w * static_cast<int32_t>(v[k]);
  }
  const int32_t total = lists.Total[static_cast<size_t>(list)];
  for (int k = 0; k < kLanes; ++k) out[k] = ChannelOf(acc[k], total);
}

struct WorkImage {
  std::vector<uint8_t> Pixels;
  size_t Stride = 0;

  uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * Stride; }
};

// The vertical pass reads the work image in chunks of kVerticalLanes bytes;
// rows are padded so that the last chunk stays inside its row.
// It runs over blocks of this many destination columns and reports the
// progress of a block's columns after the block.
constexpr int kBlockPixels = 512;

// The horizontal pass works on strips of source rows laid out column by
// column: for each source column the strip holds the pixel of every strip
// row one after the other, so that a contributor is one contiguous run of
// kLanes bytes covering all rows of the strip. Columns are kColumnStride
// bytes apart; RGB pixels are moved with four-byte copies whose fourth byte
// is overwritten by the next row, and lands in the spare bytes after the
// last one.
template <int kChannels>
struct StripLayout {
  static constexpr int kRows = kChannels == 3 ? 16 : 32;
  static constexpr int kLanes = kRows * kChannels;
  static constexpr int kColumnStride = kChannels == 3 ? 64 : 32;
  static_assert(kColumnStride >= kLanes + (kChannels == 3 ? 1 : 0));
};

// Row `p` of the strip; `strip` points at this row's lanes of column 0.
void LoadColumns(RowFormat format, const uint8_t* p, int width, uint8_t* strip, size_t stride) {
  switch (format) {
    case RowFormat::Bgr24:
      for (int x = 0; x + 1 < width; ++x) std::memcpy(strip + static_cast<size_t>(x) * stride, p + 3 * x, 4);
      std::memcpy(strip + static_cast<size_t>(width - 1) * stride, p + 3 * (width - 1), 3);
      break;
    case RowFormat::Gray8:
      for (int x = 0; x < width; ++x) strip[static_cast<size_t>(x) * stride] = p[x];
      break;
    case RowFormat::Bilevel:
      for (int x = 0; x < width; ++x) strip[static_cast<size_t>(x) * stride] = GetBit(p, x) ? 255 : 0;
      break;
    case RowFormat::Gray16:
      break;
  }
}

template <int kChannels>
void HorizontalPass(const ImageRows& source, const PassLists& columns, bool vector, WorkImage& work, double unit,
                    const ResampleProgress& progress) {
  using Layout = StripLayout<kChannels>;
  std::vector<uint8_t> strip(static_cast<size_t>(source.Width) * Layout::kColumnStride);
  // Sized for the four-byte copy of the last row's pixel below.
  alignas(16) uint8_t out[Layout::kLanes + 16];
  for (int y0 = 0; y0 < source.Height; y0 += Layout::kRows) {
    const int rows = std::min(Layout::kRows, source.Height - y0);
    for (int r = 0; r < rows; ++r)
      LoadColumns(source.Format, source.Row(y0 + r), source.Width, strip.data() + r * kChannels,
                  Layout::kColumnStride);
    for (int i = 0; i < columns.Count(); ++i) {
      if (vector)
        MultiplyAddBytes<Layout::kLanes>(columns, i, strip.data(), Layout::kColumnStride, out);
      else
        AccumulateScalar<Layout::kLanes>(columns, i, strip.data(), Layout::kColumnStride, out);
      // Work rows end in a spare byte for the fourth byte of the last pixel.
      for (int r = 0; r < rows; ++r) {
        if constexpr (kChannels == 3)
          std::memcpy(work.Row(y0 + r) + i * 3, out + r * 3, 4);
        else
          work.Row(y0 + r)[i] = out[r];
      }
    }
    for (int r = 0; r < rows; ++r) progress.Report(static_cast<int>((y0 + r + 1) * unit));
  }
}

template <int kChannels, bool kGrayToBgr>
void VerticalPass(WorkImage& work, const PassLists& rows, bool vector, const ImageRows& destination,
                  int sourceHeight, double unit, const ResampleProgress& progress) {
  alignas(16) uint8_t out[kVerticalLanes];
  for (int bx = 0; bx < destination.Width; bx += kBlockPixels) {
    const int blockWidth = std::min(kBlockPixels, destination.Width - bx);
    const int begin = bx * kChannels;
    const int end = (bx + blockWidth) * kChannels;
    for (int i = 0; i < rows.Count(); ++i) {
      uint8_t* target = destination.Row(i);
      for (int offset = begin; offset < end; offset += kVerticalLanes) {
        if (vector)
          MultiplyAddBytes<kVerticalLanes>(rows, i, work.Pixels.data() + offset, work.Stride, out);
        else
          AccumulateScalar<kVerticalLanes>(rows, i, work.Pixels.data() + offset, work.Stride, out);
        const int count = std::min(kVerticalLanes, end - offset);
        if constexpr (kGrayToBgr) {
          for (int k = 0; k < count; ++k) std::memset(target + 3 * (offset + k), out[k], 3);
        } else {
          std::memcpy(target + offset, out, static_cast<size_t>(count));
        }
      }
    }
    for (int x = bx; x < bx + blockWidth; ++x) progress.Report(static_cast<int>((sourceHeight + x + 1) * unit));
  }
}

template <int kChannels, bool kGrayToBgr>
void RunPasses(const ImageRows& source, const ImageRows& destination, const KernelEntry& kernel,
               const ResampleProgress& progress, PassKernels kernels) {
  const auto columnTable = BuildContributors(source.Width, destination.Width, kernel);
  const auto rowTable = BuildContributors(source.Height, destination.Height, kernel);
  const bool vector = kernels == PassKernels::Fastest && kHaveVectorKernels && VectorKernelsAreExact(columnTable) &&
                      VectorKernelsAreExact(rowTable);
  const double unit = 100.0 / (source.Height + destination.Width + 0.5);
  WorkImage work;
  const size_t rowBytes = static_cast<size_t>(destination.Width) * kChannels;
  work.Stride = (rowBytes + 1 + kVerticalLanes - 1) / kVerticalLanes * kVerticalLanes;
  work.Pixels.assign(work.Stride * static_cast<size_t>(source.Height), 0);
  HorizontalPass<kChannels>(source, Prepare(columnTable, source.Width), vector, work, unit, progress);
  VerticalPass<kChannels, kGrayToBgr>(work, Prepare(rowTable, source.Height), vector, destination, source.Height,
                                      unit, progress);
}

}  // namespace

void ResampleFilteredRows(const ImageRows& source, const ImageRows& destination, TResampleFilter filter,
                          const ResampleProgress& progress, PassKernels kernels) {
  if (filter == rfFastLinear) {
    ResampleFastLinearRows(source, destination, progress);
    return;
  }
  const KernelEntry kernel = KernelOf(filter);
  if (kernel.Kernel == nullptr || !source.HasPixels() || !destination.HasPixels()) return;
  if (source.Width < 2 && source.Height < 2) return;
  try {
    if (source.Format == RowFormat::Bgr24 && destination.Format == RowFormat::Bgr24)
      RunPasses<3, false>(source, destination, kernel, progress, kernels);
    else if (source.Format == RowFormat::Gray8 && destination.Format == RowFormat::Gray8)
      RunPasses<1, false>(source, destination, kernel, progress, kernels);
    else if (source.Format == RowFormat::Bilevel && destination.Format == RowFormat::Bgr24)
      RunPasses<1, true>(source, destination, kernel, progress, kernels);
  } catch (const std::bad_alloc&) {
    throw toolkit::EOutOfMemory();
  }
}

}  // namespace snaphook::resampling
