// The I/O component with the real JPEG codec: stream headers around several
// images, extension routing, header-only reads and the IPTC marker.

#include <gtest/gtest.h>

#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using testing::ScratchDir;

void Paint(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < 3 * width; ++x) row[x] = static_cast<uint8_t>(16 * y + 4 * x);
  }
}

TEST(JpegThroughTheComponent, TwoImagesWithStreamHeadersLoadOneAfterTheOther) {
  VUdezaZeDE io;
  io.StreamHeaders = true;
  toolkit::TMemoryStream stream;
  Paint(*io.IEBitmap(), 16, 8);
  io.SaveJpegStream(stream);
  ASSERT_FALSE(io.Aborted);
  const int64_t first_end = stream.Position();
  Paint(*io.IEBitmap(), 8, 24);
  io.SaveJpegStream(stream);
  ASSERT_FALSE(io.Aborted);
  const int64_t second_end = stream.Position();

  stream.SetPosition(0);
  EXPECT_EQ(io.FindStreamFormat(stream), ioftJPEG);
  io.LoadFromStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.IEBitmap()->Width(), 16);
  EXPECT_EQ(io.IEBitmap()->Height(), 8);
  EXPECT_EQ(stream.Position(), first_end);
  io.LoadJpegStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.IEBitmap()->Width(), 8);
  EXPECT_EQ(io.IEBitmap()->Height(), 24);
  EXPECT_EQ(stream.Position(), second_end);
  EXPECT_EQ(io.Params().FileType, ioftJPEG);
  EXPECT_EQ(io.Params().FileName, "");
}

TEST(JpegThroughTheComponent, UpperCaseNamesAndHeaderOnlyReads) {
  ScratchDir dir;
  const std::string file = (dir / "PHOTO.JPG").string();
  VUdezaZeDE writer;
  Paint(*writer.IEBitmap(), 20, 10);
  writer.SaveToFile(file);
  ASSERT_FALSE(writer.Aborted);

  VUdezaZeDE reader;
  reader.ReadParamsFromFile(file);
  EXPECT_EQ(reader.Params().FileType, ioftJPEG);
  EXPECT_EQ(reader.Params().Width, 20);
  EXPECT_EQ(reader.Params().Height, 10);
  EXPECT_EQ(reader.IEBitmap()->Width(), 0);

  reader.LoadFromFile(file);
  EXPECT_FALSE(reader.Aborted);
  EXPECT_EQ(reader.IEBitmap()->Width(), 20);
  EXPECT_EQ(reader.Params().FileName, file);
}

TEST(JpegThroughTheComponent, JunkBeforeTheStartOfImageIsSkipped) {
  VUdezaZeDE io;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(std::string(60, 'j').data(), 60);
  Paint(*io.IEBitmap(), 4, 4);
  io.SaveJpegStream(stream);
  stream.SetPosition(0);
  EXPECT_EQ(io.FindStreamFormat(stream), ioftJPEG);
  io.IEBitmap()->FreeImage();
  io.LoadFromStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.IEBitmap()->Width(), 4);
}

TEST(JpegThroughTheComponent, IptcRecordsSurviveASaveAndALoad) {
  ScratchDir dir;
  const std::string file = (dir / "iptc.jpg").string();
  VUdezaZeDE writer;
  Paint(*writer.IEBitmap(), 8, 8);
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
  EXPECT_FALSE(reader.Params().ExifHasData);
}

}  // namespace
}  // namespace snaphook
