// Colour-region selection: the outline's exact vertices for the cases that
// pin its shape, the preconditions, and the region against a breadth-first
// model on random pictures.
#include <gtest/gtest.h>

#include <algorithm>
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

// The outline exactly as the fine grid of bytes would trace it: a 4 x 4 block
// of 1 per region pixel with a margin of two cells, 3 on every cell before,
// after, above and below a run of 1, then the chain from the 3 nearest to the
// corner of the smallest boundary column and row. Slow and literal, as the
// twin of the trace that keeps no grid.
Points LiteralTrace(const testing::PixelSet& region, int w, int h) {
  int min_x = w, min_y = h, max_x = -1, max_y = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (region[size_t(y) * w + x]) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
  const int gw = 4 * (max_x - min_x + 1) + 4;
  const int gh = 4 * (max_y - min_y + 1) + 4;
  std::vector<uint8_t> g(size_t(gw) * gh, 0);
  auto at = [&](int c, int r) -> uint8_t& { return g[size_t(r) * gw + c]; };
  for (int y = min_y; y <= max_y; ++y)
    for (int x = min_x; x <= max_x; ++x)
      if (region[size_t(y) * w + x])
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) at(4 * (x - min_x) + 2 + c, 4 * (y - min_y) + 2 + r) = 1;
  // The four passes, one per direction: the cell met just before a run of 1 becomes 3.
  auto pass = [&](int lines, int length, auto cell) {
    for (int l = 0; l < lines; ++l) {
      bool inside = false;
      for (int k = 0; k < length; ++k) {
        if (cell(l, k) != 1) {
          inside = false;
        } else if (!inside) {
          inside = true;
          if (k > 0) cell(l, k - 1) = 3;
        }
      }
    }
  };
  pass(gh, gw, [&](int r, int k) -> uint8_t& { return at(k, r); });
  pass(gh, gw, [&](int r, int k) -> uint8_t& { return at(gw - 1 - k, r); });
  pass(gw, gh, [&](int c, int k) -> uint8_t& { return at(c, k); });
  pass(gw, gh, [&](int c, int k) -> uint8_t& { return at(c, gh - 1 - k); });
  int c0 = gw, r0 = gh;
  for (int r = 0; r < gh; ++r)
    for (int c = 0; c < gw; ++c)
      if (at(c, r) == 3) {
        c0 = std::min(c0, c);
        r0 = std::min(r0, r);
      }
  int sc = 0, sr = 0;
  long best = -1;
  for (int r = 0; r < gh; ++r)
    for (int c = 1; c < gw; ++c)
      if (at(c, r) == 3) {
        const long d = long(c - c0) * (c - c0) + long(r - r0) * (r - r0);
        if (best < 0 || d < best) {
          best = d;
          sc = c;
          sr = r;
        }
      }
  const int dx[8] = {1, 0, -1, 0, 1, -1, -1, 1}, dy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
  const int code[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  std::vector<int> chain;
  int c = sc, r = sr, previous = 4;
  at(c, r) = 2;
  auto step = [&](int k) {
    c += dx[k];
    r += dy[k];
    at(c, r) = 2;
    chain.push_back(code[k]);
  };
  auto open = [&](int cc, int rr) { return cc >= 0 && rr >= 0 && cc < gw && rr < gh && at(cc, rr) == 3; };
  for (;;) {
    if (open(c + dx[previous], r + dy[previous])) step(previous);
    int k = 0;
    while (k < 8 && !open(c + dx[k], r + dy[k])) ++k;
    if (k == 8) break;
    step(k);
    previous = k;
  }
  for (int k = 0; k < 8; ++k)
    if (c + dx[k] == sc && r + dy[k] == sr) chain.push_back(code[k]);
  const int cdx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, cdy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  int x = sc + 4 * min_x - 1, y = sr + 4 * min_y - 1;
  Points points{{x / 4, y / 4}};
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i > 0 && chain[i] != chain[i - 1]) points.push_back({x / 4, y / 4});
    x += cdx[chain[i]];
    y += cdy[chain[i]];
  }
  return points;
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

// SelectSimilarRegion is exactly the breadth-first region; the traced outline
// is the fine grid's, point for point, and filled even-odd it is that region
// with its holes filled.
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
    ASSERT_EQ(AsPairs(outline), LiteralTrace(region, b.Width(), b.Height()));
    TIEMask filled;
    filled.Allocate(b.Width(), b.Height(), 1);
    filled.FillPolygon(1, outline.data(), static_cast<int32_t>(outline.size()));
    ASSERT_EQ(MaskPixels(filled), testing::FillHoles(region, b.Width(), b.Height()));
  }
}

}  // namespace
}  // namespace snaphook
