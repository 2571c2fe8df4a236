// The aspect correction of a load: pictures whose horizontal and vertical
// resolutions differ are stretched until both agree.

#include <cmath>
#include <limits>
#include <memory>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/layout.h"
#include "imaging/processing/resample_containers.h"
#include "imaging/processing/resample_mask.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

// Makes both resolutions equal by stretching the shorter side.
void VUdezaZeDE::AdjustAspectRatio() {
  TIOParamsVals& p = *params_;
  const int32_t dx = p.DpiX;
  const int32_t dy = p.DpiY;
  // Nothing to do when the resolutions already agree, when either is not positive (there is no
  // ratio to scale by), or when no bitmap is attached.
  if (dx == dy || dx <= 0 || dy <= 0 || !ie_bitmap_) return;
  RewrapAttachedBitmap();
  const int32_t w = p.Width;
  const int32_t h = p.Height;
  // Only the shorter side is rescaled by the ratio of the resolutions. For example, 200 x 100 at
  // 300 x 150 dpi gives a height of trunc(100 / 150 * 300) = 200, and 100 x 200 at 150 x 300 dpi
  // gives a width of 200.
  const double new_height = h < w ? std::trunc(static_cast<double>(h) / dy * dx) : h;
  const double new_width = h < w ? w : std::trunc(static_cast<double>(w) / dx * dy);
  // The check is made in double, before the cast, so an extreme ratio cannot wrap when it is
  // converted to int.
  if (new_width > std::numeric_limits<int32_t>::max() || new_height > std::numeric_limits<int32_t>::max()) {
    Aborted = true;  // no picture that size can be held
    return;
  }
  const int target_width = static_cast<int>(new_width);
  const int target_height = static_cast<int>(new_height);
  try {
    TIEBitmap& bitmap = *ie_bitmap_;
    std::unique_ptr<TIEBitmap> kept_alpha;
    // The alpha channel of a bitmap not owned here is copied aside, because Assign and
    // RemoveAlphaChannel below drop it. The copy is then resampled by nearest neighbour into the
    // new channel.
    if (!owns_bitmap_ && bitmap.HasAlphaChannel()) {
      kept_alpha = std::make_unique<TIEBitmap>(bitmap.MemoryThreshold());
      kept_alpha->Assign(bitmap.AlphaChannel());
    }
    TIEBitmap resized(bitmap.MemoryThreshold());
    if (FilteredAdjustDPI) {
      resized.Allocate(target_width, target_height, ieplRGB24);
      ConvertToTrueColour(bitmap);
      ResampleFiltered(bitmap, resized, rfFastLinear);
    } else {
      resized.Allocate(target_width, target_height, bitmap.PixelLayout());
      ResampleNearest(bitmap, resized);
    }
    bitmap.Assign(&resized);
    bitmap.RemoveAlphaChannel();
    if (kept_alpha) {
      ResampleNearest(*kept_alpha, *bitmap.AlphaChannel());
    } else if (TIEMask* mask = CurrentMask()) {
      // A full mask is only reallocated at the new size and refilled with 255 rather than
      // resampled.
      if (mask->Full) {
        mask->Allocate(target_width, target_height, 8);
        mask->Fill(255);
      } else {
        TIEMask scaled;
        scaled.Allocate(target_width, target_height, 8);
        ResampleFiltered(*mask, scaled, rfFastLinear);
        mask->Assign(&scaled);
      }
    }
  } catch (const toolkit::EOutOfMemory&) {
    Aborted = true;
    return;
  }
  // Params change only after the resample finished, so an out-of-memory abort keeps the old size
  // and resolution.
  if (h < w) {
    p.DpiY = dx;
    p.Height = target_height;
  } else {
    p.DpiX = dy;
    p.Width = target_width;
  }
}

}  // namespace snaphook
