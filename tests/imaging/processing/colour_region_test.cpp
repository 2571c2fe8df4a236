// Colour-region selection: the outline's exact vertices for the cases that
// pin its shape, the preconditions, and the region against a breadth-first
// model on random pictures.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/processing/colour_region.h"
#include "imaging/storage/iemask.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/processing/region_oracle.h"

namespace snaphook {
namespace {

using Points = std::vector<std::pair<int, int>>;

// A picture of `rows` where each character is a colour: '#' dark, '.' light,
// 'o' a dark within 15 of '#', 'x' a dark 16 away from '#'.
void Picture(gdi::TBitmap& b, const std::vector<std::string>& rows) {
  b.SetPixelFormat(gdi::pf24bit);
  b.SetSize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const char c = rows[y][x];
      const uint8_t v = c == '#' ? 50 : c == 'o' ? 65 : c == 'x' ? 66 : 200;
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = v;
      p[1] = static_cast<uint8_t>(c == 'o' || c == 'x' ? 50 : v);  // one channel differs
      p[2] = v == 200 ? 200 : 50;
    }
  }
}

Points AsPairs(const std::vector<TIEMaskPoint>& points) {
  Points out;
  for (const TIEMaskPoint& p : points) out.push_back({p.x, p.y});
  return out;
}

testing::PixelSet MaskPixels(const TIEMask& m) {
  testing::PixelSet s(size_t(m.Width()) * m.Height());
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) s[size_t(y) * m.Width() + x] = m.IsSelected(x, y);
  return s;
}

TEST(ColourRegionTest, AnIsolatedPixelGivesItsSquareWithEveryCornerTwice) {
  gdi::TBitmap b;
  Picture(b, {"....", ".#..", "...#"});
  struct Case {
    int x, y;
  };
  for (const Case c : {Case{1, 1}, Case{3, 2}}) {
    SCOPED_TRACE(c.x);
    const Points expected{{c.x, c.y},         {c.x + 1, c.y},     {c.x + 1, c.y},
                          {c.x + 1, c.y + 1}, {c.x + 1, c.y + 1}, {c.x, c.y + 1},
                          {c.x, c.y + 1},     {c.x, c.y}};
    EXPECT_EQ(AsPairs(TraceSimilarRegion(b, c.x, c.y, 0, false)), expected);
  }
}

TEST(ColourRegionTest, ToleranceTwoFiftyFiveTakesTheWholePicture) {
  gdi::TBitmap b;
  Picture(b, {"#..o", ".x#.", "..#."});
  TIEMask mask;
  mask.Allocate(4, 3, 1);
  SelectSimilarRegion(b, 2, 1, mask, 255, false);
  EXPECT_EQ(MaskPixels(mask), testing::PixelSet(12, true));
  EXPECT_EQ(mask.X1, 0);
  EXPECT_EQ(mask.Y2, 2);
  // The outline runs along the picture's outer corners, 0..width and 0..height.
  EXPECT_EQ(AsPairs(TraceSimilarRegion(b, 2, 1, 255, false)),
            (Points{{0, 0}, {4, 0}, {4, 0}, {4, 3}, {4, 3}, {0, 3}, {0, 3}, {0, 0}}));
}

TEST(ColourRegionTest, SelectsNothingWithoutAUsableSeed) {
  gdi::TBitmap b;
  Picture(b, {"##", "##"});
  gdi::TBitmap eight;
  eight.SetPixelFormat(gdi::pf8bit);
  eight.SetSize(2, 2);
  gdi::TBitmap one;
  one.SetPixelFormat(gdi::pf1bit);
  one.SetSize(2, 2);
  struct Case {
    const gdi::TBitmap* bitmap;
    int x, y, tolerance;
  };
  const Case cases[] = {{&b, -1, 0, 15}, {&b, 0, 2, 15}, {&b, 2, 0, 15}, {&b, 0, 0, -1},
                        {&eight, 0, 0, 15}, {&one, 0, 0, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " tol " << c.tolerance);
    TIEMask mask;
    mask.Allocate(2, 2, 1);
    EXPECT_TRUE(TraceSimilarRegion(*c.bitmap, c.x, c.y, c.tolerance, false).empty());
    SelectSimilarRegion(*c.bitmap, c.x, c.y, mask, c.tolerance, true);
    SelectSimilarColours(*c.bitmap, c.x, c.y, mask, c.tolerance);
    EXPECT_TRUE(mask.IsEmpty());
  }
}

TEST(ColourRegionTest, SimilarColoursAreFoundApartWhileTheRegionStaysConnected) {
  gdi::TBitmap b;
  Picture(b, {"##..", "#...", "..o#", "..x#"});
  TIEMask region;
  region.Allocate(4, 4, 1);
  SelectSimilarRegion(b, 0, 0, region, 15, false);
  TIEMask colours;
  colours.Allocate(4, 4, 1);
  SelectSimilarColours(b, 0, 0, colours, 15);
  const auto at = [](const std::vector<std::string>& rows) {
    testing::PixelSet s;
    for (const std::string& r : rows)
      for (char c : r) s.push_back(c == '1');
    return s;
  };
  EXPECT_EQ(MaskPixels(region), at({"1100", "1000", "0000", "0000"}));
  // 'o' (15 away) is similar, 'x' (16 away) is not.
  EXPECT_EQ(MaskPixels(colours), at({"1100", "1000", "0011", "0001"}));
  EXPECT_EQ(colours.X2, 3);
  EXPECT_EQ(colours.Y2, 3);
}

TEST(ColourRegionTest, ExpandGrowsByOnePixelButNeverPastThePictureOrTheTraceBox) {
  gdi::TBitmap b;
  Picture(b, {"...#", "...#", "...."});
  TIEMask mask;
  mask.Allocate(4, 3, 1);
  SelectSimilarRegion(b, 3, 0, mask, 0, true);
  EXPECT_EQ(MaskPixels(mask), (testing::PixelSet{false, false, true, true, false, false, true, true,
                                                  false, false, true, true}));
  EXPECT_EQ(mask.X1, 2);
  EXPECT_EQ(mask.X2, 3);
  EXPECT_EQ(mask.Y2, 2);
  // The traced region grows only within its own box (column 3, rows 0..1).
  EXPECT_EQ(AsPairs(TraceSimilarRegion(b, 3, 0, 0, true)),
            (Points{{3, 0}, {4, 0}, {4, 0}, {4, 2}, {4, 2}, {3, 2}, {3, 2}, {3, 0}}));
}

// SelectSimilarRegion is exactly the breadth-first region; the traced outline,
// filled even-odd, is that region with its holes filled.
TEST(ColourRegionTest, RegionAndOutlineMatchTheModelOnRandomPictures) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 200; ++round) {
    gdi::TBitmap b;
    testing::RandomPicture(b, rng);
    const int x = std::uniform_int_distribution<int>(0, b.Width() - 1)(rng);
    const int y = std::uniform_int_distribution<int>(0, b.Height() - 1)(rng);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << b.Width() << "x" << b.Height()
                                    << " seed " << x << "," << y);
    const testing::PixelSet region = testing::OracleRegion(b, x, y, 15);
    TIEMask mask;
    mask.Allocate(b.Width(), b.Height(), 1);
    SelectSimilarRegion(b, x, y, mask, 15, false);
    ASSERT_EQ(MaskPixels(mask), region);

    const std::vector<TIEMaskPoint> outline = TraceSimilarRegion(b, x, y, 15, false);
    TIEMask filled;
    filled.Allocate(b.Width(), b.Height(), 1);
    filled.FillPolygon(1, outline.data(), static_cast<int32_t>(outline.size()));
    ASSERT_EQ(MaskPixels(filled), testing::FillHoles(region, b.Width(), b.Height()));
  }
}

}  // namespace
}  // namespace snaphook
