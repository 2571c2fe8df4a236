/*
 * Carries out the three wand selections on top of the region helpers. The two connected routines
 * first flood-fill the seed's similar pixels into marks with a bounding box. One then traces that
 * box's bit rows into an outline, and the other sets the marked pixels in the mask, optionally
 * with their neighbours. The colour routine compares every pixel with the seed directly.
 */
#include "imaging/processing/colour_region.h"

#include <algorithm>
#include <new>

#include "imaging/processing/region_fill.h"
#include "imaging/processing/region_trace.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {

std::vector<TIEMaskPoint> TraceSimilarRegion(const gdi::TBitmap& bitmap, int x, int y,
                                             int tolerance, bool expand) {
  const std::optional<region::TFilledRegion> filled =
      region::FillSimilarRegion(bitmap, x, y, tolerance);
  if (!filled) return {};
  // When memory runs out while the bit rows or the outline are built, the result is an empty
  // outline rather than an exception.
  try {
    const region::TBitRows bits = region::RegionInBox(*filled, expand);
    return region::TraceRegionOutline(bits, filled->Box.MinX, filled->Box.MinY);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
}

void SelectSimilarRegion(const gdi::TBitmap& bitmap, int x, int y, TIEMask& mask, int tolerance,
                         bool expand) {
  const std::optional<region::TFilledRegion> filled =
      region::FillSimilarRegion(bitmap, x, y, tolerance);
  if (!filled) return;
  const region::TRegionBox& b = filled->Box;
  const int radius = expand ? 1 : 0;
  for (int py = b.MinY; py <= b.MaxY; ++py) {
    // FirstSet gives the next marked column at or after its argument; a negative result or one
    // past MaxX ends the row, so each row visits only its marked pixels.
    for (int64_t px = filled->Marks.FirstSet(py, b.MinX); px >= 0 && px <= b.MaxX;
         px = filled->Marks.FirstSet(py, px + 1)) {
      // SetPixel ignores the neighbours that fall outside the picture.
      for (int ny = py - radius; ny <= py + radius; ++ny) {
        for (int nx = static_cast<int>(px) - radius; nx <= px + radius; ++nx) {
          mask.SetPixel(nx, ny, 1);
        }
      }
    }
  }
}

void SelectSimilarColours(const gdi::TBitmap& bitmap, int x, int y, TIEMask& mask, int tolerance) {
  if (!region::CanSeed(bitmap, x, y, tolerance)) return;
  const uint8_t* s = bitmap.ScanLine(y) + 3 * x;
  const uint8_t seed[3] = {s[0], s[1], s[2]};
  for (int py = 0; py < bitmap.Height(); ++py) {
    const uint8_t* row = bitmap.ScanLine(py);
    for (int px = 0; px < bitmap.Width(); ++px) {
      if (region::Similar(row + 3 * px, seed, tolerance)) mask.SetPixel(px, py, 1);
    }
  }
}

}  // namespace snaphook
