#include "imaging/processing/reduce_bilevel.h"

#include <algorithm>
#include <new>

#include "platform/toolkit/exceptions.h"

namespace snaphook::resampling {
namespace {

struct Window {
  int First;
  int Last;
};

// Rows: each offset from y0 is clamped into the source; the sum is clamped
// again so that a rectangle starting below row 0 cannot reach past the end.
std::vector<Window> RowWindows(int y0, int y1, int sourceHeight, int count) {
  const double fy = static_cast<double>(y1 - y0 + 1) / count;
  const double ty = static_cast<int>(fy);
  std::vector<Window> windows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int top = y0 + std::clamp(static_cast<int>(fy * i - fy / 2), 0, sourceHeight - 1);
    const int bottom = y0 + std::clamp(static_cast<int>(fy * i + ty / 2), 0, sourceHeight - 1);
    windows[i] = {std::clamp(top, 0, sourceHeight - 1), std::clamp(bottom, 0, sourceHeight - 1)};
  }
  return windows;
}

// Columns: raised to at least 0 and pulled back to the last column when past
// the rectangle's end; then kept inside the source.
std::vector<Window> ColumnWindows(int x0, int x1, int sourceWidth, int count) {
  const double fx = static_cast<double>(x1 - x0 + 1) / count;
  auto edge = [&](double offset) {
    int x = x0 + static_cast<int>(offset);
    if (x < 0) x = 0;
    if (x > x0 + sourceWidth) x = sourceWidth - 1;
    return std::clamp(x, 0, sourceWidth - 1);
  };
  std::vector<Window> windows(static_cast<size_t>(count));
  for (int j = 0; j < count; ++j) windows[j] = {edge(fx * j - fx / 2), edge(fx * j + fx / 2)};
  return windows;
}

// Adds the set bits of source rows `rows` to `columnCounts`, then turns the
// counts into prefix sums so that a column window costs one subtraction.
void CountWindowRows(const ImageRows& source, Window rows, std::vector<uint32_t>& prefix) {
  std::fill(prefix.begin(), prefix.end(), 0u);
  for (int y = rows.First; y <= rows.Last; ++y) {
    const uint8_t* p = source.Row(y);
    for (int x = 0; x < source.Width; ++x) prefix[x + 1] += GetBit(p, x) ? 1 : 0;
  }
  for (int x = 0; x < source.Width; ++x) prefix[x + 1] += prefix[x];
}

}  // namespace

void ReduceBilevelRows(const ImageRows& source, int x0, int y0, int x1, int y1, const ImageRows& destination) {
  if (!source.HasPixels() || !destination.HasPixels()) return;
  if (source.Format != RowFormat::Bilevel || destination.Format != RowFormat::Bgr24) return;
  if (x1 < x0 || y1 < y0) return;  // an inverted rectangle has no windows
  try {
    const auto rows = RowWindows(y0, y1, source.Height, destination.Height);
    const auto columns = ColumnWindows(x0, x1, source.Width, destination.Width);
    std::vector<uint32_t> prefix(static_cast<size_t>(source.Width) + 1);
    for (int i = 0; i < destination.Height; ++i) {
      CountWindowRows(source, rows[i], prefix);
      const uint32_t height = static_cast<uint32_t>(rows[i].Last - rows[i].First + 1);
      uint8_t* target = destination.Row(i);
      for (int j = 0; j < destination.Width; ++j) {
        const Window c = columns[j];
        const uint32_t set = prefix[c.Last + 1] - prefix[c.First];
        const uint32_t pixels = height * static_cast<uint32_t>(c.Last - c.First + 1);
        const auto gray = static_cast<uint8_t>(uint64_t{255} * set / pixels);
        target[3 * j] = target[3 * j + 1] = target[3 * j + 2] = gray;
      }
    }
  } catch (const std::bad_alloc&) {
    throw toolkit::EOutOfMemory();
  }
}

std::vector<uint8_t> ReduceBilevel(const uint8_t* rows, int width, int height, int dstHeight, int dstWidth, int y1,
                                   int x1, int y0, int x0) {
  if (dstWidth < 1 || dstHeight < 1 || rows == nullptr || width < 1 || height < 1) return {};
  if (x1 < x0 || y1 < y0) return {};
  const auto sourceRowBytes = static_cast<std::ptrdiff_t>((int64_t{width} + 31) / 32 * 4);
  const auto targetRowBytes = static_cast<std::ptrdiff_t>((int64_t{dstWidth} * 24 + 31) / 32 * 4);
  std::vector<uint8_t> result;
  try {
    result.resize(static_cast<size_t>(targetRowBytes) * static_cast<size_t>(dstHeight));
  } catch (const std::bad_alloc&) {
    throw toolkit::EOutOfMemory();
  }
  // Both buffers are bottom-up: the top row is the last one in memory.
  auto* sourceTop = const_cast<uint8_t*>(rows) + (height - 1) * sourceRowBytes;
  const ImageRows source = RowsOfBuffer(sourceTop, width, height, -sourceRowBytes, RowFormat::Bilevel);
  const ImageRows target = RowsOfBuffer(result.data() + (dstHeight - 1) * targetRowBytes, dstWidth, dstHeight,
                                        -targetRowBytes, RowFormat::Bgr24);
  ReduceBilevelRows(source, x0, y0, x1, y1, target);
  return result;
}

}  // namespace snaphook::resampling
