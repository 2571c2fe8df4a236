#pragma once
// Per-view settings of the scroll bars and the mouse wheel.

#include <cstdint>

namespace snaphook {

// One per scroll bar of the view.
struct TIEScrollBarParams {
  // Scroll step of the arrows; -1 uses the view's own line step.
  int32_t LineAmount = -1;
  // Scroll step of a page; -1 uses the visible extent.
  int32_t PageAmount = -1;
  // The view follows the thumb while it is dragged.
  bool ThumbTracking = true;
};

struct TIEMouseWheelParams {
  // WheelAction values.
  static constexpr uint8_t kWheelDefault = 0;  // the window's default behaviour
  static constexpr uint8_t kWheelScroll = 1;
  static constexpr uint8_t kWheelZoom = 2;
  // StepKind values.
  static constexpr uint8_t kStepAbsolute = 0;
  static constexpr uint8_t kStepPercent = 1;

  bool ReverseDirection = false;
  uint8_t WheelAction = kWheelZoom;
  uint8_t StepKind = kStepPercent;
  int32_t StepValue = 8;
  bool ZoomAtPointer = false;
};

}  // namespace snaphook
