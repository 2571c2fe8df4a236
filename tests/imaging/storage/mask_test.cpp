/*
 * Tests TIEMask, a per-pixel selection or alpha mask stored at 1 or 8 bits per pixel that keeps a
 * bounding box (X1, Y1)-(X2, Y2) around its set pixels. The cases cover row layout per depth,
 * pixel writes and the box they grow, the Full flag, clamped run fills, scan-line polygon filling
 * with separated polygon lists, moves that are reduced or clipped, and copying and freeing. The
 * helpers render rows as '#' and '.' strings and check that every set pixel lies inside the box.
 * Each test allocates its own mask before writing to it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/storage/iemask.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {
namespace {

using Points = std::vector<TIEMaskPoint>;

// Row y of the mask as '#' (set) and '.' characters.
std::string Row(const TIEMask& mask, int32_t y) {
  std::string row;
  // Any nonzero value renders as '#', so 1-bit and 8-bit masks compare with the same strings.
  for (int32_t x = 0; x < mask.Width(); ++x) row += mask.GetPixel(x, y) ? '#' : '.';
  return row;
}

std::vector<std::string> Rows(const TIEMask& mask) {
  std::vector<std::string> rows;
  // Index i of the result is row y = i as GetPixel sees it, not the row's place in memory.
  for (int32_t y = 0; y < mask.Height(); ++y) rows.push_back(Row(mask, y));
  return rows;
}

// A comparable, printable copy of the mask's box fields, so EXPECT_EQ can compare and print a
// whole box in one check.
struct Box {
  int32_t x1, y1, x2, y2;
  friend bool operator==(const Box&, const Box&) = default;
};
Box BoxOf(const TIEMask& m) { return {m.X1, m.Y1, m.X2, m.Y2}; }
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x1 << "," << b.y1 << ")-(" << b.x2 << "," << b.y2 << ")";
}

// An empty mask's box is not checked, only that no pixel is set. Otherwise the box must lie inside
// the mask and every set pixel inside the box. An ASSERT failure here leaves only this helper, so
// callers must check HasFatalFailure themselves.
void ExpectSelectionInsideBox(const TIEMask& mask, const std::string& what) {
  if (mask.IsEmpty()) {
    for (int32_t y = 0; y < mask.Height(); ++y) {
      ASSERT_EQ(Row(mask, y).find('#'), std::string::npos) << what << " row " << y;
    }
    return;
  }
  ASSERT_GE(mask.X1, 0) << what;
  ASSERT_GE(mask.Y1, 0) << what;
  ASSERT_LT(mask.X2, mask.Width()) << what;
  ASSERT_LT(mask.Y2, mask.Height()) << what;
  for (int32_t y = 0; y < mask.Height(); ++y) {
    for (int32_t x = 0; x < mask.Width(); ++x) {
      if (!mask.GetPixel(x, y)) continue;
      ASSERT_TRUE(x >= mask.X1 && x <= mask.X2 && y >= mask.Y1 && y <= mask.Y2)
          << what << ": pixel " << x << "," << y << " outside " << BoxOf(mask);
    }
  }
}

TEST(TIEMaskTest, StorageLayoutPerDepth) {
  struct Case {
    int32_t width, bits, row_bytes;
  };
  // 8-bit rows are not padded: width 5 gives 5 bytes. 1-bit rows are padded to 32-bit words: 5 or
  // 32 pixels take 4 bytes, and 33 pixels need a second word, so 8 bytes. A depth of 24 leaves no
  // pixel storage at all.
  for (const Case& c : {Case{5, 8, 5}, Case{5, 1, 4}, Case{33, 1, 8}, Case{32, 1, 4}, Case{7, 24, 0}}) {
    TIEMask mask;
    mask.Allocate(c.width, 3, c.bits);
    EXPECT_EQ(mask.RowBytes(), c.row_bytes) << c.width << "x" << c.bits;
    EXPECT_EQ(mask.HasPixels(), c.row_bytes > 0);
    EXPECT_TRUE(mask.IsEmpty());
  }

  // Rows are bottom-up; in 1-bit rows the leftmost pixel is the high bit.
  TIEMask bits;
  bits.Allocate(10, 3, 1);
  bits.SetPixel(1, 0, 1);
  bits.SetPixel(9, 2, 1);
  // Row 0 lies two rows past row 2 in memory.
  EXPECT_EQ(bits.RowPointer(0), bits.RowPointer(2) + 2 * bits.RowBytes());
  // Pixel x = 1 is the second-highest bit of the first byte, 0x40.
  EXPECT_EQ(bits.RowPointer(0)[0], 0x40);
  // Pixel x = 9 is bit 1 of the second byte, also 0x40.
  EXPECT_EQ(bits.RowPointer(2)[1], 0x40);

  TIEMask too_big;
  // 2^30 x 2^30 bytes cannot be allocated, and the failure must surface as toolkit::EOutOfMemory.
  EXPECT_THROW(too_big.Allocate(1 << 30, 1 << 30, 8), toolkit::EOutOfMemory);
}

TEST(TIEMaskTest, SetPixelKeepsTheBoxAroundSelectedPixels) {
  TIEMask mask;
  mask.Allocate(8, 6, 1);
  mask.SetPixel(3, 2, 1);
  // The first set pixel makes the box exactly that pixel.
  EXPECT_EQ(BoxOf(mask), (Box{3, 2, 3, 2}));
  // On a 1-bit mask any nonzero value sets the pixel.
  mask.SetPixel(6, 4, 5);
  mask.SetPixel(-1, 0, 1);  // outside: ignored
  mask.SetPixel(8, 0, 1);
  mask.SetPixel(0, 6, 1);
  EXPECT_EQ(BoxOf(mask), (Box{3, 2, 6, 4}));
  // The box is not recomputed here.
  mask.SetPixel(6, 4, 0);  // clearing never shrinks the box
  EXPECT_EQ(BoxOf(mask), (Box{3, 2, 6, 4}));
  EXPECT_EQ(mask.GetPixel(3, 2), 1);
  EXPECT_EQ(mask.GetPixel(6, 4), 0);
  // Reads outside the mask return 0 instead of failing.
  EXPECT_EQ(mask.GetPixel(-1, 2), 0);
  EXPECT_EQ(mask.GetPixel(3, 100), 0);
  EXPECT_TRUE(mask.IsSelected(3, 2));

  // Clear both empties the box and zeroes the pixels.
  mask.Clear();
  EXPECT_TRUE(mask.IsEmpty());
  EXPECT_EQ(Row(mask, 2), "........");
}

TEST(TIEMaskTest, FullFollowsFillAndWrites) {
  TIEMask alpha;
  alpha.Allocate(4, 4, 8);
  EXPECT_FALSE(alpha.Full);
  // Fill returns whether the mask ends up full: 255 at 8 bits, any nonzero value at 1 bit.
  EXPECT_TRUE(alpha.Fill(255));
  EXPECT_TRUE(alpha.Full);
  alpha.SetPixel(1, 1, 255);
  EXPECT_TRUE(alpha.Full);
  // Writing anything below 255 drops Full, even when every other pixel is still 255.
  alpha.SetPixel(1, 1, 200);
  EXPECT_FALSE(alpha.Full);
  EXPECT_EQ(alpha.GetPixel(1, 1), 200);
  EXPECT_EQ(alpha.GetPixel(2, 1), 255);
  EXPECT_FALSE(alpha.Fill(254));

  TIEMask selection;
  selection.Allocate(4, 4, 1);
  EXPECT_TRUE(selection.Fill(1));
  EXPECT_EQ(Row(selection, 3), "####");
  selection.SetPixel(0, 0, 7);
  EXPECT_TRUE(selection.Full);
  selection.SetPixel(0, 0, 0);
  EXPECT_FALSE(selection.Full);
  EXPECT_FALSE(selection.Fill(0));
}

// FillRun(value, x1, y, x2) clamps x to the mask and y to the first or last row. It returns x2 -
// x1 + 1 after clamping. Example: -5..3 becomes 0..3, which is 4 pixels.
TEST(TIEMaskTest, FillRunClampsWithoutTouchingTheBox) {
  TIEMask bits;
  bits.Allocate(10, 3, 1);
  EXPECT_EQ(bits.FillRun(1, -5, 1, 3), 4);
  EXPECT_EQ(bits.FillRun(1, 8, 7, 20), 2);  // a row below lands on the last row
  // x1 > x2 gives 6..5, a count of 0, and writes nothing.
  EXPECT_EQ(bits.FillRun(1, 6, 0, 5), 0);
  EXPECT_EQ(Rows(bits), (std::vector<std::string>{"..........", "####......", "........##"}));
  // Runs leave the box alone, so the mask still reports empty although pixels are set.
  EXPECT_TRUE(bits.IsEmpty());
  EXPECT_EQ(bits.FillRun(0, 1, 1, 2), 2);  // zero clears the run
  EXPECT_EQ(Row(bits, 1), "#..#......");

  TIEMask bytes;
  bytes.Allocate(6, 2, 8);
  EXPECT_EQ(bytes.FillRun(77, 4, -3, 9), 2);  // a row above lands on the first row
  // Only x2 is clamped, 12 to 5, so the count is 5 - 9 + 1 = -3 and no pixel changes.
  EXPECT_EQ(bytes.FillRun(77, 9, 0, 12), -3);  // nothing written
  EXPECT_EQ(bytes.GetPixel(3, 0), 0);
  EXPECT_EQ(bytes.GetPixel(4, 0), 77);
  EXPECT_EQ(bytes.GetPixel(5, 0), 77);
}

TEST(TIEMaskTest, FillsPolygonsScanLineByScanLine) {
  TIEMask mask;
  mask.Allocate(12, 12, 1);
  const Points triangle = {{0, 0}, {10, 0}, {0, 10}};
  mask.FillPolygon(1, triangle.data(), 3);
  // Right and bottom edges are exclusive. The edge from (10, 0) to (0, 10) leaves 10 pixels on row
  // 0, 5 on row 5 and 1 on row 9.
  EXPECT_EQ(Row(mask, 0), "##########..");
  EXPECT_EQ(Row(mask, 1), "#########...");
  EXPECT_EQ(Row(mask, 5), "#####.......");
  EXPECT_EQ(Row(mask, 9), "#...........");
  EXPECT_EQ(Row(mask, 10), "............");
  EXPECT_EQ(BoxOf(mask), (Box{0, 0, 9, 9}));

  // A rectangle outline covers x1..x2-1, y1..y2-1.
  TIEMask rect;
  rect.Allocate(7, 6, 1);
  const Points corners = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  rect.FillPolygon(1, corners.data(), 4);
  EXPECT_EQ(Rows(rect), (std::vector<std::string>{".......", ".####..", ".####..", ".####..",
                                                  ".......", "......."}));
  EXPECT_EQ(BoxOf(rect), (Box{1, 1, 4, 3}));

  // Points outside the mask: the box stays inside it.
  TIEMask clipped;
  clipped.Allocate(6, 6, 8);
  const Points beyond = {{-4, 2}, {20, 2}, {20, 4}, {-4, 4}};
  // The run reaches from -4 to 20 and is clipped to columns 0..5. Rows 2 and 3 are filled, and row
  // 4 is the exclusive bottom edge.
  clipped.FillPolygon(200, beyond.data(), 4);
  EXPECT_EQ(BoxOf(clipped), (Box{0, 2, 5, 3}));
  EXPECT_EQ(clipped.GetPixel(0, 2), 200);
  EXPECT_EQ(clipped.GetPixel(5, 3), 200);
  EXPECT_EQ(clipped.GetPixel(5, 4), 0);

  // A run wholly right of the mask does not cancel the pixels of another row.
  TIEMask slanted;
  slanted.Allocate(6, 3, 8);
  const Points leaning = {{0, 0}, {2, 0}, {18, 2}, {16, 2}};  // rows: 0..1, then 8..9
  slanted.FillPolygon(200, leaning.data(), 4);
  EXPECT_EQ(slanted.GetPixel(1, 0), 200);
  // Row 0's pixels survive the off-mask run, and the box is expected to reach row 1 and the last
  // column.
  EXPECT_EQ(BoxOf(slanted), (Box{0, 0, 5, 1}));
}

TEST(TIEMaskTest, SeparatorsSplitPolygonsThatFillIndependently) {
  TIEMask mask;
  mask.Allocate(12, 4, 1);
  const Points two = {{0, 0}, {3, 0}, {3, 2}, {0, 2}, {kPolygonSeparator, kPolygonSeparator},
                      {6, 1}, {10, 1}, {10, 4}, {6, 4}, {kPolygonSeparator, kPolygonSeparator}};
  mask.FillPolygons(1, two.data(), static_cast<int32_t>(two.size()));
  // As one polygon the two squares' edges would pair across the gap.
  EXPECT_EQ(Rows(mask), (std::vector<std::string>{"###.........", "###...####..",
                                                  "......####..", "......####.."}));
  // The trailing separator's empty part does not drop the box of the others.
  EXPECT_EQ(BoxOf(mask), (Box{0, 0, 9, 3}));

  TIEMask nothing;
  nothing.Allocate(5, 5, 1);
  const Points flat = {{0, 2}, {4, 2}};
  nothing.FillPolygons(1, flat.data(), 2);
  // Two points enclose no area, so nothing is filled and the box stays empty.
  EXPECT_TRUE(nothing.IsEmpty());
}

TEST(TIEMaskTest, RandomPolygonsKeepTheBoundingBoxInvariant) {
  // The fixed seed makes all 300 rounds repeat exactly. The coordinates -6..26 fall beyond the 20
  // x 17 mask on every side.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int32_t> coord(-6, 26);
  std::uniform_int_distribution<int32_t> length(1, 9);
  for (int round = 0; round < 300; ++round) {
    TIEMask mask;
    mask.Allocate(20, 17, round % 2 ? 8 : 1);
    Points points;
    for (int polygon = 0; polygon < 3; ++polygon) {
      // Only the x field holds the separator here.
      if (!points.empty()) points.push_back({kPolygonSeparator, 0});
      for (int i = length(random); i > 0; --i) points.push_back({coord(random), coord(random)});
    }
    mask.FillPolygons(200, points.data(), static_cast<int32_t>(points.size()));
    ExpectSelectionInsideBox(mask, "round " + std::to_string(round));
    // Stops the loop at the first round whose assertion failed inside the helper.
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(TIEMaskTest, TranslateReducesOrClipsTheMove) {
  auto selection = [](int32_t bits) {
    auto mask = std::make_unique<TIEMask>();
    mask->Allocate(10, 4, bits);
    // Row 1, x 2..5 is selected. At 8 bits the values are 20, 30, 40, 50.
    for (int32_t x = 2; x <= 5; ++x) mask->SetPixel(x, 1, bits == 1 ? 1 : 10 * x);
    return mask;
  };

  struct Case {
    const char* name;
    int32_t bits, dx, dy;
    bool clip;
    int32_t expected_dx, expected_dy;
    const char* row;  // the row the selection ends on
    int32_t row_y;
    Box box;
  };
  // dx and dy are updated to the move actually made. Without clipping the move shrinks until the
  // box fits: x2 = 5 allows at most +4, x1 = 2 at most -2, and y2 = 1 at most +2 down. With
  // clipping the full move is kept, and pixels past an edge are dropped: +6 keeps only columns
  // 8..9.
  const Case cases[] = {
      {"reduced right", 1, 8, 0, false, 4, 0, "......####", 1, {6, 1, 9, 1}},
      {"reduced left and down", 1, -9, 7, false, -2, 2, "####......", 3, {0, 3, 3, 3}},
      {"clipped right", 1, 6, 1, true, 6, 1, "........##", 2, {8, 2, 9, 2}},
      {"clipped left, bytes", 8, -4, 0, true, -4, 0, "##........", 1, {0, 1, 1, 1}},
      {"reduced, bytes", 8, 8, 0, false, 4, 0, "......####", 1, {6, 1, 9, 1}},
  };
  for (const Case& c : cases) {
    auto mask = selection(c.bits);
    int32_t dx = c.dx, dy = c.dy;
    mask->Translate(dx, dy, c.clip);
    EXPECT_EQ(dx, c.expected_dx) << c.name;
    EXPECT_EQ(dy, c.expected_dy) << c.name;
    EXPECT_EQ(Row(*mask, c.row_y), c.row) << c.name;
    EXPECT_EQ(BoxOf(*mask), c.box) << c.name;
    int32_t selected = 0;
    // The total count of set pixels must equal the expected row's count, so nothing is selected
    // anywhere else.
    for (const auto& row : Rows(*mask)) selected += static_cast<int32_t>(std::count(row.begin(), row.end(), '#'));
    EXPECT_EQ(selected, static_cast<int32_t>(std::count(c.row, c.row + 10, '#'))) << c.name;
  }
  // Byte values travel with their pixels.
  auto bytes = selection(8);
  int32_t dx = 3, dy = 2;
  bytes->Translate(dx, dy, false);
  // x 2 (value 20) moves to x 5, row 1 + 2 = 3; x 5 (value 50) moves to x 8.
  EXPECT_EQ(bytes->GetPixel(5, 3), 20);
  EXPECT_EQ(bytes->GetPixel(8, 3), 50);

  // A move that clips everything away leaves an empty selection.
  auto gone = selection(1);
  // +12 carries every pixel past the 10-pixel width.
  dx = 12;
  dy = 0;
  gone->Translate(dx, dy, true);
  EXPECT_TRUE(gone->IsEmpty());
  ExpectSelectionInsideBox(*gone, "clipped away");
}

TEST(TIEMaskTest, AssignAndFreeMask) {
  TIEMask source;
  source.Allocate(9, 5, 1);
  const Points square = {{2, 1}, {6, 1}, {6, 4}, {2, 4}};
  source.FillPolygon(1, square.data(), 4);
  TIEMask copy;
  copy.Allocate(3, 3, 8);
  // Assign replaces the earlier 3 x 3 8-bit allocation with the source's size, depth, pixels and
  // box.
  copy.Assign(&source);
  EXPECT_EQ(Rows(copy), Rows(source));
  EXPECT_EQ(BoxOf(copy), BoxOf(source));
  EXPECT_EQ(copy.BitsPerPixel(), 1);
  // A null source leaves the mask unchanged.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Width(), 9);

  copy.FreeMask();
  EXPECT_EQ(copy.Width(), 0);
  EXPECT_EQ(copy.RowBytes(), 0);
  EXPECT_FALSE(copy.HasPixels());
  // FreeMask drops the pixel storage but keeps the box fields.
  EXPECT_EQ(BoxOf(copy), BoxOf(source));
  // After freeing, reads return 0 and runs write nothing. Translate only has to return without
  // failing.
  EXPECT_EQ(copy.GetPixel(3, 2), 0);
  EXPECT_EQ(copy.FillRun(1, 0, 0, 3), 0);
  int32_t dx = 1, dy = 1;
  copy.Translate(dx, dy, false);
}

}  // namespace
}  // namespace snaphook
