// Every writer mode, read back by this reader and by libtiff (tifftopnm, or
// tiff2rgba for the colour conversions), and the writer's fixed choices:
// one strip, one directory, resolution unit 2, palettes of 2^bits entries,
// LZW without an encoder written plainly.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/tiff/tiff_directory.h"
#include "imaging/io/tiff/tifffilt.h"
#include "imaging/storage/ierows.h"
#include "tests/imaging/io/tiff/tiff_test_support.h"

namespace snaphook::testing {
namespace {

constexpr int kWidth = 77;
constexpr int kHeight = 29;

void FillBilevel(TIEBitmap& bitmap) {
  bitmap.Allocate(kWidth, kHeight, ieplBilevel);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) IESetBit(bitmap.RowPointer(y), x, (x / (1 + y % 7) + y) % 3 != 0 || x > 70);
}

// `colours` distinct colours (at most 16 for the palette modes) or a smooth
// picture (0).
void FillRgb(TIEBitmap& bitmap, int colours) {
  bitmap.Allocate(kWidth, kHeight, ieplRGB24);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = row + 3 * x;
      if (colours > 0) {
        const int c = (x / 5 + y / 3) % colours;
        p[0] = static_cast<uint8_t>(c * 17);
        p[1] = static_cast<uint8_t>(255 - c * 13);
        p[2] = static_cast<uint8_t>((c * 71) % 256);
      } else {
        p[0] = static_cast<uint8_t>(x * 3);
        p[1] = static_cast<uint8_t>(y * 8);
        p[2] = static_cast<uint8_t>((x * y) % 256);
      }
    }
  }
}

struct Mode {
  const char* name;
  bool bilevel;
  int colours;  // RGB sources: distinct colours, 0 for a smooth picture
  TIOTiffCompression compression;
  TIOTiffPhotometric photometric;
  int bits;
  int samples;
  uint16_t written_compression;
  uint16_t written_photometric;
  int tolerance_ours;     // our reading against the source
  int tolerance_libtiff;  // libtiff's reading against ours
  bool through_tiff2rgba = false;
};

const Mode kModes[] = {
    {"bilevel, none", true, 0, itcNone, itpBlackIsZero, 1, 1, 1, 1, 0, 0},
    {"bilevel, modified Huffman", true, 0, itcCcittRle, itpBlackIsZero, 1, 1, 2, 0, 0, 0},
    {"bilevel, Group 3 1-D", true, 0, itcFax3OneD, itpBlackIsZero, 1, 1, 3, 0, 0, 0},
    {"bilevel, Group 3 2-D", true, 0, itcFax3TwoD, itpBlackIsZero, 1, 1, 3, 0, 0, 0},
    {"bilevel, Group 4", true, 0, itcFax4, itpBlackIsZero, 1, 1, 4, 0, 0, 0},
    {"bilevel, LZW", true, 0, itcLzw, itpBlackIsZero, 1, 1, 5, 1, 0, 0},
    {"bilevel, PackBits", true, 0, itcPackBits, itpBlackIsZero, 1, 1, 32773, 1, 0, 0},
    {"RGB, none", false, 0, itcNone, itpRGB, 8, 3, 1, 2, 0, 0},
    {"RGB, LZW with predictor", false, 0, itcLzw, itpRGB, 8, 3, 5, 2, 0, 0},
    {"RGB, PackBits", false, 0, itcPackBits, itpRGB, 8, 3, 32773, 2, 0, 0},
    // The quantizer's palette holds its own averages of the colours.
    {"palette, 4 bits", false, 12, itcNone, itpPalette, 4, 1, 1, 3, 8, 0},
    {"palette, 8 bits, LZW", false, 16, itcLzw, itpPalette, 8, 1, 5, 3, 8, 0},
    {"CMYK", false, 0, itcNone, itpSeparated, 8, 4, 1, 5, 2, 1, true},
    // Whole a and b steps move a channel near 0, where sRGB is steepest, by
    // up to 24 levels (a of 7.4 stored as 7 takes red 12 to 0 in a blue).
    // libtiff takes D50 Lab through the D65 matrix unadapted (see the
    // conformance table): it is held to reading the file, not its colours.
    {"CIELab", false, 0, itcPackBits, itpCIELab, 8, 3, 32773, 8, 24, 255, true},
};

Bytes Write(TIEBitmap& bitmap, const Mode& mode, TIOParamsVals& params) {
  params.TiffCompression = mode.compression;
  params.TiffPhotometric = mode.photometric;
  params.BitsPerSample = mode.bits;
  params.SamplesPerPixel = mode.samples;
  params.DpiX = 300;
  params.DpiY = 150;
  toolkit::TMemoryStream stream;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  EXPECT_EQ(WriteTiffStream(stream, bitmap, progress, params), 1);
  EXPECT_FALSE(aborted);
  return BytesOf(stream);
}

// The written directory, as the codec's own directory reader sees it.
struct Written {
  int directories = 0;
  int64_t compression = 0, photometric = 0, strips = 0, unit = 0, predictor = 0, colour_map = 0;
};

Written Inspect(const Bytes& file) {
  auto stream = StreamOf(file);
  tiff::TiffData data(*stream, 0, 0, static_cast<int64_t>(file.size()));
  const auto header = tiff::ReadHeader(data);
  Written written;
  if (!header) return written;
  const std::vector<uint64_t> chain = tiff::WalkChain(data, *header);
  written.directories = static_cast<int>(chain.size());
  tiff::Directory ifd(data, header->big_endian);
  if (chain.empty() || !ifd.Load(chain[0])) return written;
  written.compression = ifd.Integer(tiff::kCompression, 0, 0);
  written.photometric = ifd.Integer(tiff::kPhotometric, 0, -1);
  written.strips = ifd.Count(tiff::kStripOffsets);
  written.unit = ifd.Integer(tiff::kResolutionUnit, 0, 0);
  written.predictor = ifd.Integer(tiff::kPredictor, 0, 0);
  written.colour_map = ifd.Count(tiff::kColorMap);
  return written;
}

TEST(TiffWriter, EveryModeReadsBackHereAndInLibtiff) {
  InstallLzwHooks();
  ScratchDir scratch;
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    TIEBitmap source;
    if (mode.bilevel) {
      FillBilevel(source);
    } else {
      FillRgb(source, mode.colours);
    }
    const Raster expected = RasterOf(source);
    TIOParamsVals params;
    const Bytes file = Write(source, mode, params);

    const Written written = Inspect(file);
    EXPECT_EQ(written.directories, 1);
    EXPECT_EQ(written.strips, 1);
    EXPECT_EQ(written.unit, 2);
    EXPECT_EQ(written.compression, mode.written_compression);
    EXPECT_EQ(written.photometric, mode.written_photometric);
    EXPECT_EQ(written.predictor, mode.compression == itcLzw && mode.photometric == itpRGB ? 2 : 0);
    EXPECT_EQ(written.colour_map, mode.photometric == itpPalette ? 3 << mode.bits : 0);

    const PageDecoding ours = DecodePage(file, 0);
    EXPECT_FALSE(ours.aborted);
    EXPECT_EQ(CompareRasters(expected, ours.picture, mode.tolerance_ours), "");

    const auto path = scratch.WriteFile("written.tif", std::string(file.begin(), file.end()));
    std::string error;
    const std::optional<Raster> libtiff =
        mode.through_tiff2rgba ? Tiff2rgba(path, 0, scratch, &error) : Tifftopnm(path, 0, scratch, &error);
    ASSERT_TRUE(libtiff) << error;
    EXPECT_EQ(CompareRasters(ours.picture, *libtiff, mode.tolerance_libtiff), "");
  }
}

TEST(TiffWriter, LzwWithoutAnEncoderIsWrittenPlainWithoutPredictor) {
  TIEBitmap source;
  FillRgb(source, 0);
  TIOParamsVals params;
  params.TiffLzwEncoder = nullptr;
  const TTiffLzwEncodeProc installed = TiffLzwEncodeProc;
  TiffLzwEncodeProc = nullptr;
  const Bytes file = Write(source, kModes[8], params);
  TiffLzwEncodeProc = installed;
  const Written written = Inspect(file);
  EXPECT_EQ(written.compression, 1);
  EXPECT_EQ(written.predictor, 0);
  EXPECT_EQ(CompareRasters(RasterOf(source), DecodePage(file, 0).picture), "");
}

// One sample of 8 bits is a 256-entry palette even for a grey picture; of
// 4 bits a 16-entry one (the rest of the map black).
TEST(TiffWriter, OneSampleBecomesAPaletteOfTwoToTheBits) {
  TIEBitmap grey;
  grey.Allocate(40, 10, ieplRGB24);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) std::memset(grey.RowPointer(y) + 3 * x, x * 6, 3);
  for (const int bits : {4, 8}) {
    TIOParamsVals params;
    params.BitsPerSample = bits;
    params.SamplesPerPixel = 1;
    params.TiffPhotometric = itpBlackIsZero;
    toolkit::TMemoryStream stream;
    TIOProgressContext progress;
    WriteTiffStream(stream, grey, progress, params);
    const Written written = Inspect(BytesOf(stream));
    EXPECT_EQ(written.photometric, 3);
    EXPECT_EQ(written.colour_map, 3 << bits);
  }
}

TEST(TiffWriter, AShortWriteStopsBeforeTheDirectory) {
  // A stream that takes only the first 100 bytes.
  class ShortStream : public toolkit::TMemoryStream {
  public:
    int64_t Write(const void* buffer, int64_t count) override {
      const int64_t room = std::max<int64_t>(0, 100 - Position());
      return toolkit::TMemoryStream::Write(buffer, std::min(count, room));
    }
  };
  TIEBitmap source;
  FillRgb(source, 0);
  TIOParamsVals params;
  ShortStream stream;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  EXPECT_EQ(WriteTiffStream(stream, source, progress, params), 0);
  EXPECT_TRUE(aborted);
}

}  // namespace
}  // namespace snaphook::testing

namespace snaphook::testing {
namespace {

// A stream save after other data: without stream headers the file's offsets
// count from its own header (any TIFF reader can take the bytes from there);
// with them they are stream positions, as the stream load reads them.
TEST(TiffWriter, StreamSavesAfterOtherDataReadBack) {
  InstallLzwHooks();
  for (const bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "stream headers" : "no stream headers");
    TIEBitmap source;
    FillRgb(source, 0);
    VUdezaZeDE writer;
    writer.SetAttachedIEBitmap(&source);
    writer.StreamHeaders = headers;
    writer.Params().TiffCompression = itcLzw;
    toolkit::TMemoryStream stream;
    const Bytes before(37, 0xAB);
    stream.WriteBuffer(before.data(), static_cast<int64_t>(before.size()));
    writer.SaveTiffStream(stream);
    ASSERT_FALSE(writer.Aborted);

    TIEBitmap loaded;
    VUdezaZeDE reader;
    reader.SetAttachedIEBitmap(&loaded);
    reader.StreamHeaders = headers;
    stream.SetPosition(static_cast<int64_t>(before.size()));
    EXPECT_EQ(reader.LoadTiffStream(stream), 1);
    EXPECT_FALSE(reader.Aborted);
    EXPECT_EQ(CompareRasters(RasterOf(source), RasterOf(loaded)), "");
    if (!headers) {
      const Bytes all = BytesOf(stream);
      const Bytes file(all.begin() + static_cast<std::ptrdiff_t>(before.size()), all.end());
      EXPECT_EQ(CompareRasters(RasterOf(source), DecodePage(file, 0).picture), "");
    }
  }
}

}  // namespace
}  // namespace snaphook::testing
