#pragma once
// A rectangle of per-pixel weights belonging to an image of the same size:
// either a 1-bit selection that keeps the bounding box of its selected pixels
// (so drawing, moving and processing touch only that box), or an 8-bit
// transparency mask (0 transparent .. 255 opaque).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/toolkit/color.h"

namespace snaphook {

namespace gdi {
class TBitmap;
class TCanvas;
}  // namespace gdi

struct TIEMaskPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// A point with this x ends one polygon of a point list and starts the next.
inline constexpr int32_t kPolygonSeparator = 1048575;

class TIEMask {
public:
  // X1 and Y1 of an empty bounding box (X2 and Y2 are then 0).
  static constexpr int32_t kEmptyBoxStart = 2147483647;

  TIEMask();
  ~TIEMask();
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  // Zero-filled storage for 1 or 8 bits per pixel (any other depth keeps none);
  // empties the box and clears Full. Raises EOutOfMemory for sizes that cannot
  // be allocated; a width or height <= 0 gives a mask without pixels.
  void Allocate(int32_t width, int32_t height, int32_t bits_per_pixel);
  // Drops the pixels; the box is left as it was.
  void FreeMask();
  // Copies size, depth, pixels, box and Full of `other`; nothing when it is null.
  void Assign(const TIEMask* other);

  // Rows are stored bottom-up; no range check.
  uint8_t* RowPointer(int32_t y);
  const uint8_t* RowPointer(int32_t y) const;

  // Out-of-range coordinates are ignored. A non-zero value widens the box.
  void SetPixel(int32_t x, int32_t y, int32_t value);
  // 0 outside the mask.
  int32_t GetPixel(int32_t x, int32_t y) const;
  bool IsSelected(int32_t x, int32_t y) const { return GetPixel(x, y) != 0; }

  // Writes value into x1..x2 of row y (all clamped into the mask) without
  // touching the box; returns the number of pixels written (for 8 bits
  // x2 - x1 + 1 as clamped, which is <= 0 when nothing was written).
  int32_t FillRun(int32_t value, int32_t x1, int32_t y, int32_t x2);
  // Every byte becomes the low byte of value; returns the new Full.
  bool Fill(int32_t value);
  // Fill(0) and an empty box.
  void Clear();
  bool IsEmpty() const { return X1 == kEmptyBoxStart; }

  // Even-odd scan-line fill of one polygon (the last point joins the first).
  void FillPolygon(int32_t value, const TIEMaskPoint* points, int32_t count);
  // Fills each polygon of a list split at separator points.
  void FillPolygons(int32_t value, const TIEMaskPoint* points, int32_t count);

  // Moves the selected box by (dx, dy). With clip_box the box is cut so the
  // moved box stays inside (pixels outside are dropped); otherwise dx and dy
  // are reduced so that it does, and the caller sees the reduced values.
  void Translate(int32_t& dx, int32_t& dy, bool clip_box);

  // Inverts the canvas under selected pixels: the source rectangle (ySrc
  // counted from the top) is stretched onto the destination rectangle and
  // XORed with it. Only for a 1-bit mask with a non-empty box.
  void DrawFilled(gdi::TCanvas& canvas, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                  int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc);
  // Draws the border of the selection as diagonal dashes of colours a and b
  // that move with `phase`; (srcX, srcY, srcW, srcH) of the mask is shown at
  // (xDst, yDst) with the size dstW x dstH. Only for a 1-bit mask with a
  // non-empty box.
  void DrawOutline(gdi::TCanvas& canvas, int32_t xDst, int32_t yDst, toolkit::TColor a,
                   toolkit::TColor b, int32_t phase, int32_t srcX, int32_t srcY, int32_t srcW,
                   int32_t srcH, int32_t dstW, int32_t dstH);
  // Copies the pixels of `source` selected by this mask into `destination`
  // (blending through an 8-bit mask), over the box; each bitmap is addressed
  // relative to the box's corner when its flag says so. Pixels that fall
  // outside either bitmap are skipped.
  void CopyMasked(gdi::TBitmap& destination, const gdi::TBitmap& source, bool source_relative,
                  bool destination_relative) const;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t BitsPerPixel() const { return bits_per_pixel_; }
  int32_t RowBytes() const { return row_bytes_; }
  bool HasPixels() const { return pixels_ != nullptr; }

  // Bounding box of the selection, inclusive corners.
  int32_t X1 = kEmptyBoxStart;
  int32_t Y1 = kEmptyBoxStart;
  int32_t X2 = 0;
  int32_t Y2 = 0;
  // True when every pixel is known to hold the maximum (1 or 255).
  bool Full = false;

private:
  void EmptyBox();
  void WidenBox(int32_t x, int32_t y);
  void ClampBoxIntoMask();
  void UpdateFull(int32_t value);
  void MoveRows(const std::vector<uint8_t>& old, int32_t dx, int32_t dy);
  void ScaleIntoOutline(int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH);

  // 1-bit scratch image of the on-screen size, kept between paints.
  struct OutlineBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_bytes = 0;
    std::vector<uint8_t> bits;  // rows bottom-up
    uint8_t* Row(int32_t y) { return bits.data() + (int64_t{height} - y - 1) * row_bytes; }
    const uint8_t* Row(int32_t y) const {
      return bits.data() + (int64_t{height} - y - 1) * row_bytes;
    }
  };

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bits_per_pixel_ = 0;
  int32_t row_bytes_ = 0;
  std::unique_ptr<uint8_t[]> pixels_;
  size_t pixel_bytes_ = 0;
  OutlineBuffer outline_;
};

}  // namespace snaphook
