/*
 * Checks three storage helpers. TIEDibbitmap is a picture limited to bilevel and RGB24 with
 * bottom-up rows. TIEWorkBitmap is a scratch buffer kept while its dimensions stay the same.
 * TIEMemoryMapped is a temporary file read through views that start on 64 KiB boundaries, and the
 * file is deleted when it is closed.
 */
#include "imaging/storage/iedibbitmap.h"

#include <gtest/gtest.h>

#include "imaging/storage/iememorymapped.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

TEST(IEDibbitmapTest, HoldsOnlyBilevelAndRgb24BottomUp) {
  TIEDibbitmap dib;
  // Gray8 is refused, which leaves the bitmap with no layout.
  dib.Allocate(5, 5, ieplGray8);
  EXPECT_EQ(dib.PixelLayout(), ieplNone);
  dib.Allocate(33, 4, ieplRGB24);
  EXPECT_EQ(dib.BitsPerPixel(), 24);
  EXPECT_EQ(dib.RowBytes(), 100);
  // 33 × 3 = 99 bytes pad to 100 per row. The last row sits at the start of the block, so the rows
  // run bottom-up.
  EXPECT_EQ(dib.RowPointer(3), dib.Bits());

  dib.RowPointer(0)[0] = 42;
  TIEDibbitmap copy;
  copy.Assign(&dib);
  EXPECT_EQ(copy.PixelLayout(), ieplRGB24);
  EXPECT_EQ(copy.RowPointer(0)[0], 42);
}

TEST(IEWorkBitmapTest, ReallocatesOnlyWhenADimensionChanges) {
  // The constructor takes bits per pixel second, while Allocate takes it third. Ten 24-bit pixels
  // pad from 30 to 32 bytes, and asking again for the same dimensions keeps the same block.
  TIEWorkBitmap work(10, 24, 2);
  EXPECT_EQ(work.RowBytes(), 32);
  uint8_t* block = work.RowPointer(1);
  work.Allocate(10, 2, 24);
  EXPECT_EQ(work.RowPointer(1), block);
  // Changing the width and the depth reallocates the block: 11 bytes pad to 12, and row 0 lies
  // above row 1 in memory.
  work.Allocate(11, 2, 8);
  EXPECT_EQ(work.RowBytes(), 12);
  EXPECT_EQ(work.RowPointer(0) - work.RowPointer(1), 12);
}

TEST(IEMemoryMappedTest, ViewsAtGranularityAndDeletionOnClose) {
  testing::ScratchDir scratch;
  const std::string name = (scratch / "cache.bin").string();
  TIEMemoryMapped mapped;
  ASSERT_TRUE(mapped.OpenTemp(name, 200000));
  EXPECT_TRUE(mapped.IsOpen());
  // A view must start on a 64 KiB boundary and end inside the file; 196608 + 5000 runs past the
  // 200000-byte size.
  EXPECT_EQ(mapped.MapView(100, 10), nullptr);  // not at a 64 KiB boundary
  EXPECT_EQ(mapped.MapView(196608, 5000), nullptr);  // beyond the end
  uint8_t* second = mapped.MapView(65536, 1000);
  ASSERT_NE(second, nullptr);
  second[5] = 9;
  uint8_t* first = mapped.MapView(0, 65536 + 1000);
  ASSERT_NE(first, nullptr);
  // Overlapping views share the file's bytes, so a write through one view is seen through the
  // other.
  EXPECT_EQ(first[65536 + 5], 9);
  EXPECT_EQ(mapped.ViewCount(), 2u);
  mapped.UnmapView(first);
  EXPECT_EQ(mapped.ViewCount(), 1u);
  ASSERT_TRUE(mapped.Resize(300000));
  EXPECT_EQ(mapped.Size(), 300000u);
  // Close drops the remaining views and deletes the temporary file.
  mapped.Close();
  EXPECT_EQ(mapped.ViewCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(IEMemoryMappedTest, BytesWrittenSurviveLaterViewsOverFreshChunks) {
  testing::ScratchDir scratch;
  TIEMemoryMapped mapped;
  ASSERT_TRUE(mapped.OpenTemp((scratch / "big.bin").string(), 3u << 20));
  uint8_t* head = mapped.MapView(0, 65536);
  ASSERT_NE(head, nullptr);
  head[100] = 0xA5;
  mapped.UnmapView(head);
  // This view reaches into chunks never mapped before; they start as zeros
  // and the bytes already written stay.
  uint8_t* all = mapped.MapView(0, 3u << 20);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all[100], 0xA5);
  EXPECT_EQ(all[(2u << 20) + 7], 0);
  all[(2u << 20) + 7] = 0x5A;
  // A new view at 2 MiB sees the byte written through the whole-file view.
  EXPECT_EQ(mapped.MapView(2u << 20, 16)[7], 0x5A);
}

}  // namespace
}  // namespace snaphook
