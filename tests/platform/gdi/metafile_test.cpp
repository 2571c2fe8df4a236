// The metafile player on fixtures written byte by byte by
// tests/data/metafile/make_fixtures.py: the same drawing as WMF and EMF
// (exact pixels inside every shape, and the two renderings equal), EMF-only
// transforms and paths, sizes, and files that must be refused or cut short.

#include "platform/gdi/metafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/toolkit/exceptions.h"
#include "tests/support/test_paths.h"

namespace snaphook::gdi {
namespace {

using toolkit::RGB;
using toolkit::TColor;

// Exact channel values compared with ==, so a probe needs a pixel drawn without blending.
constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
constexpr TColor kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kYellow = RGB(255, 255, 0);
constexpr TColor kMagenta = RGB(255, 0, 255);

// Fixture paths resolve under the test data's metafile folder; Bytes reads the whole file as raw
// bytes for LoadFromBytes.
std::string Fixture(const std::string& name) { return testing::FixturePath("metafile/" + name).string(); }

std::vector<uint8_t> Bytes(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Owns the bitmap that a metafile was played into; result stays kEmpty unless Render stores Draw's
// outcome.
struct Rendering {
  TBitmap bitmap;
  TMetafilePlayResult result = TMetafilePlayResult::kEmpty;
  // Reads through the bitmap's canvas, so At is meaningful only after Render has sized the bitmap.
  TColor At(int x, int y) { return bitmap.Canvas().Pixel(x, y); }
};

// Plays `metafile` into a white bitmap of the given size, filling it.
void Render(const TMetafile& metafile, int width, int height, Rendering& out) {
  out.bitmap.SetPixelFormat(pf24bit);
  out.bitmap.SetSize(width, height);
  TCanvas& canvas = out.bitmap.Canvas();
  // The explicit white fill sets every pixel before playback, so anything no record draws reads as
  // white in the probes.
  canvas.Brush.Color = toolkit::clWhite;
  canvas.FillRect({0, 0, width, height});
  // Draw is given the whole bitmap, so the metafile is scaled to width x height; at 240 x 192 one
  // logical unit of the twins is one pixel.
  out.result = metafile.Draw(canvas, {0, 0, width, height});
}

// One expected colour at one pixel, plus the text printed when it differs.
struct Probe {
  int x, y;
  TColor color;
  const char* what;
};

// One logical unit is one pixel in the twins (240 x 192 at 96 dpi).
const Probe kTwinProbes[] = {
    {40, 30, kRed, "rectangle inside"},
    {10, 30, kBlack, "rectangle's left border"},
    {69, 30, kBlack, "rectangle's right border, inside its right edge"},
    {70, 30, kWhite, "right of the rectangle"},
    {40, 49, kBlack, "rectangle's bottom border"},
    {40, 50, kWhite, "below the rectangle"},
    {110, 35, kBlue, "ellipse centre"},
    {110, 12, kBlue, "ellipse near its top"},
    {81, 11, kWhite, "ellipse box corner"},
    {160, 30, kGreen, "alternate polypolygon, outer ring"},
    {190, 30, kWhite, "alternate polypolygon, inner square is a hole"},
    {160, 80, kGreen, "winding polypolygon, outer ring"},
    {190, 80, kGreen, "winding polypolygon, inner square is filled"},
    {12, 67, kBlue, "cross hatch, horizontal line (row 3 of 8)"},
    {20, 65, kBlue, "cross hatch, vertical line (column 4 of 8)"},
    {17, 65, kYellow, "cross hatch gap in the background colour"},
    {15, 115, kRed, "24-bit DIB, top-left pixel"},
    {25, 115, kGreen, "24-bit DIB, top row"},
    {35, 115, kBlue, "24-bit DIB, top row"},
    {45, 115, kWhite, "24-bit DIB, top-right pixel"},
    {15, 125, kBlack, "24-bit DIB, second row"},
    {25, 125, kYellow, "24-bit DIB, second row"},
    {45, 145, kRed, "24-bit DIB, bottom-right pixel"},
    {65, 115, kRed, "8-bit DIB, top-left pixel"},
    {85, 125, kBlack, "8-bit DIB, second row"},
    {95, 145, kRed, "8-bit DIB, bottom-right pixel"},
    {115, 115, kRed, "RLE8 DIB, literal row"},
    {135, 135, kBlue, "RLE8 DIB, run row"},
    {145, 145, kRed, "RLE8 DIB, bottom-right pixel"},
    {180, 130, kMagenta, "inside the clip rectangle"},
    {155, 130, kWhite, "left of the clip rectangle"},
    {210, 130, kWhite, "right of the clip rectangle"},
    {206, 163, kBlue, "after RestoreDC: the hatch brush, unclipped"},
    {209, 161, kYellow, "after RestoreDC: the hatch's gap"},
};

// Both twins of a drawing (NAME.wmf and NAME.emf), played at 240 x 192,
// show every probe's colour.
void ExpectProbesInBothTwins(const std::string& name, std::span<const Probe> probes) {
  // The same probes must hold for both formats; SCOPED_TRACE names the file in each failure.
  for (const std::string& file : {name + ".wmf", name + ".emf"}) {
    SCOPED_TRACE(file);
    TMetafile metafile;
    metafile.LoadFromFile(Fixture(file));
    Rendering r;
    Render(metafile, 240, 192, r);
    // Playback must run to the end before the probes count.
    EXPECT_EQ(r.result, TMetafilePlayResult::kComplete);
    for (const Probe& p : probes) EXPECT_EQ(r.At(p.x, p.y), p.color) << p.what << " at " << p.x << "," << p.y;
  }
}


TEST(TMetafileTest, TwinsHaveTheSameSizeAndTellTheirKind) {
  TMetafile wmf, emf;
  wmf.LoadFromFile(Fixture("twins.wmf"));
  emf.LoadFromFile(Fixture("twins.emf"));
  EXPECT_FALSE(wmf.Enhanced());
  EXPECT_TRUE(emf.Enhanced());
  EXPECT_EQ(wmf.Width(), 240);
  EXPECT_EQ(wmf.Height(), 192);
  EXPECT_EQ(emf.Width(), 240);
  EXPECT_EQ(emf.Height(), 192);
  // The twins' native size is at 96 dpi, so 192 horizontally doubles 240 to 480 and 48 vertically
  // halves 192 to 96.
  wmf.SetPixelsPerInch(192, 48);
  EXPECT_EQ(wmf.Width(), 480);
  EXPECT_EQ(wmf.Height(), 96);
}

TEST(TMetafileTest, TwinsDrawExactPixelsInsideEveryShape) {
  ExpectProbesInBothTwins("twins", kTwinProbes);
}

TEST(TMetafileTest, TheEnhancedTwinDrawsEveryPixelAsThePlainOne) {
  TMetafile wmf, emf;
  wmf.LoadFromFile(Fixture("twins.wmf"));
  emf.LoadFromFile(Fixture("twins.emf"));
  // At the native size and stretched to another shape.
  for (const auto& [w, h] : {std::pair{240, 192}, std::pair{173, 301}}) {
    Rendering a, b;
    Render(wmf, w, h, a);
    Render(emf, w, h, b);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      // Counts every differing pixel rather than stopping at the first, so the failure message
      // tells how much differs.
      for (int x = 0; x < w; ++x) differing += a.At(x, y) != b.At(x, y);
    }
    EXPECT_EQ(differing, 0) << w << " x " << h;
  }
}

// Pattern brushes tile from the canvas's origin; arcs run counter-clockwise
// from the start radial to the end radial.
TEST(TMetafileTest, PatternBrushesPiesRoundRectanglesAndChords) {
  // The pattern probes alternate between red and blue with each one-pixel step in x or y, which
  // only a tile anchored at the canvas origin gives at these positions.
  const Probe probes[] = {
      {10, 10, kRed, "pattern tile (0, 0) at an even pixel"},
      {11, 10, kBlue, "pattern tile (1, 0)"},
      {10, 11, kBlue, "pattern tile (0, 1)"},
      {31, 47, kRed, "pattern tile (1, 1)"},
      {115, 35, kGreen, "pie: the top-right quarter"},
      {85, 35, kWhite, "pie: not the top-left quarter"},
      {115, 65, kWhite, "pie: not the bottom-right quarter"},
      {190, 50, kBlue, "round rectangle centre"},
      {190, 11, kBlue, "round rectangle, middle of its top edge"},
      {151, 11, kWhite, "round rectangle's rounded-off corner"},
      {50, 120, kMagenta, "chord: the top half"},
      {50, 160, kWhite, "chord: not the bottom half"},
  };
  ExpectProbesInBothTwins("shapes", probes);
}

TEST(TMetafileTest, EnhancedWorldTransformsPathsAndClipPaths) {
  TMetafile emf;
  emf.LoadFromFile(Fixture("world.emf"));
  Rendering r;
  // Only an EMF is loaded, because world transforms and paths are features of EMF; it is played at
  // its native 240 x 192.
  Render(emf, 240, 192, r);
  EXPECT_EQ(r.result, TMetafilePlayResult::kComplete);
  // The rectangle covers pixels 20..79 by 10..49, so probes just inside two opposite corners are
  // red and x = 80 is white.
  const Probe probes[] = {
      {50, 30, kRed, "scaled and moved rectangle (20,10)-(80,50)"},
      {21, 11, kRed, "its top-left corner"},
      {79, 49, kRed, "its bottom-right corner"},
      {80, 30, kWhite, "right of it"},
      {140, 40, kGreen, "quarter-turned polygon (130,20)-(150,60)"},
      {131, 58, kGreen, "its far corner"},
      {125, 40, kWhite, "left of it"},
      {152, 40, kWhite, "right of it"},
      {60, 110, kBlue, "filled path (20,80)-(100,140)"},
      {105, 110, kWhite, "right of the path"},
      {160, 110, kMagenta, "fill inside the clip path (120,80)-(200,140)"},
      {115, 110, kWhite, "fill left of the clip path"},
      {205, 110, kWhite, "fill right of the clip path"},
      {160, 145, kWhite, "fill below the clip path"},
  };
  for (const Probe& p : probes) EXPECT_EQ(r.At(p.x, p.y), p.color) << p.what << " at " << p.x << "," << p.y;
}

TEST(TMetafileTest, APlainWmfTakesItsSizeFromItsFirstWindowExtent) {
  TMetafile plain;
  plain.LoadFromFile(Fixture("plain.wmf"));
  ASSERT_FALSE(plain.Empty());
  // The size is the window extent of the first such record, so playing at 100 x 50 maps one
  // logical unit to one pixel.
  EXPECT_EQ(plain.Width(), 100);
  EXPECT_EQ(plain.Height(), 50);
  Rendering r;
  Render(plain, 100, 50, r);
  EXPECT_EQ(r.At(50, 25), kRed);

  TMetafile no_extent;
  no_extent.LoadFromFile(Fixture("plain_no_extent.wmf"));
  // A plain WMF without a window extent has no size and is reported empty, with width 0.
  EXPECT_TRUE(no_extent.Empty());
  EXPECT_EQ(no_extent.Width(), 0);
}

TEST(TMetafileTest, SizesComeFromTheFrameAndMayBeEmpty) {
  TMetafile big, zero;
  big.LoadFromFile(Fixture("big.emf"));
  EXPECT_EQ(big.Width(), 5000);
  EXPECT_EQ(big.Height(), 2500);
  zero.LoadFromFile(Fixture("zero_frame.emf"));
  // A zero frame still loads: Empty and a zero size are separate conditions.
  ASSERT_FALSE(zero.Empty());
  EXPECT_EQ(zero.Width(), 0);
  EXPECT_EQ(zero.Height(), 0);
}

TEST(TMetafileTest, MissingFilesRaiseTheOpenError) {
  TMetafile m;
  // LoadFromFile reports a missing file by throwing rather than by returning a value.
  EXPECT_THROW(m.LoadFromFile(Fixture("no-such-file.wmf")), toolkit::EFOpenError);
}

// What each bad file must come to: not loaded, or a playback that stops
// with the stated result. None may crash or run long (the sanitizers and
// the test's time limit watch the rest).
TEST(TMetafileTest, BadFilesAreRefusedOrCutShort) {
  // loads is what LoadFromBytes must return; result is what playing into a 240 x 192 canvas must
  // return.
  struct Case {
    const char* name;
    bool loads;
    TMetafilePlayResult result;
  };
  // A file that does not load plays as kEmpty. kCorrupt marks a playback that stopped on a
  // malformed record, and kComplete a file whose bad parts were passed over.
  const Case cases[] = {
      {"not-a-metafile.wmf", false, TMetafilePlayResult::kEmpty},
      {"record-past-end.wmf", true, TMetafilePlayResult::kCorrupt},
      {"record-size-odd.emf", true, TMetafilePlayResult::kCorrupt},
      {"record-size-zero.emf", true, TMetafilePlayResult::kCorrupt},
      {"truncated-two-thirds.wmf", true, TMetafilePlayResult::kCorrupt},
      {"truncated-two-thirds.emf", true, TMetafilePlayResult::kCorrupt},
      {"object-index-beyond-table.emf", true, TMetafilePlayResult::kComplete},
      {"dib-huge-declared.emf", true, TMetafilePlayResult::kComplete},
      {"polypolygon-counts-beyond-record.wmf", true, TMetafilePlayResult::kComplete},
      {"savedc-deep.wmf", true, TMetafilePlayResult::kComplete},
      {"world-transform-nan.emf", true, TMetafilePlayResult::kComplete},
      {"clip-offset-repeated.emf", true, TMetafilePlayResult::kComplete},
      {"blit-source-row-extreme.emf", true, TMetafilePlayResult::kComplete},
      {"frame-from-huge-bounds.emf", true, TMetafilePlayResult::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh TMetafile for each case, so an earlier load cannot show through a refused one.
    TMetafile m;
    EXPECT_EQ(m.LoadFromBytes(Bytes(std::string("bad/") + c.name)), c.loads);
    Rendering r;
    // Rendered even when loading failed, to check that Draw on an unloaded metafile returns
    // kEmpty.
    Render(m, 240, 192, r);
    EXPECT_EQ(r.result, c.result);
  }
}

// A million full-canvas pattern blits would take minutes; the work budget
// stops playback long before.
TEST(TMetafileTest, PixelWorkIsBounded) {
  std::vector<uint8_t> bytes = Bytes("twins.wmf");
  ASSERT_GT(bytes.size(), 100u);
  // The WMF end record is six bytes; left in place, it would end playback before the appended
  // records are reached.
  bytes.erase(bytes.end() - 6, bytes.end());  // drop the end record
  // One pattern-blit record, appended 200000 times below.
  const uint8_t patblt[] = {9, 0, 0, 0, 0x1D, 0x06, 0x21, 0x00, 0xF0, 0x00, 0xC0, 0x00, 0xF0, 0x00, 0, 0, 0, 0};
  for (int i = 0; i < 200000; ++i) bytes.insert(bytes.end(), std::begin(patblt), std::end(patblt));
  TMetafile m;
  // Loading must accept the grown file; the bound applies to pixel work during playback, not to
  // file size.
  ASSERT_TRUE(m.LoadFromBytes(std::move(bytes)));
  Rendering r;
  // A 1000 x 800 canvas makes each blit cover many pixels, so the budget runs out well before the
  // last record.
  Render(m, 1000, 800, r);
  EXPECT_EQ(r.result, TMetafilePlayResult::kOverBudget);
}

TEST(TMetafileTest, DrawingRestoresTheCanvasState) {
  TMetafile emf;
  emf.LoadFromFile(Fixture("world.emf"));
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(50, 40);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = kYellow;
  // A brush colour and pen width other than the defaults, so state left behind by the playback
  // would show in the checks below.
  canvas.Pen.Width = 3;
  emf.Draw(canvas, {0, 0, 50, 40});
  EXPECT_EQ(canvas.Brush.Color, kYellow);
  EXPECT_EQ(canvas.Pen.Width, 3);
  // The clip is back to the full bitmap, although world.emf sets a clip path during playback.
  EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 50, 40}));
  // This fill reaches the corner (49, 39) and paints it in the restored yellow brush, confirming
  // the restored clip.
  canvas.FillRect({0, 0, 50, 40});
  EXPECT_EQ(canvas.Pixel(49, 39), kYellow);
}

}  // namespace
}  // namespace snaphook::gdi
