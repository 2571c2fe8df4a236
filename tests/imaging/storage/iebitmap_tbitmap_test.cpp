// TIEBitmap and the toolkit bitmap: copies both ways, attachment, canvas.

#include <gtest/gtest.h>

#include <limits>

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iedibbitmap.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "tests/imaging/storage/storage_test_support.h"

namespace snaphook {
namespace {

using gdi::TBitmap;

// A 3 x 2 TBitmap whose pixel (2, 1) holds `value` in its own format.
void MakeSource(TBitmap& bitmap, gdi::TPixelFormat format, uint32_t value) {
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(3, 2);
  bitmap.SetPixelValue(2, 1, value);
}

TEST(IEBitmapTBitmapTest, CopyFromTBitmapReadsEveryPixelFormat) {
  struct Case {
    const char* name;
    gdi::TPixelFormat format;
    bool recolour;  // replace the default palette
    uint32_t value;
    TIEPixelLayout layout;
    TIEColorTriple pixel;
  };
  // The 15-bit value holds red 31, green 1, blue 2 in 5 bits each, read as 248, 8, 16; the 16-bit
  // one has a 6-bit green, so green 1 becomes 4; the 4-bit value 9 is read through the default
  // palette as red.
  const Case cases[] = {
      {"mono", gdi::pf1bit, false, 1, ieplBilevel, {255, 255, 255}},
      {"1-bit colour", gdi::pf1bit, true, 1, ieplPalette8, CreateRGB(200, 100, 50)},
      {"4-bit", gdi::pf4bit, false, 9, ieplPalette8, CreateRGB(255, 0, 0)},
      {"8-bit", gdi::pf8bit, true, 1, ieplPalette8, CreateRGB(200, 100, 50)},
      {"15-bit", gdi::pf15bit, false, (31u << 10) | (1u << 5) | 2u, ieplRGB24, CreateRGB(248, 8, 16)},
      {"16-bit", gdi::pf16bit, false, (31u << 11) | (1u << 5) | 2u, ieplRGB24, CreateRGB(248, 4, 16)},
      {"24-bit", gdi::pf24bit, false, 0x0A0B0C, ieplRGB24, CreateRGB(0x0A, 0x0B, 0x0C)},
      {"32-bit", gdi::pf32bit, false, 0x0A0B0C, ieplRGB24, CreateRGB(0x0A, 0x0B, 0x0C)},
  };
  for (TIEBitmapLocation location : {ieblMemory, ieblMappedFile, ieblTBitmap}) {
    for (const Case& c : cases) {
      TBitmap source;
      MakeSource(source, c.format, c.value);
      if (c.recolour) {
        // Entry 1 becomes (200, 100, 50), so value 1 no longer means white and the 1-bit source is
        // read as Palette8 instead of Bilevel.
        const gdi::TPaletteEntry entries[2] = {{1, 2, 3, 0}, {200, 100, 50, 0}};
        source.SetPaletteEntries(0, 2, entries);
      }
      auto bitmap = testing::BitmapIn(location);
      bitmap->Assign(&source);
      SCOPED_TRACE(std::string(c.name) + " into " + testing::LocationName(location));
      EXPECT_EQ(bitmap->Width(), 3);
      EXPECT_EQ(bitmap->Height(), 2);
      // A 1-bit TBitmap stays 1-bit when it is copied whole.
      const bool whole_copy = location == ieblTBitmap && c.format == gdi::pf1bit;
      EXPECT_EQ(bitmap->PixelLayout(), whole_copy ? ieplBilevel : c.layout);
      if (!whole_copy) {
      EXPECT_EQ(bitmap->GetPixelRGB(2, 1), c.pixel);
    }
      // Copying from a TBitmap never marks the result Full.
      EXPECT_FALSE(bitmap->Full());
    }
  }
}

TEST(IEBitmapTBitmapTest, DeviceFormatIsNotRead) {
  TBitmap source;
  source.SetSize(3, 3);
  // A TBitmap sized without setting a format is in device format.
  ASSERT_EQ(source.PixelFormat(), gdi::pfDevice);
  TIEBitmap bitmap;
  bitmap.Allocate(2, 2, ieplGray8);
  // The device-format source is not read; the existing 2 x 2 gray picture is kept.
  bitmap.CopyFromTBitmap(source);
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.PixelLayout(), ieplGray8);
}

TEST(IEBitmapTBitmapTest, CopyToTBitmapPerLayout) {
  TIEBitmap bitmap;
  TBitmap target;

  bitmap.Allocate(5, 2, ieplPalette8);
  bitmap.Palette()[4] = CreateRGB(1, 2, 3);
  testing::WritePattern(bitmap);
  // Puts palette index 4 at pixel (3, 1), whose colour is set above.
  bitmap.RowPointer(1)[3] = 4;
  bitmap.CopyToTBitmap(target);
  EXPECT_EQ(target.PixelFormat(), gdi::pf8bit);
  EXPECT_EQ(target.Width(), 5);
  // The index goes across unchanged and palette entry 4 becomes the TBitmap's colour for it.
  EXPECT_EQ(target.ScanLine(1)[3], 4);
  EXPECT_EQ(target.ValueToColor(4), toolkit::RGB(1, 2, 3));

  bitmap.Allocate(9, 1, ieplBilevel);
  bitmap.Fill(1);
  bitmap.CopyToTBitmap(target);
  EXPECT_TRUE(target.Monochrome());
  // Fill(1) sets every bit, so the first byte of the monochrome row is 0xFF.
  EXPECT_EQ(target.ScanLine(0)[0], 0xFF);

  bitmap.Allocate(3, 1, ieplGray16);
  bitmap.Fill(0x8001);
  bitmap.CopyToTBitmap(target);
  EXPECT_EQ(target.PixelFormat(), gdi::pf8bit);
  // 0x8001 is reduced to its high byte 0x80, which a gray palette entry maps to (0x80, 0x80,
  // 0x80).
  EXPECT_EQ(target.ScanLine(0)[2], 0x80);
  EXPECT_EQ(target.ValueToColor(0x80), toolkit::RGB(0x80, 0x80, 0x80));

  bitmap.Allocate(2, 2, ieplRGB24);
  bitmap.Fill(toolkit::clBlue);
  bitmap.CopyToTBitmap(target);
  EXPECT_EQ(target.PixelFormat(), gdi::pf24bit);
  EXPECT_EQ(target.Canvas().Pixel(1, 1), toolkit::clBlue);
}

TEST(IEBitmapTBitmapTest, AttachedTBitmapStaysTheCallersAndIsReconfiguredInPlace) {
  TBitmap view_bitmap;
  view_bitmap.SetPixelFormat(gdi::pf24bit);
  view_bitmap.SetSize(4, 4);
  {
    TIEBitmap bitmap;
    bitmap.AttachTBitmap(&view_bitmap);
    EXPECT_EQ(bitmap.Location(), ieblTBitmap);
    EXPECT_EQ(bitmap.PixelLayout(), ieplRGB24);
    EXPECT_EQ(bitmap.Width(), 4);
    // A codec allocating in the attached bitmap decodes straight into it.
    bitmap.Allocate(7, 3, ieplBilevel);
    // Allocate reconfigures the same attached TBitmap, to 1 bit and width 7, rather than replacing
    // it.
    EXPECT_EQ(bitmap.VclBitmap(), &view_bitmap);
    EXPECT_EQ(view_bitmap.PixelFormat(), gdi::pf1bit);
    EXPECT_EQ(view_bitmap.Width(), 7);
    bitmap.Fill(0);
    // Filling with 0 clears the attached bitmap's bits directly.
    EXPECT_EQ(view_bitmap.ScanLine(2)[0], 0);
  }
  // Destroying the TIEBitmap left the caller's TBitmap alone.
  EXPECT_EQ(view_bitmap.Height(), 3);
}

TEST(IEBitmapTBitmapTest, AssignBetweenTwoPicturesAttachedToOneTBitmap) {
  TBitmap shared;
  shared.SetPixelFormat(gdi::pf24bit);
  shared.SetSize(3, 2);
  TIEBitmap first;
  TIEBitmap second;
  first.AttachTBitmap(&shared);
  second.AttachTBitmap(&shared);
  first.Fill(toolkit::clLime);
  // Both pictures share one TBitmap, so Assign copies from and into the same storage and must
  // still give the lime pixels, (0, 255, 0).
  second.Assign(&first);
  EXPECT_EQ(second.Width(), 3);
  EXPECT_EQ(second.GetPixelRGB(2, 1), CreateRGB(0, 255, 0));
}

TEST(IEBitmapTBitmapTest, CanvasMovesPixelsIntoTheTBitmapAndDrawsOnThem) {
  TIEBitmap bitmap(0);
  bitmap.Allocate(4, 3, ieplRGB24);
  bitmap.Fill(toolkit::clRed);
  // With this constructor the pixels start in a mapped file, as asserted.
  ASSERT_EQ(bitmap.Location(), ieblMappedFile);
  // Asking for the canvas moves the pixels into a TBitmap, so the red fill is what the canvas
  // sees.
  gdi::TCanvas& canvas = bitmap.Canvas();
  EXPECT_EQ(bitmap.Location(), ieblTBitmap);
  EXPECT_EQ(canvas.Pixel(3, 2), toolkit::clRed);
  canvas.SetPixel(1, 2, toolkit::clLime);
  // A pixel drawn on the canvas is read back through the TIEBitmap.
  EXPECT_EQ(bitmap.GetPixelRGB(1, 2), CreateRGB(0, 255, 0));
}

TEST(IEBitmapTBitmapTest, ResizeInTheTBitmapKeepsItsPixels) {
  TIEBitmap bitmap(0);
  bitmap.SetLocation(ieblTBitmap);
  bitmap.Allocate(3, 3, ieplGray8);
  testing::WritePattern(bitmap);
  bitmap.SetWidth(6);
  EXPECT_EQ(bitmap.Width(), 6);
  // Six gray bytes per row are padded to 8.
  EXPECT_EQ(bitmap.RowBytes(), 8);
  EXPECT_EQ(bitmap.VclBitmap()->Width(), 6);
  // The first 3 bytes of each of the 3 rows keep the pattern written before the width changed.
  EXPECT_EQ(testing::FirstRowOffPattern(bitmap, 3, 3), -1);
}

TEST(IEBitmapTBitmapTest, CopyFromDibInEveryLocation) {
  TIEDibbitmap dib;
  dib.Allocate(10, 3, ieplBilevel);
  for (int y = 0; y < 3; ++y) {
    // The pattern covers whole rows, padding included; only (10 + 7) / 8 = 2 bytes per row are
    // compared after the copy.
    for (int i = 0; i < dib.RowBytes(); ++i) dib.RowPointer(y)[i] = testing::PatternByte(y, i);
  }
  for (TIEBitmapLocation location : {ieblMemory, ieblMappedFile, ieblTBitmap}) {
    auto bitmap = testing::BitmapIn(location);
    bitmap->CopyFromDib(&dib);
    EXPECT_EQ(bitmap->PixelLayout(), ieplBilevel);
    EXPECT_EQ(bitmap->Width(), 10);
    EXPECT_EQ(testing::FirstRowOffPattern(*bitmap, 3, 2), -1) << testing::LocationName(location);
  }
}

}  // namespace
}  // namespace snaphook
