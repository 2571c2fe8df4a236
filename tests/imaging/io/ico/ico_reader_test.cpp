// The icon and cursor readers on the fixtures made by
// tests/data/ico/make_fixtures.py: AND and XOR rules, transparent pixels,
// the sizes entry and header give, the layout a cursor's depth decides,
// alpha, the "BM" stream; and an index outside the directory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ico/icofilt.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

struct IcoDecoded {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  std::unique_ptr<TIEMask> mask;

  uint8_t Alpha(int x, int y) const { return mask->RowPointer(y)[x]; }
};

// Decodes `file` (an icon, or a cursor) into `decoded`, as set up.
void Decode(const Bytes& file, bool cursor, IcoDecoded& decoded, bool no_alpha_mask = false) {
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(0);
  TIOProgressContext progress;
  progress.AbortFlag = &decoded.aborted;
  TIEMask* mask = decoded.mask.release();
  if (cursor)
    ReadCurStream(stream, *decoded.bitmap, *decoded.params, false, progress, mask, no_alpha_mask);
  else
    ReadIcoStream(stream, *decoded.bitmap, *decoded.params, false, progress, mask, no_alpha_mask);
  decoded.mask.reset(mask);
}

IcoDecoded Decode(const std::string& fixture, TIEColorTriple background = kIOWhite) {
  IcoDecoded decoded;
  decoded.params->IcoBackgroundColor = background;
  decoded.params->CurBackgroundColor = background;
  Decode(ReadBytes(FixturePath("ico/" + fixture)), fixture.ends_with(".cur"), decoded);
  return decoded;
}

std::vector<int> RgbAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
  return {pixel[2], pixel[1], pixel[0]};
}

bool WhiteAt(TIEBitmap& bitmap, int x, int y) { return bitmap.RowPointer(y)[x / 8] & (0x80 >> (x % 8)); }

TEST(IcoReader, OneBitAndXorRulesFollowTheBackground) {
  // Top row: AND 1 XOR 0, AND 1 XOR 1, then opaque black, white.
  IcoDecoded white = Decode("and-xor-1bit.ico");
  ASSERT_FALSE(white.aborted);
  ASSERT_EQ(white.bitmap->PixelLayout(), ieplBilevel);
  EXPECT_TRUE(WhiteAt(*white.bitmap, 0, 0));   // transparent: white
  EXPECT_FALSE(WhiteAt(*white.bitmap, 1, 0));  // inverting: black
  EXPECT_FALSE(WhiteAt(*white.bitmap, 2, 0));
  EXPECT_TRUE(WhiteAt(*white.bitmap, 3, 0));
  ASSERT_TRUE(white.mask);
  EXPECT_EQ(white.Alpha(0, 0), 0);
  EXPECT_EQ(white.Alpha(1, 0), 0);
  EXPECT_EQ(white.Alpha(2, 0), 255);
  EXPECT_EQ(white.Alpha(0, 1), 255);
  // Any other background: both keep their XOR bit.
  IcoDecoded red = Decode("and-xor-1bit.ico", {0, 0, 255});
  EXPECT_FALSE(WhiteAt(*red.bitmap, 0, 0));
  EXPECT_TRUE(WhiteAt(*red.bitmap, 1, 0));
  EXPECT_EQ(red.params->ColorMapCount(), 2);
}

TEST(IcoReader, TransparentPixelsTakeTheBackgroundAtEveryDepth) {
  const TIEColorTriple background{3, 2, 1};  // red 1, green 2, blue 3
  // A 4-bit icon from ppmtowinicon (its top-left 4 x 4 masked), the same as
  // a cursor, and a 24-bit icon with an AND mask over its top-left pixel.
  for (const char* fixture : {"netpbm-4bit.ico", "netpbm-4bit.cur", "and-24bit.ico"}) {
    SCOPED_TRACE(fixture);
    IcoDecoded decoded = Decode(fixture, background);
    ASSERT_FALSE(decoded.aborted);
    ASSERT_TRUE(decoded.mask);
    EXPECT_EQ(RgbAt(*decoded.bitmap, 0, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(decoded.Alpha(0, 0), 0);
    EXPECT_EQ(decoded.Alpha(1, 1), std::string(fixture) == "and-24bit.ico" ? 255 : 0);
    EXPECT_EQ(decoded.Alpha(decoded.bitmap->Width() - 1, decoded.bitmap->Height() - 1), 255);
  }
  IcoDecoded decoded = Decode("and-24bit.ico");
  // XOR rows bottom-up: 1 2 3 | 4 5 6 on the bottom row, blue first.
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 1), (std::vector<int>{6, 5, 4}));
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 0), (std::vector<int>{12, 11, 10}));
}

TEST(IcoReader, SizesFromTheEntryOrTheHeader) {
  IcoDecoded wider = Decode("entry-32-header-48.ico");
  ASSERT_FALSE(wider.aborted);
  EXPECT_EQ(wider.bitmap->Width(), 48);
  EXPECT_EQ(wider.bitmap->Height(), 48);
  EXPECT_EQ(RgbAt(*wider.bitmap, 47, 47), (std::vector<int>{30, 20, 10}));
  IcoDecoded zero = Decode("entry-0-uses-header.ico");
  ASSERT_FALSE(zero.aborted);
  EXPECT_EQ(zero.bitmap->Width(), 16);
  EXPECT_EQ(zero.bitmap->Height(), 16);
  EXPECT_EQ(RgbAt(*zero.bitmap, 5, 9), (std::vector<int>{70, 60, 50}));
  EXPECT_EQ(zero.params->BitsPerSample, 4);
  EXPECT_EQ(zero.params->ColorMapCount(), 16);
  // A 124-byte header: the table and pixels follow it, not 40 bytes in.
  IcoDecoded v5 = Decode("v5-header-8bit.ico");
  ASSERT_FALSE(v5.aborted);
  EXPECT_EQ(RgbAt(*v5.bitmap, 0, 1), (std::vector<int>{70, 80, 90}));
  EXPECT_EQ(RgbAt(*v5.bitmap, 1, 0), (std::vector<int>{70, 80, 90}));
  EXPECT_EQ(RgbAt(*v5.bitmap, 0, 0), (std::vector<int>{0, 0, 0}));
}

TEST(IcoReader, ThirtyTwoBitEntriesCarryTheirAlpha) {
  IcoDecoded decoded = Decode("alpha-32bit.ico");
  ASSERT_FALSE(decoded.aborted);
  ASSERT_TRUE(decoded.mask);
  // The AND bits (both set) are ignored when the alpha says something.
  EXPECT_EQ(decoded.Alpha(0, 0), 255);
  EXPECT_EQ(decoded.Alpha(1, 0), 0x40);
  EXPECT_EQ(RgbAt(*decoded.bitmap, 0, 0), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 0), (std::vector<int>{60, 50, 40}));
}

TEST(IcoReader, ACursorsLayoutFollowsItsDepthNotItsColourCount) {
  // Colour count 2 with an 8-bit bitmap: RGB24 rows, never bilevel ones.
  IcoDecoded decoded = Decode("cursor-count-2-bits-8.cur");
  ASSERT_FALSE(decoded.aborted);
  ASSERT_EQ(decoded.bitmap->PixelLayout(), ieplRGB24);
  EXPECT_EQ(RgbAt(*decoded.bitmap, 0, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(decoded.params->BitsPerSample, 8);
  EXPECT_EQ(decoded.params->ColorMapCount(), 2);
  EXPECT_EQ(decoded.params->CurHotSpotX, 1);
  EXPECT_EQ(decoded.params->CurHotSpotY, 2);
  IcoDecoded netpbm = Decode("netpbm-4bit.cur");
  EXPECT_EQ(netpbm.params->CurHotSpotX, 5);
  EXPECT_EQ(netpbm.params->CurHotSpotY, 7);
}

TEST(IcoReader, ACursorColourCountOf255GivesAFullMap) {
  Bytes file = {0, 0, 2, 0, 1, 0, 2, 2, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  const Bytes info = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 8, 0};
  file.insert(file.end(), info.begin(), info.end());
  file.resize(22 + 40 + 256 * 4 + 2 * 4 + 2 * 4, 0);
  file[22 + 40 + 4 * 200 + 2] = 99;  // entry 200's red
  file[22 + 40 + 1024] = 200;        // the first pixel of the bottom row (rows run bottom-up)
  IcoDecoded decoded;
  Decode(file, true, decoded);
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.params->ColorMapCount(), 256);
  EXPECT_EQ(RgbAt(*decoded.bitmap, 0, 1), (std::vector<int>{99, 0, 0}));
}

TEST(IcoReader, AnIndexOutsideTheDirectoryFailsAndTouchesNothing) {
  IcoDecoded decoded = Decode("netpbm-4bit.ico");
  ASSERT_FALSE(decoded.aborted);
  const Raster before = RasterOf(*decoded.bitmap);
  TIEMask* mask_before = decoded.mask.get();
  decoded.params->IcoIndex = 3;
  decoded.params->Width = 1234;
  Decode(ReadBytes(SharedTestData("image-rs-tests/images/ico/images/two-entry-order-test.ico")), false, decoded);
  EXPECT_TRUE(decoded.aborted);
  EXPECT_EQ(CompareRasters(before, RasterOf(*decoded.bitmap)), "");
  EXPECT_EQ(decoded.mask.get(), mask_before);
  EXPECT_EQ(decoded.Alpha(0, 0), 0);
  EXPECT_EQ(decoded.params->Width, 1234);
  // The second entry of the same file reads.
  decoded.aborted = false;
  decoded.params->IcoIndex = 1;
  Decode(ReadBytes(SharedTestData("image-rs-tests/images/ico/images/two-entry-order-test.ico")), false, decoded);
  EXPECT_FALSE(decoded.aborted);
}

TEST(IcoReader, PngEntriesGoToThePngReader) {
  IcoDecoded decoded = Decode("png-entry.ico");
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 0), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 1), (std::vector<int>{9, 9, 9}));
}

TEST(IcoReader, AStreamStartingWithBmIsABmpWithoutMask) {
  IcoDecoded decoded = Decode("bmp-stream.ico");
  ASSERT_FALSE(decoded.aborted);
  EXPECT_FALSE(decoded.mask);
  EXPECT_EQ(decoded.bitmap->Width(), 16);
}

}  // namespace
}  // namespace snaphook::testing
