// The I/O component with the real JPEG codec: stream headers around several
// images, extension routing, header-only reads and the IPTC marker.

#include <gtest/gtest.h>

#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/component_streams.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using testing::PaintGradient;
using testing::SaveAndLoadInTurn;
using testing::ScratchDir;
using testing::StreamedPicture;
using testing::StreamedPictures;

TEST(JpegThroughTheComponent, TwoImagesWithStreamHeadersLoadOneAfterTheOther) {
  VUdezaZeDE io;
  // Saves two pictures, 16x8 then 8x24, into one stream and loads them back in turn; found is what
  // sniffing reported for the stream.
  const StreamedPictures trip =
      SaveAndLoadInTurn(io, &VUdezaZeDE::SaveJpegStream, &VUdezaZeDE::LoadJpegStream, {{16, 8}, {8, 24}});
  ASSERT_EQ(trip.pictures.size(), 2u);
  EXPECT_EQ(trip.found, ioftJPEG);
  for (const StreamedPicture& picture : trip.pictures) {
    EXPECT_FALSE(picture.aborted);
    // Lossy: the loaded picture has the saved one's size.
    EXPECT_EQ(picture.loaded.width, picture.saved.width);
    EXPECT_EQ(picture.loaded.height, picture.saved.height);
    // Each load must stop exactly where its save ended, so that the next picture is read from the
    // right position.
    EXPECT_EQ(picture.loaded_end, picture.saved_end);
  }
  EXPECT_EQ(io.Params().FileType, ioftJPEG);
  // Stream loads leave FileName empty.
  EXPECT_EQ(io.Params().FileName, "");
}

TEST(JpegThroughTheComponent, UpperCaseNamesAndHeaderOnlyReads) {
  ScratchDir dir;
  const std::string file = (dir / "PHOTO.JPG").string();
  VUdezaZeDE writer;
  PaintGradient(*writer.IEBitmap(), 20, 10);
  // The upper-case extension still routes to the JPEG writer.
  writer.SaveToFile(file);
  ASSERT_FALSE(writer.Aborted);

  VUdezaZeDE reader;
  reader.ReadParamsFromFile(file);
  EXPECT_EQ(reader.Params().FileType, ioftJPEG);
  EXPECT_EQ(reader.Params().Width, 20);
  EXPECT_EQ(reader.Params().Height, 10);
  // A header-only read fills width and height but leaves the bitmap empty.
  EXPECT_EQ(reader.IEBitmap()->Width(), 0);

  reader.LoadFromFile(file);
  EXPECT_FALSE(reader.Aborted);
  EXPECT_EQ(reader.IEBitmap()->Width(), 20);
  EXPECT_EQ(reader.Params().FileName, file);
}

TEST(JpegThroughTheComponent, JunkBeforeTheStartOfImageIsSkipped) {
  VUdezaZeDE io;
  toolkit::TMemoryStream stream;
  // 60 bytes of junk, fewer than the 100 at which the sniffing table no longer finds a start of
  // image.
  stream.WriteBuffer(std::string(60, 'j').data(), 60);
  PaintGradient(*io.IEBitmap(), 4, 4);
  io.SaveJpegStream(stream);
  stream.SetPosition(0);
  EXPECT_EQ(io.FindStreamFormat(stream), ioftJPEG);
  // Freed first, so the width of 4 afterwards can only come from this load.
  io.IEBitmap()->FreeImage();
  io.LoadFromStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.IEBitmap()->Width(), 4);
}

TEST(JpegThroughTheComponent, IptcRecordsSurviveASaveAndALoad) {
  ScratchDir dir;
  const std::string file = (dir / "iptc.jpg").string();
  VUdezaZeDE writer;
  PaintGradient(*writer.IEBitmap(), 8, 8);
  // Record 2, dataset 120, seven data bytes; the reader must return all three unchanged.
  writer.Params().IptcInfo.AddItem(2, 120, 7, "caption");
  writer.SaveToFile(file);
  ASSERT_FALSE(writer.Aborted);

  VUdezaZeDE reader;
  reader.LoadFromFile(file);
  ASSERT_FALSE(reader.Aborted);
  const TIEIPTCInfoList& iptc = reader.Params().IptcInfo;
  ASSERT_EQ(iptc.Count(), 1);
  EXPECT_EQ(iptc.RecordNumber(0), 2);
  EXPECT_EQ(iptc.DatasetNumber(0), 120);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(iptc.ItemData(0)), 7), "caption");
  // Saving IPTC data writes no EXIF data.
  EXPECT_FALSE(reader.Params().ExifHasData);
}

}  // namespace
}  // namespace snaphook
