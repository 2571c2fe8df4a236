/*
 * Checks how TIEMask, a 1-bit selection or an 8-bit alpha mask, draws onto platform bitmaps and
 * converts to and from TIEBitmap. Helpers build filled 24-bit bitmaps and rectangular selections
 * filled as polygons. Another helper renders a bitmap as rows of characters, so each expected
 * result reads as a small picture. Tests cover alpha blending and box-relative copies in
 * CopyMasked, inverted fills and dashed outlines drawn at a zoom, and Gray8 and Bilevel round
 * trips that carry the Full flag.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/toolkit/color.h"

namespace snaphook {
namespace {

using toolkit::TColor;

std::unique_ptr<gdi::TBitmap> Rgb(int width, int height, TColor fill) {
  auto bmp = std::make_unique<gdi::TBitmap>();
  bmp->SetPixelFormat(gdi::pf24bit);
  bmp->SetSize(width, height);
  bmp->Canvas().Brush.Color = fill;
  bmp->Canvas().FillRect({0, 0, width, height});
  return bmp;
}

// A selection of the rectangle x1..x2, y1..y2 (inclusive).
std::unique_ptr<TIEMask> Selection(int w, int h, int x1, int y1, int x2, int y2) {
  auto mask = std::make_unique<TIEMask>();
  mask->Allocate(w, h, 1);
  // The polygon's right and bottom edges lie one past the last selected pixel, so columns x1..x2
  // and rows y1..y2 are covered.
  const TIEMaskPoint corners[] = {{x1, y1}, {x2 + 1, y1}, {x2 + 1, y2 + 1}, {x1, y2 + 1}};
  mask->FillPolygon(1, corners, 4);
  return mask;
}

// The canvas as characters: '.' for `background`, 'A' / 'B' for the two
// outline colours, '*' for anything else.
std::vector<std::string> Picture(gdi::TBitmap& bmp, TColor background, TColor a = -1,
                                 TColor b = -1) {
  std::vector<std::string> rows;
  for (int y = 0; y < bmp.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bmp.Width(); ++x) {
      const TColor c = bmp.Canvas().Pixel(x, y);
      row += c == background ? '.' : c == a ? 'A' : c == b ? 'B' : '*';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TIEMaskDrawingTest, CopyMaskedBlendsThroughAnAlphaMask) {
  struct Case {
    int m, s, d, expected;
  };
  // The expected bytes fit d + (s − d) × m / 256 rounded down. For example, m=64, s=100, d=200
  // gives 200 − 25 = 175, and m=255, s=255, d=0 gives 254 rather than 255.
  const Case cases[] = {{128, 255, 0, 127}, {255, 255, 0, 254}, {0, 200, 10, 10},
                        {128, 0, 255, 127}, {64, 100, 200, 175}, {1, 255, 0, 0}};
  for (const Case& c : cases) {
    TIEMask alpha;
    alpha.Allocate(2, 1, 8);
    alpha.SetPixel(0, 0, c.m);
    alpha.SetPixel(1, 0, 255);  // gives the box its extent
    auto source = Rgb(2, 1, toolkit::RGB(static_cast<uint8_t>(c.s), static_cast<uint8_t>(c.s),
                                         static_cast<uint8_t>(c.s)));
    auto target = Rgb(2, 1, toolkit::RGB(static_cast<uint8_t>(c.d), static_cast<uint8_t>(c.d),
                                         static_cast<uint8_t>(c.d)));
    // With both flags false, the mask, the source and the target share one coordinate system.
    alpha.CopyMasked(*target, *source, false, false);
    EXPECT_EQ(target->ScanLine(0)[0], c.expected) << "m=" << c.m << " s=" << c.s << " d=" << c.d;
    // Bytes 0 and 2 are the blue and red of pixel 0, and the grey fill keeps them equal.
    EXPECT_EQ(target->ScanLine(0)[2], c.expected);
  }
}

TEST(TIEMaskDrawingTest, CopyMaskedCopiesSelectedPixelsRelativeToTheBox) {
  const TColor red = toolkit::RGB(255, 0, 0), blue = toolkit::RGB(0, 0, 255);
  auto mask = Selection(8, 5, 2, 1, 4, 2);
  mask->SetPixel(3, 2, 0);  // a hole inside the box

  // Source as big as the box, destination the whole picture.
  auto patch = Rgb(3, 2, red);
  auto picture = Rgb(8, 5, blue);
  // The third argument puts the source's origin at the box corner (2, 1). The hole at (3, 2) keeps
  // the blue beneath it.
  mask->CopyMasked(*picture, *patch, true, false);
  EXPECT_EQ(Picture(*picture, blue, red),
            (std::vector<std::string>{"........", "..AAA...", "..A.A...", "........", "........"}));

  // And back: the selected pixels of the picture land at the patch's origin.
  auto cut = Rgb(3, 2, blue);
  // The fourth argument does the same for the target, so the box pixels of the picture land from
  // (0, 0) of the 3 × 2 patch.
  mask->CopyMasked(*cut, *picture, false, true);
  EXPECT_EQ(Picture(*cut, blue, red), (std::vector<std::string>{"AAA", "A.A"}));

  // 1-bit bitmaps copy bits; mixed formats copy nothing.
  gdi::TBitmap white, black;
  // white is never filled and reads as white, and the copy moves its bits into black only where
  // the selection is set.
  for (gdi::TBitmap* b : {&white, &black}) {
    b->SetPixelFormat(gdi::pf1bit);
    b->SetSize(8, 5);
  }
  black.Canvas().Brush.Color = toolkit::clBlack;
  black.Canvas().FillRect({0, 0, 8, 5});
  mask->CopyMasked(black, white, false, false);
  EXPECT_EQ(Picture(black, toolkit::clBlack, toolkit::clWhite),
            (std::vector<std::string>{"........", "..AAA...", "..A.A...", "........", "........"}));
  auto untouched = Rgb(8, 5, blue);
  // A 24-bit target with a 1-bit source is left unchanged.
  mask->CopyMasked(*untouched, white, false, false);
  EXPECT_EQ(Picture(*untouched, blue), std::vector<std::string>(5, "........"));
}

TEST(TIEMaskDrawingTest, DrawFilledInvertsSelectedPixels) {
  const TColor grey = toolkit::RGB(0x30, 0x60, 0x90);
  // Inversion complements each channel, so 0x30 becomes 0xCF.
  const TColor inverted = toolkit::RGB(0xCF, 0x9F, 0x6F);
  auto mask = Selection(6, 4, 1, 1, 2, 2);
  auto canvas = Rgb(12, 8, grey);
  // The 6 × 4 source is drawn onto a 12 × 8 target, so each selected pixel at (1..2, 1..2) becomes
  // a 2 × 2 block covering columns and rows 2..5.
  mask->DrawFilled(canvas->Canvas(), 0, 0, 12, 8, 0, 0, 6, 4);  // zoomed 2x
  EXPECT_EQ(Picture(*canvas, grey, inverted),
            (std::vector<std::string>{"............", "............", "..AAAA......",
                                      "..AAAA......", "..AAAA......", "..AAAA......",
                                      "............", "............"}));

  // A source rectangle below the top row: ySrc counts from the top.
  auto part = Rgb(4, 2, grey);
  // The source rectangle starts at column 1, row 2 and is drawn 1:1. Only mask row 2, columns 1
  // and 2, is selected inside it, so the two top-left pixels invert.
  mask->DrawFilled(part->Canvas(), 0, 0, 4, 2, 1, 2, 4, 2);
  EXPECT_EQ(Picture(*part, grey, inverted), (std::vector<std::string>{"AA..", "...."}));

  TIEMask alpha;  // 8-bit masks and empty selections draw nothing
  alpha.Allocate(6, 4, 8);
  alpha.Fill(255);
  alpha.DrawFilled(part->Canvas(), 0, 0, 4, 2, 0, 0, 4, 2);
  TIEMask empty;
  empty.Allocate(6, 4, 1);
  empty.DrawFilled(part->Canvas(), 0, 0, 4, 2, 0, 0, 4, 2);
  EXPECT_EQ(Picture(*part, grey, inverted), (std::vector<std::string>{"AA..", "...."}));
}

TEST(TIEMaskDrawingTest, DrawOutlineDrawsDashedBorderOfTheVisiblePart) {
  const TColor paper = toolkit::RGB(0x20, 0x20, 0x20);
  const TColor a = toolkit::clBlack, b = toolkit::clWhite;
  auto mask = Selection(10, 8, 2, 2, 6, 5);

  auto whole = Rgb(10, 8, paper);
  // After the two colours come the dash phase, the source origin and size, then the target size.
  // On row 2, x = 6 gives 6 + 2 = 8 with bit 2 clear, so A, while x = 2..5 give 4..7, so B.
  mask->DrawOutline(whole->Canvas(), 0, 0, a, b, 0, 0, 0, 10, 8, 10, 8);
  // Colour B where bit 2 of (x + y + phase) is set.
  EXPECT_EQ(Picture(*whole, paper, a, b),
            (std::vector<std::string>{"..........", "..........", "..BBBBA...", "..B...A...",
                                      "..B...A...", "..BAAAA...", "..........", ".........."}));

  // The phase moves the dashes.
  auto moved = Rgb(10, 8, paper);
  mask->DrawOutline(moved->Canvas(), 0, 0, a, b, 1, 0, 0, 10, 8, 10, 8);
  // With phase 1, x = 5 gives 5 + 2 + 1 = 8, so that pixel turns to A.
  EXPECT_EQ(Picture(*moved, paper, a, b)[2], "..BBBAA...");

  // Shown from x = 4 on: the cut side at the left edge of the view has no outline.
  auto cut = Rgb(6, 8, paper);
  mask->DrawOutline(cut->Canvas(), 0, 0, a, b, 0, 4, 0, 6, 8, 6, 8);
  // Dash colours follow target coordinates: target column 1 on row 2 gives 1 + 2 = 3, so A,
  // although its source column is 5. Column 0 stays blank even on the top and bottom rows.
  EXPECT_EQ(Picture(*cut, paper, a, b),
            (std::vector<std::string>{"......", "......", ".AB...", "..B...", "..B...",
                                      ".BB...", "......", "......"}));

  // Zoomed 2x the border is two screen pixels wide where the scaled box ends.
  auto zoomed = Rgb(20, 16, paper);
  mask->DrawOutline(zoomed->Canvas(), 0, 0, a, b, 0, 0, 0, 10, 8, 20, 16);
  const auto zoomed_rows = Picture(*zoomed, paper, a, b);
  EXPECT_EQ(zoomed_rows[3], std::string(20, '.'));
  EXPECT_EQ(zoomed_rows[4].substr(0, 4), "....");
  EXPECT_NE(zoomed_rows[4][4], '.');
  // Row 8 maps to source row 4, between the top and the bottom, so only the sides show: column 4
  // on the left and column 13 on the right, with column 5 and columns 6..12 blank.
  EXPECT_NE(zoomed_rows[8][4], '.');
  EXPECT_EQ(zoomed_rows[8][5], '.');
  EXPECT_EQ(zoomed_rows[8].substr(6, 7), ".......");
  EXPECT_NE(zoomed_rows[8][13], '.');
}

TEST(TIEMaskDrawingTest, BitmapConversionsKeepRowsAndFull) {
  TIEMask alpha;
  alpha.Allocate(5, 3, 8);
  alpha.Fill(255);
  alpha.SetPixel(4, 0, 17);
  alpha.SetPixel(0, 2, 0);
  TIEBitmap channel;
  // An 8-bit mask becomes a Gray8 channel with the same rows, and the one pixel below 255 keeps
  // Full false.
  channel.CopyFromMask(&alpha);
  ASSERT_EQ(channel.PixelLayout(), ieplGray8);
  ASSERT_EQ(channel.Width(), 5);
  EXPECT_EQ(channel.RowPointer(0)[4], 17);
  EXPECT_EQ(channel.RowPointer(2)[0], 0);
  EXPECT_EQ(channel.RowPointer(1)[2], 255);
  EXPECT_FALSE(channel.Full());

  TIEMask back;
  channel.CopyToMask(back);
  EXPECT_EQ(back.BitsPerPixel(), 8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(back.GetPixel(x, y), alpha.GetPixel(x, y));
  }

  auto selection = Selection(13, 4, 3, 1, 11, 2);
  TIEBitmap bilevel;
  // A 1-bit selection becomes Bilevel. Converting back gives a 1-bit mask whose Full is worked out
  // again, which clears the true set just before.
  bilevel.CopyFromMask(selection.get());
  ASSERT_EQ(bilevel.PixelLayout(), ieplBilevel);
  TIEMask selection_back;
  selection_back.Full = true;
  bilevel.CopyToMask(selection_back);
  EXPECT_EQ(selection_back.BitsPerPixel(), 1);
  EXPECT_FALSE(selection_back.Full);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 13; ++x) EXPECT_EQ(selection_back.GetPixel(x, y), selection->GetPixel(x, y));
  }

  // No mask: fully opaque. A full mask: Full travels along.
  TIEBitmap opaque;
  opaque.Allocate(3, 2, ieplGray8);
  // The comma operator checks Full only after CopyFromMask(nullptr) has made the picture fully
  // opaque.
  EXPECT_TRUE((opaque.CopyFromMask(nullptr), opaque.Full()));
  EXPECT_EQ(opaque.RowPointer(1)[2], 255);
  TIEMask full;
  full.Allocate(3, 2, 8);
  full.Fill(255);
  TIEBitmap from_full;
  from_full.CopyFromMask(&full);
  EXPECT_TRUE(from_full.Full());

  // Other layouts leave the mask alone.
  TIEBitmap colour;
  colour.Allocate(4, 4, ieplRGB24);
  TIEMask kept;
  kept.Allocate(2, 2, 8);
  // RGB24 has no mask form, so CopyToMask leaves the 2 × 2 mask as it was.
  colour.CopyToMask(kept);
  EXPECT_EQ(kept.Width(), 2);
}

}  // namespace
}  // namespace snaphook
