// The resampling operations on the library's containers give the same pixels
// as the row-level engine, in every storage location, and leave unsuitable
// inputs alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imaging/processing/resample.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/processing/pixel_buffer.h"

namespace snaphook {
namespace {

using resampling::RowFormat;
using testing::PixelBuffer;

// Counts the bytes of pixel data in a row, rounding bits up to whole bytes but leaving out the
// padding that brings PixelBuffer rows to a multiple of four bytes; at one bit per pixel, width 12
// gives (12 + 7) / 8 = 2 bytes.
int RowPayload(int width, RowFormat format) { return (width * resampling::BitsPerPixelOf(format) + 7) / 8; }

// Copies only each row's pixel bytes into a fresh zero-filled buffer, so the padding is zero on
// both sides of a comparison and whole Bytes vectors compare equal whatever padding or stride the
// container uses.
template <typename RowFunction>
PixelBuffer Capture(int width, int height, RowFormat format, RowFunction row) {
  PixelBuffer buffer(width, height, format);
  for (int y = 0; y < height; ++y) std::copy_n(row(y), RowPayload(width, format), buffer.Row(y));
  return buffer;
}

PixelBuffer Capture(gdi::TBitmap& bitmap, RowFormat format) {
  return Capture(bitmap.Width(), bitmap.Height(), format, [&](int y) { return bitmap.ScanLine(y); });
}
// The stored layout must match `format`, because the row is read for RowPayload bytes of that
// format.
PixelBuffer Capture(TIEBitmap& bitmap, RowFormat format) {
  return Capture(bitmap.Width(), bitmap.Height(), format, [&](int y) { return bitmap.RowPointer(y); });
}
// Reads every mask as one byte per pixel, so it is used here only on masks allocated with 8 bits.
PixelBuffer Capture(TIEMask& mask) {
  return Capture(mask.Width(), mask.Height(), RowFormat::Gray8, [&](int y) { return mask.RowPointer(y); });
}

// `seed` is a by-value copy that NoiseByte advances in place, so the byte stream runs on across
// rows and equal seeds give equal pictures; row padding is left as the container had it.
template <typename RowFunction>
void FillNoise(int width, int height, RowFormat format, uint32_t seed, RowFunction row) {
  for (int y = 0; y < height; ++y) {
    uint8_t* p = row(y);
    for (int i = 0; i < RowPayload(width, format); ++i) p[i] = testing::NoiseByte(seed);
  }
}

// The pixel format is set before the size, and `rows` must describe that same format so that
// FillNoise writes exactly one row's worth of bytes; the fixed seed 11 makes every call give the
// same pixels.
std::unique_ptr<gdi::TBitmap> NoiseTBitmap(int width, int height, gdi::TPixelFormat format, RowFormat rows) {
  auto bitmap = std::make_unique<gdi::TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(width, height);
  FillNoise(width, height, rows, 11, [&](int y) { return bitmap->ScanLine(y); });
  return bitmap;
}

// The location is set before Allocate; the fixed seed 23 makes pictures of equal size and layout
// identical wherever they are stored.
std::unique_ptr<TIEBitmap> NoiseIEBitmap(int width, int height, TIEPixelLayout layout, RowFormat rows,
                                         TIEBitmapLocation location) {
  auto bitmap = std::make_unique<TIEBitmap>(0);  // threshold 0 keeps even tiny pictures mapped
  bitmap->SetLocation(location);
  bitmap->Allocate(width, height, layout);
  FillNoise(width, height, rows, 23, [&](int y) { return bitmap->RowPointer(y); });
  return bitmap;
}

// What the row-level engine makes of the same pixels.
PixelBuffer Expected(PixelBuffer source, int width, int height, RowFormat format, TResampleFilter filter) {
  PixelBuffer target(width, height, format);
  // `source` is taken by value because Rows() is a non-const member, which lets Capture's
  // temporaries be passed straight in; the target starts zero-filled, like a Capture.
  ResampleFilteredRows(source.Rows(), target.Rows(), filter);
  return target;
}

// A 24-bit bitmap resampled into one that starts at 8 bits: the destination keeps its 5x4 size,
// becomes 24-bit, and must hold exactly what the row engine gives, with every progress call
// carrying the sender that was passed in.
TEST(ResampleContainers, ToolkitBitmapsOf24And1Bits) {
  for (TResampleFilter filter : {rfLanczos3, rfFastLinear}) {
    auto source = NoiseTBitmap(9, 7, gdi::pf24bit, RowFormat::Bgr24);
    gdi::TBitmap destination;
    destination.SetPixelFormat(gdi::pf8bit);
    destination.SetSize(5, 4);
    toolkit::TObject sender;
    std::vector<int> calls;
    ResampleFiltered(*source, destination, filter, &sender, [&](toolkit::TObject* s, int percent) {
      EXPECT_EQ(s, &sender);
      calls.push_back(percent);
    });
    EXPECT_EQ(destination.PixelFormat(), gdi::pf24bit);
    EXPECT_EQ(Capture(destination, RowFormat::Bgr24).Bytes,
              Expected(Capture(*source, RowFormat::Bgr24), 5, 4, RowFormat::Bgr24, filter).Bytes);
    EXPECT_FALSE(calls.empty());
  }

  // One bit: gray in all three bytes, and no progress.
  auto bilevel = NoiseTBitmap(12, 10, gdi::pf1bit, RowFormat::Bilevel);
  // No pixel format is set on this destination, yet it must come out 24-bit; the reference takes
  // the one-bit rows and writes Bgr24.
  gdi::TBitmap gray;
  gray.SetSize(7, 6);
  int calls = 0;
  ResampleFiltered(*bilevel, gray, rfMitchell, nullptr, [&](toolkit::TObject*, int) { ++calls; });
  EXPECT_EQ(gray.PixelFormat(), gdi::pf24bit);
  EXPECT_EQ(Capture(gray, RowFormat::Bgr24).Bytes,
            Expected(Capture(*bilevel, RowFormat::Bilevel), 7, 6, RowFormat::Bgr24, rfMitchell).Bytes);
  EXPECT_EQ(calls, 0);
}

// An 8-bit source suits neither entry point, so both calls must leave the destination's format and
// bytes as they were.
TEST(ResampleContainers, ToolkitBitmapOfOtherFormatsIsLeftAlone) {
  auto source = NoiseTBitmap(6, 6, gdi::pf8bit, RowFormat::Gray8);
  gdi::TBitmap destination;
  destination.SetPixelFormat(gdi::pf8bit);
  destination.SetSize(3, 3);
  const PixelBuffer before = Capture(destination, RowFormat::Gray8);
  ResampleFiltered(*source, destination, rfTriangle);
  ResampleFastLinear(*source, destination);
  EXPECT_EQ(destination.PixelFormat(), gdi::pf8bit);
  EXPECT_EQ(Capture(destination, RowFormat::Gray8).Bytes, before.Bytes);
}

// Each of the three storage locations is tried with a kernel filter and with the fast path, six
// runs in all; the trace names the combination that fails.
TEST(ResampleContainers, PicturesInEveryLocationGiveTheSamePixels) {
  for (TIEBitmapLocation location : {ieblMemory, ieblMappedFile, ieblTBitmap})
    for (TResampleFilter filter : {rfBSpline, rfFastLinear}) {
      SCOPED_TRACE(::testing::Message() << "location " << int(location) << " filter " << int(filter));
      auto source = NoiseIEBitmap(13, 11, ieplRGB24, RowFormat::Bgr24, location);
      TIEBitmap destination(0);
      destination.SetLocation(location);
      destination.Allocate(6, 17, ieplGray8);  // takes RGB24 at its own size
      ResampleFiltered(*source, destination, filter);
      // ASSERT rather than EXPECT: with a wrong layout or size, reading the rows as 6-wide Bgr24
      // below would not match the storage.
      ASSERT_EQ(destination.PixelLayout(), ieplRGB24);
      ASSERT_EQ(destination.Width(), 6);
      ASSERT_EQ(destination.Height(), 17);
      EXPECT_EQ(Capture(destination, RowFormat::Bgr24).Bytes,
                Expected(Capture(*source, RowFormat::Bgr24), 6, 17, RowFormat::Bgr24, filter).Bytes);
    }
}

// A Gray8 picture is not handled by either call; only the first byte of each row is checked
// against the Fill value.
TEST(ResampleContainers, PicturesOfOtherLayoutsAreLeftAlone) {
  auto source = NoiseIEBitmap(8, 8, ieplGray8, RowFormat::Gray8, ieblMemory);
  TIEBitmap destination(0);
  destination.SetLocation(ieblMemory);
  destination.Allocate(4, 4, ieplGray8);
  destination.Fill(77);
  ResampleFiltered(*source, destination, rfLanczos3);
  ResampleFastLinear(*source, destination);
  EXPECT_EQ(destination.PixelLayout(), ieplGray8);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(destination.RowPointer(y)[0], 77);
}

// Passing one object as both source and destination must change nothing; the rectangle 0,0 to 15,3
// covers the whole 16x4 picture, so the reduction would otherwise have real work.
TEST(ResampleContainers, APictureIsNeverItsOwnDestination) {
  auto bilevel = NoiseIEBitmap(16, 4, ieplBilevel, RowFormat::Bilevel, ieblMemory);
  const PixelBuffer before = Capture(*bilevel, RowFormat::Bilevel);
  ReduceBilevel(*bilevel, 0, 0, 15, 3, *bilevel);
  ResampleNearest(*bilevel, *bilevel);
  ASSERT_EQ(bilevel->PixelLayout(), ieplBilevel);
  EXPECT_EQ(Capture(*bilevel, RowFormat::Bilevel).Bytes, before.Bytes);

  // For the toolkit bitmap only the pixel format is checked: it must stay one bit rather than turn
  // 24-bit.
  auto bitmap = NoiseTBitmap(16, 4, gdi::pf1bit, RowFormat::Bilevel);
  ResampleFiltered(*bitmap, *bitmap, rfTriangle);
  EXPECT_EQ(bitmap->PixelFormat(), gdi::pf1bit);
}

// With equal sizes the whole picture is copied, format included, so a 24-bit destination becomes
// one-bit instead of receiving gray pixels.
TEST(ResampleContainers, EqualSizesCopyTheWholePicture) {
  auto bilevel = NoiseTBitmap(10, 4, gdi::pf1bit, RowFormat::Bilevel);
  gdi::TBitmap copy;
  copy.SetPixelFormat(gdi::pf24bit);
  copy.SetSize(10, 4);
  ResampleFastLinear(*bilevel, copy);
  EXPECT_EQ(copy.PixelFormat(), gdi::pf1bit);
  EXPECT_EQ(Capture(copy, RowFormat::Bilevel).Bytes, Capture(*bilevel, RowFormat::Bilevel).Bytes);

  // The copy also has to hold when the source is mapped to a file and the destination uses the
  // default location.
  auto picture = NoiseIEBitmap(7, 5, ieplRGB24, RowFormat::Bgr24, ieblMappedFile);
  TIEBitmap same(0);
  same.Allocate(7, 5, ieplRGB24);
  ResampleFastLinear(*picture, same);
  EXPECT_EQ(Capture(same, RowFormat::Bgr24).Bytes, Capture(*picture, RowFormat::Bgr24).Bytes);
}

// 8-bit masks resample like Gray8 rows; 15x9 to 31x4 widens one axis and shrinks the other.
TEST(ResampleContainers, EightBitMasks) {
  TIEMask source;
  source.Allocate(15, 9, 8);
  FillNoise(15, 9, RowFormat::Gray8, 5, [&](int y) { return source.RowPointer(y); });
  for (TResampleFilter filter : {rfHermite, rfFastLinear}) {
    TIEMask destination;
    destination.Allocate(31, 4, 8);
    ResampleFiltered(source, destination, filter);
    EXPECT_EQ(Capture(destination).Bytes, Expected(Capture(source), 31, 4, RowFormat::Gray8, filter).Bytes);
  }
  // A one-bit mask is not a valid source, so the 8-bit destination keeps its fill of 9.
  TIEMask selection;
  selection.Allocate(4, 4, 1);
  TIEMask untouched;
  untouched.Allocate(2, 2, 8);
  untouched.Fill(9);
  ResampleFiltered(selection, untouched, rfTriangle);
  ResampleFastLinear(selection, untouched);
  EXPECT_EQ(untouched.GetPixel(1, 1), 9);

  // Equal sizes copy the whole mask, Full included.
  TIEMask opaque, copy;
  opaque.Allocate(3, 3, 8);
  opaque.Fill(255);
  copy.Allocate(3, 3, 8);
  ResampleFastLinear(opaque, copy);
  EXPECT_TRUE(copy.Full);
  EXPECT_EQ(copy.GetPixel(2, 2), 255);
}

// Nearest sampling keeps the palette layout and copies the palette, even into a destination
// allocated as RGB24; entry i is (i, 255 - i, 7), so entry 200 must read (200, 55, 7).
TEST(ResampleContainers, NearestKeepsLayoutAndPalette) {
  auto source = NoiseIEBitmap(6, 5, ieplPalette8, RowFormat::Gray8, ieblMappedFile);
  for (int i = 0; i < 256; ++i) source->Palette()[i] = CreateRGB(uint8_t(i), uint8_t(255 - i), 7);
  TIEBitmap destination(0);
  destination.Allocate(3, 10, ieplRGB24);
  ResampleNearest(*source, destination);
  ASSERT_EQ(destination.PixelLayout(), ieplPalette8);
  EXPECT_EQ(destination.Palette()[200], CreateRGB(200, 55, 7));
  PixelBuffer expected(3, 10, RowFormat::Gray8);
  PixelBuffer captured = Capture(*source, RowFormat::Gray8);
  // Palette indexes are compared as Gray8 bytes, so the reference runs the nearest row engine on
  // the raw index rows.
  ResampleNearestRows(captured.Rows(), expected.Rows());
  EXPECT_EQ(Capture(destination, RowFormat::Gray8).Bytes, expected.Bytes);
}

// ReduceBilevel averages the rectangle 2,1 to 17,14 into a 5x4 gray picture; the reference is the
// row-level reduction of the same rows.
TEST(ResampleContainers, BilevelReductionIntoBothKindsOfBitmap) {
  auto picture = NoiseIEBitmap(20, 16, ieplBilevel, RowFormat::Bilevel, ieblMemory);
  PixelBuffer expected(5, 4, RowFormat::Bgr24);
  PixelBuffer captured = Capture(*picture, RowFormat::Bilevel);
  resampling::ReduceBilevelRows(captured.Rows(), 2, 1, 17, 14, expected.Rows());

  TIEBitmap destination(0);
  destination.Allocate(5, 4, ieplBilevel);
  ReduceBilevel(*picture, 2, 1, 17, 14, destination);
  // The destination was allocated as bilevel but must come out RGB24, the layout the reduction
  // writes.
  ASSERT_EQ(destination.PixelLayout(), ieplRGB24);
  EXPECT_EQ(Capture(destination, RowFormat::Bgr24).Bytes, expected.Bytes);

  auto bitmap = NoiseTBitmap(20, 16, gdi::pf1bit, RowFormat::Bilevel);
  PixelBuffer expectedFromBitmap(5, 4, RowFormat::Bgr24);
  PixelBuffer capturedBitmap = Capture(*bitmap, RowFormat::Bilevel);
  resampling::ReduceBilevelRows(capturedBitmap.Rows(), 2, 1, 17, 14, expectedFromBitmap.Rows());
  gdi::TBitmap target;
  // This target's pixel format is never set, yet it must end 24-bit.
  target.SetSize(5, 4);
  ReduceBilevel(*bitmap, 2, 1, 17, 14, target);
  EXPECT_EQ(target.PixelFormat(), gdi::pf24bit);
  EXPECT_EQ(Capture(target, RowFormat::Bgr24).Bytes, expectedFromBitmap.Bytes);
}

}  // namespace
}  // namespace snaphook
