// Brush fills: solid, and the platform's six hatch brushes.
#include <array>

#include "platform/gdi/canvas.h"

namespace snaphook::gdi {

namespace {

using Pattern = std::array<uint8_t, 8>;

// The platform's 8 x 8 hatch patterns, one byte per row from the top, the
// most significant bit the leftmost pixel.
constexpr Pattern kHorizontal{0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr Pattern kVertical{0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
constexpr Pattern kFDiagonal{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
constexpr Pattern kBDiagonal{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
constexpr Pattern kCross{0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08};
constexpr Pattern kDiagCross{0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};

}  // namespace

const uint8_t* HatchPattern(TBrushStyle style) {
  switch (style) {
    case bsHorizontal: return kHorizontal.data();
    case bsVertical: return kVertical.data();
    case bsFDiagonal: return kFDiagonal.data();
    case bsBDiagonal: return kBDiagonal.data();
    case bsCross: return kCross.data();
    case bsDiagCross: return kDiagCross.data();
    default: return nullptr;
  }
}

// The pattern is anchored at the bitmap's (0, 0), not at the rectangle, so
// neighbouring fills join seamlessly as they do on the platform. Clear bits
// show the background colour only in the opaque background mode.
void TCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear) return;
  const TRect clip = ClipRect();
  const TRect area = IntersectRect(rect, clip);
  if (area.IsEmpty()) return;
  const uint32_t value = bitmap_.ColorToValue(Brush.Color);
  const uint8_t* pattern = HatchPattern(Brush.Style);
  const bool opaque = BackgroundMode == bkOpaque;
  const uint32_t gap = bitmap_.ColorToValue(BackgroundColor);
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      if (pattern == nullptr || ((pattern[y & 7] >> (7 - (x & 7))) & 1) != 0) {
        PlotValue(clip, x, y, value, cmSrcCopy);
      } else if (opaque) {
        PlotValue(clip, x, y, gap, cmSrcCopy);
      }
    }
  }
}

}  // namespace snaphook::gdi
