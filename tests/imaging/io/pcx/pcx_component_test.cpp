// PCX through the I/O component: stream saves wrapped in the "PCX2" header
// whose length bounds each image, so that two images follow each other in
// one stream; and the formats' readers and writers all reachable by file
// name.

#include <gtest/gtest.h>

#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/component_streams.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

TEST(PcxThroughTheComponent, TwoImagesWithStreamHeadersLoadOneAfterTheOther) {
  VUdezaZeDE io;
  const StreamedPictures trip =
      SaveAndLoadInTurn(io, &VUdezaZeDE::SavePcxStream, &VUdezaZeDE::LoadPcxStream, {{16, 8}, {9, 24}});
  ASSERT_EQ(trip.pictures.size(), 2u);
  EXPECT_EQ(trip.found, ioftPCX);
  for (const StreamedPicture& picture : trip.pictures) {
    EXPECT_FALSE(picture.aborted);
    EXPECT_EQ(CompareRasters(picture.saved, picture.loaded), "");
    EXPECT_EQ(picture.loaded_end, picture.saved_end);
  }
}

TEST(PcxThroughTheComponent, EveryNewFormatLoadsAndSavesByFileName) {
  ScratchDir dir;
  for (const char* name : {"a.pcx", "a.tga", "a.ppm", "a.pgm", "a.pbm"}) {
    SCOPED_TRACE(name);
    VUdezaZeDE writer;
    PaintGradient(*writer.IEBitmap(), 11, 7);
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
