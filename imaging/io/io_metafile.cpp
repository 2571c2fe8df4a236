// Metafile import: the size rules, then playback into a 24-bit bitmap.

#include <cstdint>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/codec_support.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/view/ieview.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/metafile.h"

namespace snaphook {

namespace {

// The longer side of a rendered metafile.
constexpr int64_t kMaxMetafileSide = 2800;

struct MetafileSize {
  int64_t width = 0;
  int64_t height = 0;
};

// The asked size with a negative side taken from the native aspect ratio,
// capped so that the longer side is at most 2800. All in 64 bits, and the
// native sides are known to be positive, so nothing overflows or divides
// by zero.
MetafileSize ScaledSize(int64_t width, int64_t height, int64_t native_width, int64_t native_height) {
  if (width < 0 && height < 0) {
    width = native_width;
    height = native_height;
  } else if (width < 0) {
    width = height * native_width / native_height;
  } else if (height < 0) {
    height = width * native_height / native_width;
  }
  if (width == 0 || height == 0) return {};
  if (width > kMaxMetafileSide || height > kMaxMetafileSide) {
    if (height > width) {
      width = width * kMaxMetafileSide / height;
      height = kMaxMetafileSide;
    } else {
      height = height * kMaxMetafileSide / width;
      width = kMaxMetafileSide;
    }
  }
  return {width, height};
}

}  // namespace

void VUdezaZeDE::ImportMetafile(const std::string& file_name, int width, int height) {
  if (HandOff([this, file_name, width, height] { ImportMetafile(file_name, width, height); })) return;
  if (width == 0 || height == 0) {
    Aborted = false;
    FireFinishWork();
    return;
  }
  RunOperation([&] { RenderMetafile(file_name, width, height); });
}

void VUdezaZeDE::RenderMetafile(const std::string& file_name, int width, int height) {
  RewrapAttachedBitmap();
  params_->ResetInfo();
  gdi::TMetafile metafile;
  metafile.SetPixelsPerInch(ScreenDpiX(), ScreenDpiY());
  metafile.LoadFromFile(file_name);  // raises when the file cannot be opened
  // Not a metafile, or one whose frame is empty or inverted: there is no
  // picture, and no aspect ratio to divide by.
  if (metafile.Empty() || metafile.Width() <= 0 || metafile.Height() <= 0) {
    Aborted = true;
    return;
  }
  const MetafileSize size = ScaledSize(width, height, metafile.Width(), metafile.Height());
  // The bitmap is one pixel narrower and shorter than the metafile's size;
  // a side that would be below one pixel is no picture at all.
  const int64_t bitmap_width = size.width - 1;
  const int64_t bitmap_height = size.height - 1;
  if (bitmap_width < 1 || bitmap_height < 1) {
    Aborted = true;
    return;
  }
  // The cap keeps every render small; the caller's pixel budget may be smaller still.
  if (!DeclaredPictureIsPlausible(bitmap_width, bitmap_height, -1, 1, PixelBudget)) {
    Aborted = true;
    return;
  }

  params_->FileName = file_name;
  params_->FileType = metafile.Enhanced() ? ioftEMF : ioftWMF;
  params_->BitsPerSample = 8;
  params_->SamplesPerPixel = 3;
  params_->Width = static_cast<int32_t>(bitmap_width);
  params_->Height = static_cast<int32_t>(bitmap_height);
  params_->DpiX = ScreenDpiX();
  params_->DpiY = ScreenDpiY();
  params_->FreeColorMap();
  SetViewDpiFromParams();

  gdi::TBitmap dib;
  dib.SetPixelFormat(gdi::pf24bit);
  dib.SetSize(static_cast<int>(bitmap_width), static_cast<int>(bitmap_height));
  gdi::TCanvas& canvas = dib.Canvas();
  canvas.Brush.Color = Background();
  canvas.Brush.Style = gdi::bsSolid;
  canvas.FillRect({0, 0, dib.Width(), dib.Height()});
  const gdi::TMetafilePlayResult played =
      metafile.Draw(canvas, {0, 0, static_cast<int>(size.width), static_cast<int>(size.height)});
  // What was drawn before a corrupt record or a bound stays, as a codec
  // keeps the rows it decoded; the flag tells the picture is incomplete.
  if (played == gdi::TMetafilePlayResult::kCorrupt || played == gdi::TMetafilePlayResult::kOverBudget) Aborted = true;
  ie_bitmap_->CopyFromTBitmap(dib);
  PrepareTransparency();
  Refresh();
}

}  // namespace snaphook
