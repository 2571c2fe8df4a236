// The JPEG codec as the I/O component runs it: by extension, by content and
// for header reads.

#include <gtest/gtest.h>

#include "imaging/io/RavadIvIO.h"
#include "tests/imaging/io/jpeg/jpeg_test_support.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

// One object loads the fixture, saves a copy, then loads that copy again through a stream. The
// check on row 100 compares bytes with what DecodeJpeg produces, so this load path and the direct
// reader must decode the same pixels.
TEST(JpegComponent, LoadsSavesAndReadsHeadersThroughTheComponent) {
  const std::string source = FixturePath("jpeg/colour-256x192.jpg").string();
  const Decoded reference = DecodeJpeg(JpegFixture("colour-256x192.jpg"));

  VUdezaZeDE io;
  io.LoadFromFile(source);
  ASSERT_FALSE(io.Aborted);
  EXPECT_EQ(io.Params().FileType, ioftJPEG);
  ASSERT_EQ(io.IEBitmap()->Width(), 256);
  EXPECT_EQ(RowBytesOf(*io.IEBitmap(), 100), RowBytesOf(*reference.bitmap, 100));

  ScratchDir scratch;
  const std::string copy = (scratch / "COPY.JPG").string();
  // Quality is set after the load, on the same Params() the load filled in, just before SaveToFile
  // writes the copy.
  io.Params().JpegQuality = 95;
  io.SaveToFile(copy);
  ASSERT_FALSE(io.Aborted);

  // A separate object reads only the header fields of the saved copy, so a wrong width, height or
  // type in the written file shows up here and not in any earlier state.
  VUdezaZeDE header;
  header.ReadParamsFromFile(copy);
  EXPECT_EQ(header.Params().FileType, ioftJPEG);
  EXPECT_EQ(header.Params().Width, 256);
  EXPECT_EQ(header.Params().Height, 192);

  toolkit::TFileStream stream(copy, toolkit::TFileMode::fmOpenRead);
  // The stream is probed and then loaded without any seek in between. The load succeeds only if
  // FindStreamFormat leaves the position where loading can start.
  EXPECT_EQ(io.FindStreamFormat(stream), ioftJPEG);
  io.LoadFromStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.IEBitmap()->Height(), 192);
}

// The expected sizes follow the scale steps 1, 1/2, 1/4 and 1/8. For example, 256x192 is 49152
// pixels and halves to 128x96 (12288). A quarter gives 64x48 (3072), the largest that fits 5000.
// An eighth gives 32x24, which is 768 pixels, so a budget of 767 leaves no step that fits.
TEST(JpegComponent, APixelBudgetReducesTheScaleOrRefusesThePicture) {
  const std::string source = FixturePath("jpeg/colour-256x192.jpg").string();
  const struct {
    uint64_t budget;
    int width;  // 0: refused
    int height;
  } cases[] = {
      {0, 256, 192},          // no budget
      {256 * 192, 256, 192},  // exactly within
      {256 * 192 - 1, 128, 96},
      {5000, 64, 48},
      {768, 32, 24},
      {767, 0, 0},  // even 1/8 is too large
  };
  // One object is reused for every budget, so each case also shows that a load is not held back by
  // the previous case's smaller picture.
  VUdezaZeDE io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    io.PixelBudget = c.budget;
    io.LoadFromFile(source);
    EXPECT_EQ(io.Aborted, c.width == 0);
    // A refused load is only checked through Aborted. Its bitmap size is not asserted.
    if (c.width == 0) continue;
    EXPECT_EQ(io.IEBitmap()->Width(), c.width);
    EXPECT_EQ(io.IEBitmap()->Height(), c.height);
  }
}

}  // namespace
}  // namespace snaphook::testing
