/*
 * Checks TIEBitmap across its three storage locations: memory, a mapped temporary file and a held
 * platform bitmap. Each test allocates a picture of a given width, height and pixel layout, then
 * inspects the row stride, the row order, the backing file and the pixels read back through
 * GetPixelRGB. The constructor argument is the byte size below which a picture moves from the
 * mapped file into memory. TempDirectory and the threshold override are shared by the whole
 * process, so tests that change them reset them afterwards.
 */
#include "imaging/storage/iebitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "imaging/core/checked_size.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/toolkit/exceptions.h"
#include "tests/imaging/storage/storage_test_support.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using testing::PatternByte;
using testing::WritePattern;

// Restores TempDirectory after a test that points it elsewhere.
class TempDirectoryGuard {
public:
  // TempDirectory() returns a reference shared by every bitmap; the destructor clears it rather
  // than restoring an earlier value.
  explicit TempDirectoryGuard(const std::string& directory) { TempDirectory() = directory; }
  ~TempDirectoryGuard() { TempDirectory().clear(); }
};

// Rows are padded to a multiple of four bytes. For example, 33 bilevel pixels need 5 bytes and
// round to 8, 33 RGB24 pixels need 99 and round to 100, and 5 Gray16 pixels need 10 and round to
// 12.
TEST(IEBitmapTest, RowBytesFollowsTheDibRule) {
  struct Case {
    int width;
    TIEPixelLayout layout;
    int row_bytes;
  };
  const Case cases[] = {
      {1, ieplBilevel, 4},  {32, ieplBilevel, 4}, {33, ieplBilevel, 8}, {3, ieplGray8, 4},
      {4, ieplPalette8, 4}, {5, ieplGray16, 12},  {1, ieplRGB24, 4},    {33, ieplRGB24, 100},
  };
  for (const Case& c : cases) {
    TIEBitmap bitmap;
    bitmap.Allocate(c.width, 1, c.layout);
    EXPECT_EQ(bitmap.RowBytes(), c.row_bytes) << c.width << " x layout " << int(c.layout);
    EXPECT_EQ(bitmap.BitsPerPixel(), BitsPerPixelOf(c.layout));
  }
}

TEST(IEBitmapTest, MemoryRowsAreBottomUpAndTBitmapRowsAreItsScanLines) {
  // An unreachable threshold keeps the picture in memory. There row 0 lies two strides above row 2
  // in address order, so the block starts with the bottom row.
  TIEBitmap memory(std::numeric_limits<uint64_t>::max());
  memory.Allocate(5, 3, ieplGray8);
  ASSERT_EQ(memory.Location(), ieblMemory);
  EXPECT_EQ(memory.RowPointer(0) - memory.RowPointer(2), 2 * memory.RowBytes());

  // Threshold 0 would choose the mapped file, but setting the location before Allocate puts the
  // rows in the platform bitmap, so each RowPointer must equal its ScanLine.
  TIEBitmap held(0);
  held.SetLocation(ieblTBitmap);
  held.Allocate(5, 3, ieplRGB24);
  ASSERT_NE(held.VclBitmap(), nullptr);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(held.RowPointer(y), held.VclBitmap()->ScanLine(y));
}

TEST(IEBitmapTest, MappedFileRowsAreTopDownInTheTemporaryFile) {
  testing::ScratchDir scratch;
  TempDirectoryGuard guard((scratch / "images").string());
  TIEBitmap bitmap(0);
  bitmap.Allocate(10, 4, ieplGray8);
  ASSERT_EQ(bitmap.Location(), ieblMappedFile);
  WritePattern(bitmap);
  const std::string file = bitmap.MappedFile().FileName();
  EXPECT_EQ(std::filesystem::path(file).filename().string().rfind("ravadiv", 0), 0u);
  // The name is gone at once, so a killed process leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "images"));

  // The name is already removed, so the contents are read back through the open descriptor under
  // /proc. Ten Gray8 pixels pad to 12 bytes, which gives 4 × 12 bytes.
  const std::string bytes =
      testing::ScratchDir::ReadFile("/proc/self/fd/" + std::to_string(bitmap.MappedFile().Handle()));
  ASSERT_EQ(bytes.size(), 4u * 12u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Row y starts at byte y × 12 of the file, so the file holds its rows top-down, unlike
      // memory.
      EXPECT_EQ(static_cast<uint8_t>(bytes[y * 12 + x]), PatternByte(y, x));
    }
  }
}

TEST(IEBitmapTest, SmallPictureMovesToMemoryForGood) {
  TIEBitmap bitmap(1000);
  EXPECT_EQ(bitmap.Location(), ieblMappedFile);
  bitmap.Allocate(10, 10, ieplGray8);  // 120 bytes, below the threshold
  EXPECT_EQ(bitmap.Location(), ieblMemory);
  bitmap.Allocate(100, 100, ieplGray8);  // above it, but the move is permanent
  EXPECT_EQ(bitmap.Location(), ieblMemory);
  // Once the picture has moved to memory, the temporary file is closed.
  EXPECT_FALSE(bitmap.MappedFile().IsOpen());

  TIEBitmap large(1000);
  large.Allocate(100, 100, ieplGray8);
  EXPECT_EQ(large.Location(), ieblMappedFile);
}

// A set override replaces the default threshold for bitmaps built afterwards, and passing nullopt
// brings back the default rule.
TEST(IEBitmapTest, ThresholdOverrideAndDefaultRule) {
  EXPECT_GT(DefaultMemoryThreshold(), 0u);
  SetMemoryThresholdOverride(12345);
  EXPECT_EQ(TIEBitmap().MemoryThreshold(), 12345u);
  SetMemoryThresholdOverride(std::nullopt);
  EXPECT_NE(TIEBitmap().MemoryThreshold(), 12345u);
}

TEST(IEBitmapTest, TemporaryFolderLevelsAreCreatedAndFailureFallsBackToMemory) {
  testing::ScratchDir scratch;
  {
    TempDirectoryGuard guard((scratch / "a/b/c").string());
    TIEBitmap bitmap(0);
    // 8 × 8 RGB24 pixels come to 192 bytes, which is over threshold 0, so the picture must go to a
    // file and all three missing folder levels are created.
    bitmap.Allocate(8, 8, ieplRGB24);
    EXPECT_EQ(bitmap.Location(), ieblMappedFile);
    EXPECT_EQ(std::filesystem::path(bitmap.MappedFile().FileName()).parent_path(), scratch / "a/b/c");
  }
  // A folder below a plain file can never be created.
  const auto blocker = scratch.WriteFile("plain", "x");
  TempDirectoryGuard guard((blocker / "sub").string());
  TIEBitmap bitmap(0);
  bitmap.Allocate(8, 8, ieplRGB24);
  // The folder cannot be made, so Allocate falls back to memory instead of failing, and the
  // written pattern still reads back.
  EXPECT_EQ(bitmap.Location(), ieblMemory);
  WritePattern(bitmap);
  EXPECT_EQ(testing::FirstRowOffPattern(bitmap, 8, 24), -1);
}

// Fill returns whether the value is the layout's maximum, which reads as white, and Full() then
// reports the same.
TEST(IEBitmapTest, FillWritesEveryPixelAndReportsFull) {
  struct Case {
    TIEPixelLayout layout;
    int32_t value;
    bool full;
    TIEColorTriple pixel;
  };
  // Gray16 reads back through its high byte, so 0x1234 gives 0x12. A system colour such as
  // clBtnFace resolves to its RGB value, and the triple lists blue, green, red, as the clRed row
  // shows.
  const Case cases[] = {
      {ieplGray8, 255, true, {255, 255, 255}},
      {ieplGray8, 254, false, {254, 254, 254}},
      {ieplBilevel, 1, true, {255, 255, 255}},
      {ieplBilevel, 0, false, {0, 0, 0}},
      {ieplGray16, 65535, true, {255, 255, 255}},
      {ieplGray16, 0x1234, false, {0x12, 0x12, 0x12}},
      {ieplRGB24, toolkit::clWhite, true, {255, 255, 255}},
      {ieplRGB24, toolkit::clRed, false, {0, 0, 255}},
      {ieplRGB24, toolkit::clBtnFace, false, {240, 240, 240}},
  };
  for (TIEBitmapLocation location : {ieblMemory, ieblMappedFile}) {
    for (const Case& c : cases) {
      auto bitmap = testing::BitmapIn(location);
      // Width 37 leaves padding after each row and a partial last byte in bilevel. Columns 0, 17
      // and 36 probe the first, a middle and the last pixel.
      bitmap->Allocate(37, 3, c.layout);
      EXPECT_EQ(bitmap->Fill(c.value), c.full);
      EXPECT_EQ(bitmap->Full(), c.full);
      for (int y = 0; y < 3; ++y) {
        for (int x : {0, 17, 36}) EXPECT_EQ(bitmap->GetPixelRGB(x, y), c.pixel) << c.value;
      }
    }
  }
  // With no layout, Fill writes nothing and returns true because of the earlier SetFull.
  TIEBitmap empty;
  empty.SetFull(true);
  EXPECT_TRUE(empty.Fill(0));  // no layout: nothing changes
}

TEST(IEBitmapTest, FreeImageKeepsLayoutAndLocationForTheNextSize) {
  TIEBitmap bitmap(0);
  bitmap.Allocate(4, 4, ieplPalette8);
  bitmap.AlphaChannel();
  // FreeImage drops the pixels, the palette and the alpha channel made just above, but it keeps
  // the layout and the location.
  bitmap.FreeImage();
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.RowBytes(), 0);
  EXPECT_EQ(bitmap.PaletteCount(), 0);
  EXPECT_FALSE(bitmap.HasAlphaChannel());
  EXPECT_EQ(bitmap.PixelLayout(), ieplPalette8);
  EXPECT_EQ(bitmap.Location(), ieblMappedFile);

  // While the height is still 0, SetWidth only records the width. Once SetHeight supplies both
  // sides, the kept Palette8 layout is allocated: 5 pixels pad to 8 bytes and the palette is back
  // to 256 entries.
  bitmap.SetWidth(5);
  EXPECT_EQ(bitmap.Height(), 0);
  bitmap.SetHeight(6);
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 6);
  EXPECT_EQ(bitmap.RowBytes(), 8);
  EXPECT_EQ(bitmap.PaletteCount(), 256);
  WritePattern(bitmap);
  EXPECT_EQ(testing::FirstRowOffPattern(bitmap, 6, 5), -1);
}

TEST(IEBitmapTest, GetPixelRgbPerLayout) {
  TIEBitmap bitmap;
  bitmap.Allocate(9, 1, ieplBilevel);
  bitmap.Fill(0);
  // Bit 8 is the first pixel of the second byte. A set bit reads as white and a clear bit as
  // black.
  IESetBit(bitmap.RowPointer(0), 8, true);
  EXPECT_EQ(bitmap.GetPixelRGB(8, 0), (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(bitmap.GetPixelRGB(7, 0), (TIEColorTriple{0, 0, 0}));

  bitmap.Allocate(2, 1, ieplPalette8);
  // Palette8 pixels are palette indexes, so pixel value 7 reads back the colour stored at entry 7.
  bitmap.Palette()[7] = CreateRGB(10, 20, 30);
  bitmap.RowPointer(0)[1] = 7;
  EXPECT_EQ(bitmap.GetPixelRGB(1, 0), CreateRGB(10, 20, 30));

  bitmap.Allocate(2, 1, ieplRGB24);
  uint8_t* row = bitmap.RowPointer(0);
  row[3] = 1;  // blue
  row[4] = 2;  // green
  row[5] = 3;  // red
  // RGB24 pixels take 3 bytes each in blue, green, red order, so pixel 1 starts at byte 3.
  EXPECT_EQ(bitmap.GetPixelRGB(1, 0), CreateRGB(3, 2, 1));
}

TEST(IEBitmapTest, AlphaChannelIsAnOwnedGray8PictureOfTheSameSize) {
  TIEBitmap bitmap(0);
  bitmap.Allocate(6, 4, ieplRGB24);
  EXPECT_FALSE(bitmap.HasAlphaChannel());
  // The alpha channel is created on the first call and the same one is returned on later calls. It
  // is a Gray8 picture of the owner's size and has no alpha channel of its own.
  TIEBitmap* alpha = bitmap.AlphaChannel();
  ASSERT_NE(alpha, nullptr);
  EXPECT_TRUE(bitmap.HasAlphaChannel());
  EXPECT_EQ(bitmap.AlphaChannel(), alpha);
  EXPECT_TRUE(alpha->IsAlphaChannel());
  EXPECT_EQ(alpha->AlphaChannel(), nullptr);
  EXPECT_EQ(alpha->PixelLayout(), ieplGray8);
  EXPECT_EQ(alpha->Width(), 6);
  EXPECT_EQ(alpha->Height(), 4);
  EXPECT_EQ(alpha->Location(), ieblMappedFile);
  bitmap.RemoveAlphaChannel();
  EXPECT_FALSE(bitmap.HasAlphaChannel());
}

TEST(IEBitmapTest, Gray16BecomesGray8InTheTBitmapLocation) {
  TIEBitmap held(0);
  held.SetLocation(ieblTBitmap);
  // This location does not hold Gray16, so the request becomes Gray8: 5 pixels pad to 8 bytes and
  // the platform bitmap is 8-bit.
  held.Allocate(5, 2, ieplGray16);
  EXPECT_EQ(held.PixelLayout(), ieplGray8);
  EXPECT_EQ(held.BitsPerPixel(), 8);
  EXPECT_EQ(held.RowBytes(), 8);
  EXPECT_EQ(held.VclBitmap()->PixelFormat(), gdi::pf8bit);

  // Copies and moves into that location keep the high byte of every pixel.
  TIEBitmap deep(0);
  deep.Allocate(5, 2, ieplGray16);
  deep.Fill(0xAB12);
  held.Assign(&deep);
  EXPECT_EQ(held.PixelLayout(), ieplGray8);
  EXPECT_EQ(held.RowPointer(1)[4], 0xAB);
  // Changing the location of an already filled Gray16 picture converts it in place in the same
  // way.
  deep.SetLocation(ieblTBitmap);
  EXPECT_EQ(deep.PixelLayout(), ieplGray8);
  EXPECT_EQ(deep.RowPointer(0)[0], 0xAB);
}

TEST(IEBitmapTest, AbsurdSizesRaiseOutOfMemoryAndLeaveTheBitmapEmpty) {
  struct Case {
    int width;
    int height;
    TIEPixelLayout layout;
  };
  const Case cases[] = {
      {std::numeric_limits<int32_t>::max(), 1, ieplRGB24},  // RowBytes beyond 31 bits
      {1 << 20, 1 << 20, ieplRGB24},                         // 3 TiB
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), ieplBilevel},
  };
  for (TIEBitmapLocation location : {ieblMemory, ieblMappedFile, ieblTBitmap}) {
    for (const Case& c : cases) {
      auto bitmap = testing::BitmapIn(location);
      // Each size needs either a row stride beyond 31 bits or far too many bytes. In every
      // location Allocate throws EOutOfMemory, leaves width, height and stride at 0, and the
      // bitmap still takes a normal size afterwards.
      EXPECT_THROW(bitmap->Allocate(c.width, c.height, c.layout), toolkit::EOutOfMemory);
      EXPECT_EQ(bitmap->Width(), 0);
      EXPECT_EQ(bitmap->Height(), 0);
      EXPECT_EQ(bitmap->RowBytes(), 0);
      bitmap->Allocate(3, 3, ieplGray8);  // still usable
      EXPECT_EQ(bitmap->Width(), 3);
    }
  }
}

TEST(IEBitmapTest, NonPositiveSizesHoldNoPixels) {
  TIEBitmap bitmap;
  // Width 0, a negative width and ieplNone each give a zero stride, and a negative width is stored
  // as 0.
  bitmap.Allocate(0, 10, ieplRGB24);
  EXPECT_EQ(bitmap.RowBytes(), 0);
  bitmap.Allocate(-5, 10, ieplRGB24);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.RowBytes(), 0);
  bitmap.Allocate(10, 10, ieplNone);
  EXPECT_EQ(bitmap.RowBytes(), 0);
}

}  // namespace
}  // namespace snaphook
