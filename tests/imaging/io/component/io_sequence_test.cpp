// The load and save sequences: stream headers, progress and cancellation,
// transparency hand-over, attachments, follow-ups, aspect correction and
// asynchronous mode.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/stream_header.h"
#include "io_test_support.h"
#include "platform/toolkit/image.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using testing::Log;
using testing::ScratchDir;
using testing::StandInCodecs;
using testing::TestView;

// Copies every byte the stream holds, whatever its position, into a std::string, so embedded zero
// bytes also take part in the comparison.
std::string Bytes(toolkit::TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// --- Stream headers -------------------------------------------------------------

TEST(StreamHeaders, TwoJpegImagesFollowEachOtherInOneStream) {
  StandInCodecs codecs({ioftJPEG});
  VUdezaZeDE io;
  io.StreamHeaders = true;
  io.IEBitmap()->Allocate(2, 2, ieplRGB24);
  toolkit::TMemoryStream stream;
  io.SaveJpegStream(stream);
  io.SaveJpegStream(stream);
  // This is each image's header: the tag "JFIF", four zero bytes, then the image length 8 as a
  // little-endian 32-bit value. That makes 12 + 8 = 20 bytes per image and 40 bytes for both.
  const std::string header = std::string("JFIF\0\0\0\0\x08\0\0\0", 12);
  EXPECT_EQ(Bytes(stream), header + "PICTURE!" + header + "PICTURE!");

  // The stand-in reader reads to the end; the header puts the stream back
  // right behind each image.
  stream.SetPosition(0);
  // The reader drains the stream to byte 40, so the position of 20 afterwards comes from the
  // header's length: 12 header bytes plus 8 data bytes.
  io.LoadJpegStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(stream.Position(), 20);
  io.LoadJpegStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(stream.Position(), 40);
  EXPECT_EQ(Log().reads.size(), 2u);
}

// StreamHeaders is off by default, so a stream that starts straight with the JPEG marker goes to
// the reader as it is, and nothing moves the position back afterwards.
TEST(StreamHeaders, JpegStreamsLoadWithOrWithoutTheHeader) {
  StandInCodecs codecs({ioftJPEG});
  VUdezaZeDE io;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("\xFF\xD8\xFF\xE0 plain jpeg", 16);
  stream.SetPosition(0);
  io.LoadJpegStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(stream.Position(), 16);  // where the reader stopped
}

// Here the first 12 bytes, "PICTURE!" plus "more", are read as a header and rejected. The load
// returns 0, sets Aborted and never calls the reader.
TEST(StreamHeaders, TiffStreamWithoutHeaderFailsWhenHeadersAreExpected) {
  StandInCodecs codecs({ioftTIFF});
  VUdezaZeDE io;
  io.IEBitmap()->Allocate(2, 2, ieplRGB24);
  toolkit::TMemoryStream stream;
  io.SaveTiffStream(stream);  // StreamHeaders off: no header
  EXPECT_EQ(Bytes(stream), "PICTURE!");
  // Makes 8 + 9 = 17 bytes, enough for a full header to be read before it is refused.
  stream.WriteBuffer("more data", 9);
  stream.SetPosition(0);
  io.StreamHeaders = true;
  EXPECT_EQ(io.LoadTiffStream(stream), 0);
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(stream.Position(), kStreamHeaderSize);
  EXPECT_TRUE(Log().reads.empty());
}

// The first header is 12 bytes tagged "PCX2", giving a DataLength of 5 and leaving the position at
// 17. The 4-byte legacy header follows, and 28 - 21 = 7 bytes remain for the second image.
TEST(StreamHeaders, PcxReaderIsToldTheImageLength) {
  StandInCodecs codecs({ioftPCX});
  VUdezaZeDE io;
  io.StreamHeaders = true;
  toolkit::TMemoryStream stream;
  // "PCX2" with a length of 5, then the legacy "PCX" + one byte running to the end.
  stream.WriteBuffer("PCX2\0\0\0\0\x05\0\0\0" "abcde" "PCX\x01" "0123456", 28);
  stream.SetPosition(0);
  io.LoadPcxStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(stream.Position(), 17);
  io.LoadPcxStream(stream);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(Log().data_lengths, (std::vector<int64_t>{5, 7}));

  stream.SetPosition(0);
  // Replaces the first tag with one the loader does not recognise, which must make the load abort.
  stream.WriteBuffer("XYZ2", 4);
  stream.SetPosition(0);
  io.LoadPcxStream(stream);
  EXPECT_TRUE(io.Aborted);
}

// The writer still writes its 8 bytes before aborting, and the 12 bytes before them stay zero. The
// header space is reserved up front and filled in only after a successful write.
TEST(StreamHeaders, FailedPcxWriteGetsNoHeader) {
  StandInCodecs codecs({ioftPCX});
  VUdezaZeDE io;
  io.StreamHeaders = true;
  io.IEBitmap()->Allocate(2, 2, ieplRGB24);
  Log().fail = true;
  toolkit::TMemoryStream stream;
  io.SavePcxStream(stream);
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(Bytes(stream), std::string(12, '\0') + "PICTURE!");
}

// --- Progress and cancellation -----------------------------------------------------

TEST(Progress, ReportsTruncatedPercentagesAndStopsWhenCancelled) {
  // Three rows at 100 / 3 each give 33.33, 66.67 and 100. The expected 33, 66 and 100 show that
  // the percentages are truncated, not rounded.
  StandInCodecs codecs({ioftBMP});
  Log().height = 3;
  VUdezaZeDE io;
  std::vector<int> seen;
  io.OnProgress = [&](toolkit::TObject* sender, int percent) {
    EXPECT_EQ(sender, &io);
    seen.push_back(percent);
  };
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("BM", 2);
  stream.SetPosition(0);
  io.LoadBmpStream(stream);
  EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));
  EXPECT_FALSE(io.Aborted);

  seen.clear();
  io.OnProgress = [&](toolkit::TObject*, int percent) {
    seen.push_back(percent);
    // The reader checks Progress.Aborted() after each row and sees this flag there, so it stops
    // after the first row.
    if (percent >= 33) io.Aborted = true;
  };
  stream.SetPosition(0);
  io.LoadBmpStream(stream);
  EXPECT_EQ(seen, (std::vector<int>{33}));
  EXPECT_TRUE(io.Aborted);
}

// --- Saving ---------------------------------------------------------------------

TEST(Save, PaletteImagesAreConvertedToTrueColourForGood) {
  // A 2 x 1 palette image whose first pixel uses entry 1 and whose second uses entry 0. The
  // caller's own bitmap is converted along with the written copy.
  StandInCodecs codecs({ioftBMP});
  TIEBitmap picture;
  picture.Allocate(2, 1, ieplPalette8);
  picture.Palette()[0] = CreateRGB(10, 20, 30);
  picture.Palette()[1] = CreateRGB(200, 100, 50);
  picture.RowPointer(0)[0] = 1;
  picture.RowPointer(0)[1] = 0;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&picture);
  toolkit::TMemoryStream stream;
  io.SaveBmpStream(stream);
  ASSERT_EQ(Log().written_layouts.size(), 1u);
  EXPECT_EQ(Log().written_layouts[0], ieplRGB24);
  EXPECT_EQ(picture.PixelLayout(), ieplRGB24);
  EXPECT_EQ(picture.GetPixelRGB(0, 0), CreateRGB(200, 100, 50));
  EXPECT_EQ(picture.GetPixelRGB(1, 0), CreateRGB(10, 20, 30));
}

// With no alpha channel the writer gets no mask. Once one exists, PNG gets a mask but BMP still
// does not.
TEST(Save, CallerBitmapAlphaChannelReachesMaskWriters) {
  StandInCodecs codecs({ioftPNG, ioftBMP});
  TIEBitmap picture;
  picture.Allocate(2, 2, ieplRGB24);
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&picture);
  toolkit::TMemoryStream stream;
  io.SavePngStream(stream);
  EXPECT_FALSE(Log().writer_saw_mask);
  picture.AlphaChannel()->Fill(128);
  io.SavePngStream(stream);
  EXPECT_TRUE(Log().writer_saw_mask);
  io.SaveBmpStream(stream);
  EXPECT_FALSE(Log().writer_saw_mask);
}

// Marker 237 is APP13. The existing "old" marker is replaced rather than kept, so exactly one
// marker remains and it parses back into the single IPTC item.
TEST(Save, IptcChangesAreStoredAsAnApp13MarkerBeforeAJpegWrite) {
  StandInCodecs codecs({ioftJPEG});
  VUdezaZeDE io;
  io.IEBitmap()->Allocate(2, 2, ieplRGB24);
  io.Params().JpegMarkers.AddMarker(237, "old", 3);
  io.Params().IptcInfo.AddItem(2, 120, 5, "hello");
  toolkit::TMemoryStream stream;
  io.SaveJpegStream(stream);
  TIEMarkerList& markers = io.Params().JpegMarkers;
  ASSERT_EQ(markers.Count(), 1);
  TIEIPTCInfoList reread;
  reread.LoadFromBuffer(markers.MarkerData(0), static_cast<size_t>(markers.MarkerLength(0)));
  ASSERT_EQ(reread.Count(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reread.ItemData(0)), 5), "hello");
}

// --- Transparency and attachments -----------------------------------------------

TEST(Transparency, CallerBitmapReceivesTheReaderMaskAsAlphaChannel) {
  // The reader's mask is 255 everywhere and 0 at (0, 0); the same values must appear in the
  // caller's alpha channel.
  StandInCodecs codecs({ioftPNG});
  Log().make_mask = true;
  TIEBitmap picture;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&picture);
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("png", 3);
  stream.SetPosition(0);
  io.LoadPngStream(stream);
  ASSERT_TRUE(picture.HasAlphaChannel());
  EXPECT_EQ(picture.AlphaChannel()->RowPointer(0)[0], 0);
  EXPECT_EQ(picture.AlphaChannel()->RowPointer(0)[1], 255);
  EXPECT_EQ(io.CurrentMask(), nullptr);  // the reader's mask was freed
}

// Three loads into one view. PNG hands over the mask and both resolutions, with one Update. GIF
// keeps 150 dpi although the reader reports 300. JPEG takes the 300. Each load fires OnImageChange
// once.
TEST(Transparency, ViewTakesTheMaskAndTheResolution) {
  StandInCodecs codecs({ioftPNG, ioftGIF, ioftPNM, ioftJPEG});
  TestView view;
  VUdezaZeDE io;
  io.SetAttachedRavadIv(&view);
  int image_changes = 0;
  view.OnImageChange = [&](toolkit::TObject*) { ++image_changes; };
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("data", 4);

  Log().make_mask = true;
  Log().dpi_x = 150;
  Log().dpi_y = 200;
  stream.SetPosition(0);
  io.LoadPngStream(stream);
  EXPECT_TRUE(view.HasAlphaMask());
  EXPECT_EQ(view.DpiX(), 150);
  EXPECT_EQ(view.DpiY(), 200);
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(image_changes, 1);
  // Log().width is 4, so the picture went into the view's display bitmap.
  EXPECT_EQ(view.DisplayBitmap()->Width(), Log().width);  // decoded into the view's picture

  // GIF streams leave the view's resolution; a load without a mask removes the view's.
  Log().make_mask = false;
  Log().dpi_x = 300;
  stream.SetPosition(0);
  io.LoadGifStream(stream);
  EXPECT_FALSE(view.HasAlphaMask());
  EXPECT_EQ(view.DpiX(), 150);
  stream.SetPosition(0);
  io.LoadJpegStream(stream);
  EXPECT_EQ(view.DpiX(), 300);
  EXPECT_EQ(image_changes, 3);
}

// Leaving each scope destroys the view or the image, which clears the component's pointers to it.
TEST(Attachments, ViewOrImageGoingAwayDetachesTheComponent) {
  VUdezaZeDE io;
  {
    TestView view;
    io.SetAttachedRavadIv(&view);
    EXPECT_EQ(io.AttachedRavadIv(), &view);
    EXPECT_EQ(io.AttachedBitmap(), view.DisplayBitmap());
  }
  EXPECT_EQ(io.AttachedRavadIv(), nullptr);
  EXPECT_EQ(io.AttachedBitmap(), nullptr);
  {
    toolkit::TImage image;
    io.SetAttachedTImage(&image);
    EXPECT_EQ(io.AttachedBitmap(), &image.Bitmap());
  }
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  io.IEBitmap()->Allocate(1, 1, ieplRGB24);  // still usable
}

// The attached TImage's bitmap takes the 4 x 2 picture, and OnChange fires exactly once for the
// load.
TEST(Attachments, TImagePictureIsFilledAndItsChangeFires) {
  StandInCodecs codecs({ioftBMP});
  toolkit::TImage image;
  int changes = 0;
  image.OnChange = [&](toolkit::TObject*) { ++changes; };
  VUdezaZeDE io;
  io.SetAttachedTImage(&image);
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("BM", 2);
  stream.SetPosition(0);
  io.LoadBmpStream(stream);
  EXPECT_EQ(image.Bitmap().Width(), Log().width);
  EXPECT_EQ(image.Bitmap().Height(), Log().height);
  EXPECT_EQ(changes, 1);
}

TEST(Attachments, CallerTBitmapIsWrappedAndTakesTheLoadedPicture) {
  StandInCodecs codecs({ioftBMP});
  gdi::TBitmap target;
  target.SetPixelFormat(gdi::pf24bit);
  target.SetSize(9, 9);
  VUdezaZeDE io;
  io.SetAttachedBitmap(&target);
  // Width stays 0 until SetDefaults runs again, which shows that attaching does not refresh the
  // defaults.
  EXPECT_EQ(io.Params().Width, 0);  // the defaults were set before the attachment
  io.Params().SetDefaults();
  EXPECT_EQ(io.Params().Width, 9);
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("BM", 2);
  stream.SetPosition(0);
  io.LoadBmpStream(stream);
  EXPECT_EQ(target.Width(), Log().width);
  EXPECT_EQ(target.Height(), Log().height);
  // A size change made on the TBitmap is seen by the next operation.
  target.SetSize(3, 3);
  io.SaveBmpStream(stream);
  EXPECT_EQ(io.IEBitmap()->Width(), 3);
  // Detaching while no view or image is attached drops the wrap.
  io.SetAttachedBitmap(nullptr);
  EXPECT_EQ(io.AttachedBitmap(), nullptr);
}

// GIF takes GifBackgroundColor, or GifTransparentColor once GifTransparent is set. PNG takes
// PngBackgroundColor. Each load overwrites the value before it.
TEST(Background, GifAndPngLoadsTakeTheirBackgroundColour) {
  StandInCodecs codecs({ioftGIF, ioftPNG});
  VUdezaZeDE io;
  io.Params().GifBackgroundColor = CreateRGB(1, 2, 3);
  io.Params().GifTransparentColor = CreateRGB(4, 5, 6);
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("x", 1);
  stream.SetPosition(0);
  io.LoadGifStream(stream);
  EXPECT_EQ(io.Background(), toolkit::RGB(1, 2, 3));
  io.Params().GifTransparent = true;
  stream.SetPosition(0);
  io.LoadGifStream(stream);
  EXPECT_EQ(io.Background(), toolkit::RGB(4, 5, 6));
  io.Params().PngBackgroundColor = CreateRGB(7, 8, 9);
  stream.SetPosition(0);
  io.LoadPngStream(stream);
  EXPECT_EQ(io.Background(), toolkit::RGB(7, 8, 9));

  TestView view;
  io.SetAttachedRavadIv(&view);
  io.SetBackground(toolkit::clRed);  // no effect while a view is attached
  EXPECT_EQ(io.Background(), view.Background());
}

TEST(JpegFollowUp, App13MarkerIsParsedIntoIptcInfo) {
  // Static because Reader is a plain function pointer, and only a lambda without captures converts
  // to one.
  static TIEIPTCInfoList source;
  source.Clear();
  source.AddItem(2, 5, 4, "name");
  TIOCodecDescriptor codec = CodecFor(ioftJPEG);
  codec.Reader = [](TIOCodecReadCall& call) {
    const std::vector<uint8_t> buffer = source.SaveToBuffer();
    call.Params->JpegMarkers.AddMarker(237, buffer.data(), static_cast<int32_t>(buffer.size()));
    call.Bitmap.Allocate(1, 1, ieplRGB24);
  };
  const TIOCodecDescriptor previous = ReplaceCodec(codec);
  VUdezaZeDE io;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("\xFF\xD8\xFF", 3);
  stream.SetPosition(0);
  io.LoadJpegStream(stream);
  // Restored before the ASSERTs, since a failing ASSERT returns early and would leave this reader
  // installed.
  ReplaceCodec(previous);
  ASSERT_EQ(io.Params().IptcInfo.Count(), 1);
  // 5 is the dataset number passed to AddItem, which proves the list came from the marker.
  EXPECT_EQ(io.Params().IptcInfo.DatasetNumber(0), 5);
  EXPECT_FALSE(io.Params().ExifHasData);
}

// --- Aspect correction ---------------------------------------------------------

struct AspectCase {
  int width, height, dpi_x, dpi_y;
  int new_width, new_height, new_dpi_x, new_dpi_y;
};

// 100 x 50 at 300 x 150 dpi gets its height doubled and 300 dpi both ways. 50 x 100 gets its width
// halved to 25 and 150 dpi both ways. Equal resolutions change nothing. Filtering must not change
// the sizes.
TEST(AspectCorrection, StretchesTheShorterSideUntilBothResolutionsAgree) {
  const AspectCase cases[] = {
      {100, 50, 300, 150, 100, 100, 300, 300},
      {50, 100, 300, 150, 25, 100, 150, 150},
      {40, 40, 72, 72, 40, 40, 72, 72},
  };
  for (const bool filtered : {false, true}) {
    for (const AspectCase& c : cases) {
      // Created once per case so that Log() is reset before the sizes are set.
      StandInCodecs codecs({ioftBMP});
      Log().width = c.width;
      Log().height = c.height;
      Log().dpi_x = c.dpi_x;
      Log().dpi_y = c.dpi_y;
      VUdezaZeDE io;
      io.AutoAdjustDPI = true;
      io.FilteredAdjustDPI = filtered;
      toolkit::TMemoryStream stream;
      stream.WriteBuffer("BM", 2);
      stream.SetPosition(0);
      io.LoadBmpStream(stream);
      const TIOParamsVals& p = io.Params();
      EXPECT_EQ(io.IEBitmap()->Width(), c.new_width) << c.width << "x" << c.height << " filtered " << filtered;
      EXPECT_EQ(io.IEBitmap()->Height(), c.new_height);
      EXPECT_EQ(p.Width, c.new_width);
      EXPECT_EQ(p.Height, c.new_height);
      EXPECT_EQ(p.DpiX, c.new_dpi_x);
      EXPECT_EQ(p.DpiY, c.new_dpi_y);
      EXPECT_EQ(io.IEBitmap()->PixelLayout(), ieplRGB24);
    }
  }
}

// 4 x 2 at 200 x 100 dpi doubles the height to 4, and the alpha channel must be stretched the same
// way.
TEST(AspectCorrection, CallerAlphaChannelIsStretchedWithThePicture) {
  StandInCodecs codecs({ioftPNG});
  Log().width = 4;
  Log().height = 2;
  Log().dpi_x = 200;
  Log().dpi_y = 100;
  Log().make_mask = true;
  TIEBitmap picture;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&picture);
  io.AutoAdjustDPI = true;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("p", 1);
  stream.SetPosition(0);
  io.LoadPngStream(stream);
  ASSERT_EQ(picture.Height(), 4);
  ASSERT_TRUE(picture.HasAlphaChannel());
  EXPECT_EQ(picture.AlphaChannel()->Height(), 4);
  // The transparent corner pixel covers the top two rows of the first column.
  EXPECT_EQ(picture.AlphaChannel()->RowPointer(0)[0], 0);
  EXPECT_EQ(picture.AlphaChannel()->RowPointer(1)[0], 0);
  EXPECT_EQ(picture.AlphaChannel()->RowPointer(2)[0], 255);
}

// --- Asynchronous mode -------------------------------------------------------------

TEST(AsyncMode, CallerBitmapLoadsOnAWorkerAndDestructionWaits) {
  StandInCodecs codecs({ioftGIF});
  // The sleep holds the worker, so LoadGifFile returns -1 before OnFinishWork runs.
  Log().sleep_ms = 150;
  ScratchDir dir;
  const std::string file = dir.WriteFile("a.gif", "GIF89a and more").string();
  TIEBitmap picture;
  std::atomic<bool> finished{false};
  std::thread::id finish_thread;
  const std::thread::id caller = std::this_thread::get_id();
  {
    VUdezaZeDE io;
    io.SetAttachedIEBitmap(&picture);
    io.AsyncMode = true;
    io.OnFinishWork = [&](toolkit::TObject*) {
      finish_thread = std::this_thread::get_id();
      finished = true;
    };
    EXPECT_EQ(io.LoadGifFile(file), -1);
    EXPECT_FALSE(finished);
  }  // waits for the worker
  // The callback ran on another thread, and the caller's bitmap now holds the 4 x 2 picture.
  EXPECT_TRUE(finished);
  EXPECT_NE(finish_thread, caller);
  EXPECT_EQ(picture.Width(), Log().width);
}

// The worker's open error must end up as Aborted. Aborted may be set after OnFinishWork, hence the
// polling.
TEST(AsyncMode, WorkerExceptionsSetAborted) {
  StandInCodecs codecs({ioftGIF});
  ScratchDir dir;
  TIEBitmap picture;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&picture);
  io.AsyncMode = true;
  std::atomic<bool> finished{false};
  io.OnFinishWork = [&](toolkit::TObject*) { finished = true; };
  EXPECT_EQ(io.LoadGifFile((dir / "missing.gif").string()), -1);
  while (!finished) std::this_thread::yield();
  // The open error was raised on the worker (after OnFinishWork) and caught there.
  for (int i = 0; i < 1000 && !io.Aborted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(io.Aborted);
}

// With no bitmap attached, AsyncMode has no effect: the load returns 0 and runs on the calling
// thread.
TEST(AsyncMode, OwnBitmapStaysSynchronous) {
  StandInCodecs codecs({ioftGIF});
  VUdezaZeDE io;
  io.AsyncMode = true;
  toolkit::TMemoryStream stream;
  stream.WriteBuffer("GIF", 3);
  stream.SetPosition(0);
  EXPECT_EQ(io.LoadGifStream(stream), 0);
  ASSERT_EQ(Log().reader_threads.size(), 1u);
  EXPECT_EQ(Log().reader_threads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace snaphook
