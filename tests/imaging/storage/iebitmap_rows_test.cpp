// The same row-level behaviour, run over every storage location.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "imaging/storage/iebitmap.h"
#include "tests/imaging/storage/storage_test_support.h"

namespace snaphook {
namespace {

using testing::BitmapIn;
using testing::FirstRowOffPattern;
using testing::WritePattern;

// One parameter set: where the pixels are kept, their layout and the picture size.
struct LocationCase {
  TIEBitmapLocation location;
  TIEPixelLayout layout;
  int width;
  int height;
};

// Indexes kLayoutNames by the layout's numeric value, so the array has to follow the order of
// TIEPixelLayout's enumerators.
std::string CaseName(const ::testing::TestParamInfo<LocationCase>& info) {
  static const char* kLayoutNames[] = {"None", "Bilevel", "Palette8", "Gray8", "Gray16", "RGB24"};
  return std::string(testing::LocationName(info.param.location)) + "_" +
         kLayoutNames[info.param.layout] + "_" + std::to_string(info.param.width) + "x" +
         std::to_string(info.param.height);
}

class RowStorageTest : public ::testing::TestWithParam<LocationCase> {};

// Counts the bytes of a row that carry pixels, leaving out padding; for example 45 bilevel pixels
// give (45 + 7) / 8 = 6 and 33 RGB24 pixels give 99.
int MeaningfulBytes(const TIEBitmap& bitmap) {
  return (bitmap.Width() * bitmap.BitsPerPixel() + 7) / 8;
}

TEST_P(RowStorageTest, RowsReadBackInAnyOrder) {
  const LocationCase c = GetParam();
  auto bitmap = BitmapIn(c.location);
  bitmap->Allocate(c.width, c.height, c.layout);
  ASSERT_EQ(bitmap->Location(), c.location);
  // Every location must report the same row stride that IERowBytes gives for this width and depth.
  ASSERT_EQ(bitmap->RowBytes(), IERowBytes(c.width, BitsPerPixelOf(c.layout)));
  WritePattern(*bitmap);

  // Top to bottom, bottom to top and shuffled: a mapped file moves its window
  // in every direction and must hand out the same bytes.
  std::vector<int> order(c.height);
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<int>> orders{order, {order.rbegin(), order.rend()}};
  // A fixed seed of 7 keeps the shuffled order the same on every run, so a failure can be
  // repeated.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  orders.push_back(order);
  const int bytes = MeaningfulBytes(*bitmap);
  for (const auto& sequence : orders) {
    for (int y : sequence) {
      const uint8_t* row = bitmap->RowPointer(y);
      for (int i = 0; i < bytes; ++i) {
        ASSERT_EQ(row[i], testing::PatternByte(y, i)) << "row " << y << " byte " << i;
      }
    }
  }
}

TEST_P(RowStorageTest, ResizeKeepsTheSharedAreaAndPalette) {
  const LocationCase c = GetParam();
  auto bitmap = BitmapIn(c.location);
  bitmap->Allocate(c.width, c.height, c.layout);
  WritePattern(*bitmap);
  if (c.layout == ieplPalette8) {
    // Entry i becomes (i, 255 - i, i / 2), so entry 10 is (10, 245, 5), as checked below.
    for (int i = 0; i < 256; ++i) bitmap->Palette()[i] = CreateRGB(i, 255 - i, i / 2);
  }
  // AlphaChannel() hands back an alpha plane that is then filled, so the test can see whether the
  // resize drops it.
  bitmap->AlphaChannel()->Fill(200);
  const int old_bytes = MeaningfulBytes(*bitmap);

  // The width grows by 13 and the height shrinks to half plus one, so the area kept is the old row
  // bytes over the new height, which is what the pattern check covers.
  bitmap->SetWidth(c.width + 13);
  bitmap->SetHeight(c.height / 2 + 1);

  EXPECT_EQ(bitmap->Width(), c.width + 13);
  EXPECT_EQ(bitmap->Height(), c.height / 2 + 1);
  EXPECT_EQ(bitmap->PixelLayout(), c.layout);
  EXPECT_EQ(bitmap->Location(), c.location);
  EXPECT_EQ(FirstRowOffPattern(*bitmap, bitmap->Height(), old_bytes), -1);
  // Resizing discards the alpha channel.
  EXPECT_FALSE(bitmap->HasAlphaChannel());
  if (c.layout == ieplPalette8) {
    ASSERT_EQ(bitmap->PaletteCount(), 256);
    EXPECT_EQ(bitmap->Palette()[10], CreateRGB(10, 245, 5));
  }
}

TEST_P(RowStorageTest, MovingToEveryLocationKeepsPixelsPaletteAndAlpha) {
  const LocationCase c = GetParam();
  auto bitmap = BitmapIn(c.location);
  bitmap->Allocate(c.width, c.height, c.layout);
  WritePattern(*bitmap);
  if (c.layout == ieplPalette8) bitmap->Palette()[3] = CreateRGB(1, 2, 3);
  bitmap->AlphaChannel()->Fill(77);
  const int bytes = MeaningfulBytes(*bitmap);

  // The list ends with the starting location, so the pixels must also survive the move back.
  for (TIEBitmapLocation target : {ieblMemory, ieblTBitmap, ieblMappedFile, c.location}) {
    if (c.layout == ieplGray16 && target == ieblTBitmap) continue;  // becomes 8-bit there
    bitmap->SetLocation(target);
    ASSERT_EQ(bitmap->Location(), target);
    ASSERT_EQ(bitmap->Width(), c.width);
    EXPECT_EQ(FirstRowOffPattern(*bitmap, c.height, bytes), -1) << testing::LocationName(target);
    if (c.layout == ieplPalette8) {
      EXPECT_EQ(bitmap->Palette()[3], CreateRGB(1, 2, 3));
    }
    ASSERT_TRUE(bitmap->HasAlphaChannel());
    // The alpha plane read through GetPixelRGB gives the fill value 77 in its green channel at the
    // last pixel.
    EXPECT_EQ(bitmap->AlphaChannel()->GetPixelRGB(c.width - 1, c.height - 1).g, 77);
  }
}

TEST_P(RowStorageTest, AssignCopiesIntoEveryLocation) {
  const LocationCase c = GetParam();
  auto source = BitmapIn(c.location);
  source->Allocate(c.width, c.height, c.layout);
  // Different pattern seeds for the pixels (5) and the alpha (6) make a mix-up between the two
  // show.
  WritePattern(*source, 5);
  if (c.layout == ieplPalette8) source->Palette()[255] = CreateRGB(9, 8, 7);
  WritePattern(*source->AlphaChannel(), 6);
  // Full is set so the test can check that Assign carries it across.
  source->SetFull(true);
  const int bytes = MeaningfulBytes(*source);

  for (TIEBitmapLocation target : {ieblMemory, ieblMappedFile, ieblTBitmap}) {
    if (c.layout == ieplGray16 && target == ieblTBitmap) continue;  // becomes 8-bit there
    auto copy = BitmapIn(target);
    copy->Assign(source.get());
    ASSERT_EQ(copy->Location(), target);
    ASSERT_EQ(copy->Width(), c.width);
    ASSERT_EQ(copy->Height(), c.height);
    EXPECT_EQ(copy->PixelLayout(), c.layout);
    EXPECT_TRUE(copy->Full());
    EXPECT_EQ(FirstRowOffPattern(*copy, c.height, bytes, 5), -1) << testing::LocationName(target);
    ASSERT_TRUE(copy->HasAlphaChannel());
    // Alpha rows are compared over c.width bytes each.
    EXPECT_EQ(FirstRowOffPattern(*copy->AlphaChannel(), c.height, c.width, 6), -1);
    if (c.layout == ieplPalette8) {
      EXPECT_EQ(copy->Palette()[255], CreateRGB(9, 8, 7));
    }
  }
}

TEST_P(RowStorageTest, TransferToMovesEverythingAndLeavesTheSourceEmpty) {
  const LocationCase c = GetParam();
  auto source = BitmapIn(c.location);
  source->Allocate(c.width, c.height, c.layout);
  WritePattern(*source, 3);
  // Called only to create the alpha channel, so its transfer can be checked.
  source->AlphaChannel();
  // The file name is taken before the transfer so the target can be shown to hold the same file.
  const std::string file = source->MappedFile().FileName();

  TIEBitmap target(0);
  // The target's own 2 x 2 gray picture must be replaced by what is transferred.
  target.Allocate(2, 2, ieplGray8);
  source->TransferTo(target);

  EXPECT_EQ(source->Width(), 0);
  EXPECT_EQ(source->Height(), 0);
  EXPECT_FALSE(source->HasAlphaChannel());
  // The source no longer has its mapped file open once the transfer is done.
  EXPECT_FALSE(source->MappedFile().IsOpen());
  EXPECT_EQ(target.Location(), c.location);
  EXPECT_EQ(target.Width(), c.width);
  EXPECT_TRUE(target.HasAlphaChannel());
  // The target takes over the source's file instead of copying into a new one.
  EXPECT_EQ(target.MappedFile().FileName(), file);
  EXPECT_EQ(FirstRowOffPattern(target, c.height, MeaningfulBytes(target), 3), -1);
}

// The window of a mapped file covers 8 MiB; 2900 x 1100 RGB24 rows span
// about 9.6 MB, so reading crosses windows forward and backward.
INSTANTIATE_TEST_SUITE_P(
    AllLocations, RowStorageTest,
    ::testing::Values(LocationCase{ieblMemory, ieplRGB24, 33, 17},
                      LocationCase{ieblMappedFile, ieplRGB24, 33, 17},
                      LocationCase{ieblTBitmap, ieplRGB24, 33, 17},
                      LocationCase{ieblMemory, ieplBilevel, 45, 9},
                      LocationCase{ieblMappedFile, ieplBilevel, 45, 9},
                      LocationCase{ieblTBitmap, ieplBilevel, 45, 9},
                      LocationCase{ieblMemory, ieplPalette8, 21, 11},
                      LocationCase{ieblMappedFile, ieplPalette8, 21, 11},
                      LocationCase{ieblTBitmap, ieplPalette8, 21, 11},
                      LocationCase{ieblMappedFile, ieplGray16, 7, 5},
                      LocationCase{ieblMemory, ieplGray16, 7, 5},
                      LocationCase{ieblMappedFile, ieplRGB24, 2900, 1100}),
    CaseName);

}  // namespace
}  // namespace snaphook
