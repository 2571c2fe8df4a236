// PCX through the I/O component: stream saves wrapped in the "PCX2" header
// whose length bounds each image, so that two images follow each other in
// one stream; and the formats' readers and writers all reachable by file
// name.

#include <gtest/gtest.h>

#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

void Paint(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < 3 * width; ++x) row[x] = static_cast<uint8_t>(16 * y + 4 * x);
  }
}

TEST(PcxThroughTheComponent, TwoImagesWithStreamHeadersLoadOneAfterTheOther) {
  VUdezaZeDE io;
  io.StreamHeaders = true;
  toolkit::TMemoryStream stream;
  Paint(*io.IEBitmap(), 16, 8);
  const Raster first = RasterOf(*io.IEBitmap());
  io.SavePcxStream(stream);
  ASSERT_FALSE(io.Aborted);
  const int64_t first_end = stream.Position();
  Paint(*io.IEBitmap(), 9, 24);
  const Raster second = RasterOf(*io.IEBitmap());
  io.SavePcxStream(stream);
  ASSERT_FALSE(io.Aborted);
  const int64_t second_end = stream.Position();

  stream.SetPosition(0);
  EXPECT_EQ(io.FindStreamFormat(stream), ioftPCX);
  io.LoadFromStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(CompareRasters(first, RasterOf(*io.IEBitmap())), "");
  EXPECT_EQ(stream.Position(), first_end);
  io.LoadPcxStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(CompareRasters(second, RasterOf(*io.IEBitmap())), "");
  EXPECT_EQ(stream.Position(), second_end);
}

TEST(PcxThroughTheComponent, EveryNewFormatLoadsAndSavesByFileName) {
  ScratchDir dir;
  for (const char* name : {"a.pcx", "a.tga", "a.ppm", "a.pgm", "a.pbm"}) {
    SCOPED_TRACE(name);
    VUdezaZeDE writer;
    Paint(*writer.IEBitmap(), 11, 7);
    const Raster source = RasterOf(*writer.IEBitmap());
    const std::string file = (dir / name).string();
    writer.SaveToFile(file);
    ASSERT_FALSE(writer.Aborted);
    VUdezaZeDE reader;
    reader.LoadFromFile(file);
    ASSERT_FALSE(reader.Aborted);
    EXPECT_EQ(reader.IEBitmap()->Width(), 11);
    // The greymap and bitmap are not the source's colours; the others are.
    if (std::string(name) == "a.pcx" || std::string(name) == "a.tga" || std::string(name) == "a.ppm") {
      EXPECT_EQ(CompareRasters(source, RasterOf(*reader.IEBitmap())), "");
    }
  }
}

}  // namespace
}  // namespace snaphook::testing
