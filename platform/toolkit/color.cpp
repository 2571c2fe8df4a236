#include "platform/toolkit/color.h"

#include <array>

namespace snaphook::toolkit {

namespace {

struct SystemColorEntry {
  int index;
  int32_t rgb;
};

// The platform's default scheme for the system colours we draw with.
constexpr std::array<SystemColorEntry, 12> kSystemColors{{
    {1, RGB(0, 0, 0)},         // clBackground (desktop)
    {5, RGB(255, 255, 255)},   // clWindow
    {8, RGB(0, 0, 0)},         // clWindowText
    {13, RGB(0, 120, 215)},    // clHighlight
    {14, RGB(255, 255, 255)},  // clHighlightText
    {15, RGB(240, 240, 240)},  // clBtnFace
    {16, RGB(160, 160, 160)},  // clBtnShadow
    {17, RGB(109, 109, 109)},  // clGrayText
    {18, RGB(0, 0, 0)},        // clBtnText
    {20, RGB(255, 255, 255)},  // clBtnHighlight
    {21, RGB(105, 105, 105)},  // cl3DDkShadow
    {22, RGB(227, 227, 227)},  // cl3DLight
}};

}  // namespace

int32_t ColorToRGB(TColor color) {
  if (color >= 0) return color;
  const int index = color & 0xFF;
  for (const SystemColorEntry& entry : kSystemColors) {
    if (entry.index == index) return entry.rgb;
  }
  return 0;
}

RGBTriple ColorToTriple(TColor color) {
  const int32_t rgb = ColorToRGB(color);
  return {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
}

}  // namespace snaphook::toolkit
