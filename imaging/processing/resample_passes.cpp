#include "imaging/processing/resample_passes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "imaging/processing/resample_fast_linear.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook::resampling {
namespace {

// Lists prepared for one pass: indexes clamped into the source, weights in the
// accumulator's type, and each list's weight total.
template <typename Acc>
struct PassLists {
  std::vector<int32_t> First;
  std::vector<int32_t> Index;
  std::vector<Acc> Weight;
  std::vector<int32_t> Total;

  int Count() const { return static_cast<int>(Total.size()); }
};

template <typename Acc>
PassLists<Acc> Prepare(const ContributorTable& table, int sourceSize) {
  PassLists<Acc> lists;
  lists.First = table.First;
  lists.Index.resize(table.Index.size());
  lists.Weight.resize(table.Weight.size());
  for (size_t e = 0; e < table.Index.size(); ++e) {
    lists.Index[e] = std::clamp(table.Index[e], 0, sourceSize - 1);
    lists.Weight[e] = static_cast<Acc>(table.Weight[e]);
  }
  lists.Total.resize(static_cast<size_t>(table.Count()));
  for (int i = 0; i < table.Count(); ++i) lists.Total[static_cast<size_t>(i)] = table.Total(i);
  return lists;
}

// Accumulating in float gives the very sums of the 32-bit integer arithmetic
// as long as every partial sum is an integer below 2^24 in magnitude, and a
// truncated float quotient equals the integer one while the divisor stays
// below 2^16. Every kernel here keeps the sum of absolute weights of a list
// in the low thousands, so this holds; the integer path is kept for safety.
bool FloatSumsAreExact(const ContributorTable& table) {
  for (int i = 0; i < table.Count(); ++i) {
    int64_t absolute = 0;
    for (int32_t e = table.First[i]; e < table.First[i + 1]; ++e) absolute += std::abs(int64_t{table.Weight[e]});
    if (absolute > 65535) return false;
  }
  return true;
}

// Zeroes `acc` and adds weight x lanes of every contributor of list `list`.
// `base` + index x stride is the first lane of a contributor.
template <int kLanes, typename Acc>
inline void Accumulate(const PassLists<Acc>& lists, int list, const Acc* base, size_t stride, Acc* acc) {
  for (int k = 0; k < kLanes; ++k) acc[k] = 0;
  for (int32_t e = lists.First[list]; e < lists.First[list + 1]; ++e) {
    const Acc w = lists.Weight[e];
    const Acc* v = base + static_cast<size_t>(lists.Index[e]) * stride;
    for (int k = 0; k < kLanes; ++k) acc[k] += w * v[k];
  }
}

// Same over 8-bit lanes (the work image).
template <int kLanes, typename Acc>
inline void Accumulate(const PassLists<Acc>& lists, int list, const uint8_t* base, size_t stride, Acc* acc) {
  for (int k = 0; k < kLanes; ++k) acc[k] = 0;
  for (int32_t e = lists.First[list]; e < lists.First[list + 1]; ++e) {
    const Acc w = lists.Weight[e];
    const uint8_t* v = base + static_cast<size_t>(lists.Index[e]) * stride;
    for (int k = 0; k < kLanes; ++k) acc[k] += w * static_cast<Acc>(v[k]);
  }
}

template <int kLanes, typename Acc>
inline void ToChannels(const Acc* acc, int32_t total, uint8_t* out) {
  if constexpr (std::is_floating_point_v<Acc>) {
    if (total > 0) {
      const Acc divisor = static_cast<Acc>(total);
      for (int k = 0; k < kLanes; ++k) {
        Acc q = acc[k] / divisor;
        q = q < 0 ? 0 : q > 255 ? 255 : q;
        out[k] = static_cast<uint8_t>(static_cast<int32_t>(q));
      }
      return;
    }
  }
  for (int k = 0; k < kLanes; ++k) out[k] = ChannelOf(static_cast<int32_t>(acc[k]), total);
}

struct WorkImage {
  std::vector<uint8_t> Pixels;
  size_t Stride = 0;

  uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * Stride; }
};

// The vertical pass reads the work image in chunks of this many bytes; rows
// are padded so that the last chunk stays inside its row.
constexpr int kChunk = 32;
// The vertical pass runs over blocks of this many destination columns and
// reports the progress of a block's columns after the block.
constexpr int kBlockPixels = 512;

template <int kChannels>
constexpr int StripRows() {
  return kChannels == 3 ? 16 : 32;
}

// Lays out source row `p` as column-major lanes: pixel x of this row goes to
// strip[x * laneStride + channel]. The horizontal pass then reads each
// contributor as one contiguous run of lanes covering all rows of the strip.
template <typename Acc>
void LoadColumns(RowFormat format, const uint8_t* p, int width, Acc* strip, size_t laneStride) {
  switch (format) {
    case RowFormat::Bgr24:
      for (int x = 0; x < width; ++x) {
        Acc* lane = strip + static_cast<size_t>(x) * laneStride;
        lane[0] = p[3 * x];
        lane[1] = p[3 * x + 1];
        lane[2] = p[3 * x + 2];
      }
      break;
    case RowFormat::Gray8:
      for (int x = 0; x < width; ++x) strip[static_cast<size_t>(x) * laneStride] = p[x];
      break;
    case RowFormat::Bilevel:
      for (int x = 0; x < width; ++x) strip[static_cast<size_t>(x) * laneStride] = GetBit(p, x) ? 255 : 0;
      break;
    case RowFormat::Gray16:
      break;
  }
}

template <typename Acc, int kChannels>
void HorizontalPass(const ImageRows& source, const PassLists<Acc>& columns, WorkImage& work, double unit,
                    const ResampleProgress& progress) {
  constexpr int kRows = StripRows<kChannels>();
  constexpr int kLanes = kRows * kChannels;
  const int width = source.Width;
  std::vector<Acc> strip(static_cast<size_t>(width) * kLanes);
  alignas(64) Acc acc[kLanes];
  alignas(64) uint8_t out[kLanes];
  for (int y0 = 0; y0 < source.Height; y0 += kRows) {
    const int rows = std::min(kRows, source.Height - y0);
    for (int r = 0; r < rows; ++r)
      LoadColumns(source.Format, source.Row(y0 + r), width, strip.data() + r * kChannels, kLanes);
    for (int i = 0; i < columns.Count(); ++i) {
      Accumulate<kLanes>(columns, i, strip.data(), kLanes, acc);
      ToChannels<kLanes>(acc, columns.Total[static_cast<size_t>(i)], out);
      for (int r = 0; r < rows; ++r) std::memcpy(work.Row(y0 + r) + i * kChannels, out + r * kChannels, kChannels);
    }
    for (int r = 0; r < rows; ++r) progress.Report(static_cast<int>((y0 + r + 1) * unit));
  }
}

template <typename Acc, int kChannels, bool kGrayToBgr>
void VerticalPass(WorkImage& work, const PassLists<Acc>& rows, const ImageRows& destination, int sourceHeight,
                  double unit, const ResampleProgress& progress) {
  alignas(64) Acc acc[kChunk];
  alignas(64) uint8_t out[kChunk];
  for (int bx = 0; bx < destination.Width; bx += kBlockPixels) {
    const int blockWidth = std::min(kBlockPixels, destination.Width - bx);
    const int begin = bx * kChannels;
    const int end = (bx + blockWidth) * kChannels;
    for (int i = 0; i < rows.Count(); ++i) {
      uint8_t* target = destination.Row(i);
      for (int offset = begin; offset < end; offset += kChunk) {
        Accumulate<kChunk>(rows, i, work.Pixels.data() + offset, work.Stride, acc);
        ToChannels<kChunk>(acc, rows.Total[static_cast<size_t>(i)], out);
        const int count = std::min(kChunk, end - offset);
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

template <typename Acc, int kChannels, bool kGrayToBgr>
void RunPasses(const ImageRows& source, const ImageRows& destination, const ContributorTable& columnTable,
               const ContributorTable& rowTable, const ResampleProgress& progress) {
  const double unit = 100.0 / (source.Height + destination.Width + 0.5);
  const auto columns = Prepare<Acc>(columnTable, source.Width);
  WorkImage work;
  const size_t rowBytes = static_cast<size_t>(destination.Width) * kChannels;
  work.Stride = (rowBytes + kChunk - 1) / kChunk * kChunk;
  work.Pixels.assign(work.Stride * static_cast<size_t>(source.Height), 0);
  HorizontalPass<Acc, kChannels>(source, columns, work, unit, progress);
  const auto rows = Prepare<Acc>(rowTable, source.Height);
  VerticalPass<Acc, kChannels, kGrayToBgr>(work, rows, destination, source.Height, unit, progress);
}

template <int kChannels, bool kGrayToBgr>
void RunPasses(const ImageRows& source, const ImageRows& destination, const KernelEntry& kernel,
               const ResampleProgress& progress) {
  const auto columns = BuildContributors(source.Width, destination.Width, kernel);
  const auto rows = BuildContributors(source.Height, destination.Height, kernel);
  if (FloatSumsAreExact(columns) && FloatSumsAreExact(rows))
    RunPasses<float, kChannels, kGrayToBgr>(source, destination, columns, rows, progress);
  else
    RunPasses<int32_t, kChannels, kGrayToBgr>(source, destination, columns, rows, progress);
}

}  // namespace

void ResampleFilteredRows(const ImageRows& source, const ImageRows& destination, TResampleFilter filter,
                          const ResampleProgress& progress) {
  if (filter == rfFastLinear) {
    ResampleFastLinearRows(source, destination, progress);
    return;
  }
  const KernelEntry kernel = KernelOf(filter);
  if (kernel.Kernel == nullptr || !source.HasPixels() || !destination.HasPixels()) return;
  if (source.Width < 2 && source.Height < 2) return;
  try {
    if (source.Format == RowFormat::Bgr24 && destination.Format == RowFormat::Bgr24)
      RunPasses<3, false>(source, destination, kernel, progress);
    else if (source.Format == RowFormat::Gray8 && destination.Format == RowFormat::Gray8)
      RunPasses<1, false>(source, destination, kernel, progress);
    else if (source.Format == RowFormat::Bilevel && destination.Format == RowFormat::Bgr24)
      RunPasses<1, true>(source, destination, kernel, progress);
  } catch (const std::bad_alloc&) {
    throw toolkit::EOutOfMemory();
  }
}

}  // namespace snaphook::resampling
