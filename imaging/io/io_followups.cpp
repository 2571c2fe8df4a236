// What a load does after its codec: JPEG metadata, background colours and the
// aspect correction; and the IPTC marker a JPEG save writes.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/layout.h"
#include "imaging/processing/resample_containers.h"
#include "imaging/processing/resample_mask.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

namespace {

constexpr uint8_t kApp1 = 225;   // Exif
constexpr uint8_t kApp13 = 237;  // Photoshop resources holding IPTC
constexpr char kExifSignature[] = "Exif";  // followed by two zero bytes
constexpr int kExifPrefixBytes = 6;

toolkit::TColor ColorOf(const TIEColorTriple& triple) { return toolkit::RGB(triple.r, triple.g, triple.b); }

bool StartsWithExif(const uint8_t* data, int32_t length) {
  // sizeof kExifSignature is 5, so memcmp checks "Exif" and its terminating zero. The length check
  // covers the full 6-byte prefix that is skipped later.
  return length >= kExifPrefixBytes && std::memcmp(data, kExifSignature, sizeof kExifSignature) == 0;
}

}  // namespace

void VUdezaZeDE::JpegFollowUp() {
  TIEMarkerList& markers = params_->JpegMarkers;
  // IPTC data comes from the APP13 marker found by IndexOfType. Without one, IptcInfo is left as
  // it is.
  const int32_t iptc = markers.IndexOfType(kApp13);
  if (iptc >= 0) params_->IptcInfo.LoadFromBuffer(markers.MarkerData(iptc), static_cast<size_t>(markers.MarkerLength(iptc)));

  int32_t exif = -1;
  // The loop stops at the first APP1 marker that starts with the Exif prefix; other APP1 markers
  // are passed over.
  for (int32_t i = 0; i < markers.Count() && exif < 0; ++i)
    if (markers.MarkerType(i) == kApp1 && StartsWithExif(markers.MarkerData(i), markers.MarkerLength(i))) exif = i;
  // The Exif block is a TIFF file; without a TIFF reader it stays undecoded.
  const TIOCodecReader tiff_reader = BuiltinCodec(ioftTIFF).Reader;
  if (exif < 0 || !tiff_reader) return;

  toolkit::TMemoryStream block;
  // The 6-byte prefix is skipped so that the block starts at the TIFF data the reader parses.
  block.WriteBuffer(markers.MarkerData(exif) + kExifPrefixBytes, markers.MarkerLength(exif) - kExifPrefixBytes);
  if (!params_->ExifThumbnail) params_->ExifThumbnail = std::make_unique<TIEBitmap>();
  // A separate params object receives the TIFF reader's values, so the Exif directories do not
  // overwrite the loaded picture's params.
  auto exif_params = std::make_unique<TIOParamsVals>(static_cast<TIOParamsOwner*>(this));
  TIOParamsVals* exif_params_ptr = exif_params.get();
  bool local_abort = false;
  TIOProgressContext progress;
  // The reader's abort goes to a local flag, so a bad Exif block does not mark the JPEG load as
  // aborted.
  progress.AbortFlag = &local_abort;
  TIEMask* no_mask = nullptr;
  // Each pass rewinds the block and clears the flag. An exception from the reader is swallowed and
  // only sets the local flag.
  const auto read_directory = [&](bool params_only) {
    block.SetPosition(0);
    local_abort = false;
    TIOCodecReadCall call(block, *params_->ExifThumbnail, exif_params_ptr, params_only, progress, no_mask, true);
    call.DataLength = block.Size();
    try {
      tiff_reader(call);
    } catch (...) {
      local_abort = true;
    }
  };
  // The first pass reads parameters only. Its Exif part is then copied by slicing into the main
  // params.
  read_directory(true);
  static_cast<TIOExifParams&>(*params_) = static_cast<const TIOExifParams&>(*exif_params);
  // ExifHasData is set whatever the first pass reported.
  params_->ExifHasData = true;
  params_->ExifImageDescription = exif_params->TiffImageDescription;
  exif_params->TiffPageIndex = 1;  // the second directory holds the thumbnail
  // The second pass decodes the thumbnail into ExifThumbnail.
  read_directory(false);
  // The reader may have created a mask through no_mask. It is not used, so it is freed here.
  delete no_mask;

  // A JFIF density of 1 x 1 only states the aspect ratio.
  if (params_->DpiX == 1 && params_->DpiY == 1) {
    // Exif unit 3 is centimetres, so for example 28.35 per cm times 2.54 gives 72 dpi. Any other
    // unit is taken as inches.
    const double factor = params_->ExifResolutionUnit == 3 ? 2.54 : 1.0;
    params_->DpiX = static_cast<int32_t>(params_->ExifXResolution * factor);
    params_->DpiY = static_cast<int32_t>(params_->ExifYResolution * factor);
  }
}

// Raises EListError when the IPTC data cannot be stored in one marker.
void VUdezaZeDE::PrepareJpegIptc() {
  // An unmodified IPTC block keeps the marker that was read from the file.
  if (!params_->IptcInfo.Modified()) return;
  const std::vector<uint8_t> buffer = params_->IptcInfo.SaveToBuffer();
  if (buffer.size() > static_cast<size_t>(TIEMarkerList::kMaxMarkerLength))
    throw toolkit::EListError("IPTC data too large for one marker");
  const auto length = static_cast<int32_t>(buffer.size());
  TIEMarkerList& markers = params_->JpegMarkers;
  const int32_t index = markers.IndexOfType(kApp13);
  // An existing APP13 marker is replaced in place; otherwise a new one is appended.
  if (index >= 0)
    markers.SetMarker(index, kApp13, length, buffer.data());
  else
    markers.AddMarker(kApp13, buffer.data(), length);
}

void VUdezaZeDE::GifBackgroundFollowUp() {
  // A GIF that declares transparency takes its transparent colour as background; otherwise it
  // takes its background colour.
  SetBackground(ColorOf(params_->GifTransparent ? params_->GifTransparentColor : params_->GifBackgroundColor));
}

void VUdezaZeDE::PngBackgroundFollowUp() { SetBackground(ColorOf(params_->PngBackgroundColor)); }

// Makes both resolutions equal by stretching the shorter side.
void VUdezaZeDE::AdjustAspectRatio() {
  TIOParamsVals& p = *params_;
  const int32_t dx = p.DpiX;
  const int32_t dy = p.DpiY;
  // Returns at once when the resolutions agree, when either is not positive, or when no bitmap is
  // attached.
  if (dx == dy || dx <= 0 || dy <= 0 || !ie_bitmap_) return;
  RewrapAttachedBitmap();
  const int32_t w = p.Width;
  const int32_t h = p.Height;
  // For example, 640 x 480 at 72 x 96 dpi has h < w, so the height becomes trunc(480 / 96 * 72) =
  // 360 and DpiY becomes 72.
  const double new_height = h < w ? std::trunc(static_cast<double>(h) / dy * dx) : h;
  const double new_width = h < w ? w : std::trunc(static_cast<double>(w) / dx * dy);
  if (new_width > std::numeric_limits<int32_t>::max() || new_height > std::numeric_limits<int32_t>::max()) {
    Aborted = true;  // no picture that size can be held
    return;
  }
  const int target_width = static_cast<int>(new_width);
  const int target_height = static_cast<int>(new_height);
  try {
    TIEBitmap& bitmap = *ie_bitmap_;
    std::unique_ptr<TIEBitmap> kept_alpha;
    // The alpha of a bitmap not owned here is saved first, because Assign and RemoveAlphaChannel
    // discard it.
    if (!owns_bitmap_ && bitmap.HasAlphaChannel()) {
      kept_alpha = std::make_unique<TIEBitmap>(bitmap.MemoryThreshold());
      kept_alpha->Assign(bitmap.AlphaChannel());
    }
    TIEBitmap resized(bitmap.MemoryThreshold());
    if (FilteredAdjustDPI) {
      resized.Allocate(target_width, target_height, ieplRGB24);
      // The filtered path converts the source to true colour first; the nearest-neighbour path
      // keeps the source layout.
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
      // A full mask is reallocated and refilled with 255 rather than resampled.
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
  // Params are updated only when the resample has completed.
  if (h < w) {
    p.DpiY = dx;
    p.Height = target_height;
  } else {
    p.DpiX = dy;
    p.Width = target_width;
  }
}

}  // namespace snaphook
