// The reader's and writer's own behaviour: the colour decisions, sample
// scaling, parameter-only reads, the size guard, the writer's options and
// refusals, round trips through opj_decompress, and the fixtures made with
// opj_compress (tests/data/jpeg2000/make-fixtures.sh).

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/jpeg2000/j2k_probe.h"
#include "tests/imaging/io/jpeg2000/j2k_test_support.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

// --- pictures made with OpenJPEG directly --------------------------------

struct OutputBuffer {
  Bytes bytes;
  size_t position = 0;
};

OPJ_SIZE_T WriteToBuffer(void* data, OPJ_SIZE_T count, void* user) {
  auto* out = static_cast<OutputBuffer*>(user);
  if (out->bytes.size() < out->position + count) out->bytes.resize(out->position + count);
  std::memcpy(out->bytes.data() + out->position, data, count);
  out->position += count;
  return count;
}
OPJ_OFF_T SkipInBuffer(OPJ_OFF_T count, void* user) {
  static_cast<OutputBuffer*>(user)->position += static_cast<size_t>(count);
  return count;
}
OPJ_BOOL SeekInBuffer(OPJ_OFF_T offset, void* user) {
  static_cast<OutputBuffer*>(user)->position = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

struct Plane {
  int precision;
  bool is_signed;
  std::function<int(int x, int y)> value;
};

// A lossless picture of `planes` in the given colour space, as a JP2 file
// or a code stream.
Bytes EncodeWithOpenJpeg(int width, int height, const std::vector<Plane>& planes, OPJ_COLOR_SPACE space,
                         OPJ_CODEC_FORMAT format) {
  std::vector<opj_image_cmptparm_t> parts(planes.size());
  for (size_t i = 0; i < planes.size(); ++i) {
    parts[i] = {};
    parts[i].dx = parts[i].dy = 1;
    parts[i].w = static_cast<OPJ_UINT32>(width);
    parts[i].h = static_cast<OPJ_UINT32>(height);
    parts[i].prec = static_cast<OPJ_UINT32>(planes[i].precision);
    parts[i].sgnd = planes[i].is_signed ? 1 : 0;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(planes.size()), parts.data(), space);
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  for (size_t i = 0; i < planes.size(); ++i) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image->comps[i].data[y * width + x] = planes[i].value(x, y);
    }
  }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_rates[0] = 0;
  parameters.numresolution = 1;  // pictures of a few pixels
  opj_codec_t* codec = opj_create_compress(format);
  OutputBuffer out;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, WriteToBuffer);
  opj_stream_set_skip_function(stream, SkipInBuffer);
  opj_stream_set_seek_function(stream, SeekInBuffer);
  const bool ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return out.bytes;
}

// The JP2 file with its colour specification box set to an enumerated
// colour space (12 CMYK, 24 e-YCC), which OpenJPEG's encoder cannot write.
Bytes WithEnumeratedSpace(Bytes jp2, uint8_t enumcs) {
  for (size_t i = 0; i + 11 < jp2.size(); ++i) {
    if (std::memcmp(jp2.data() + i, "colr", 4) == 0) {
      jp2[i + 4] = 1;  // method: enumerated
      jp2[i + 7] = jp2[i + 8] = jp2[i + 9] = 0;
      jp2[i + 10] = enumcs;
      return jp2;
    }
  }
  ADD_FAILURE() << "no colr box";
  return jp2;
}

Plane Constant(int value, int precision = 8) {
  return {precision, false, [value](int, int) { return value; }};
}

TIEColorTriple PixelOf(TIEBitmap& bitmap, int x, int y) { return bitmap.GetPixelRGB(x, y); }

// --- the colour decisions and the scaling ----------------------------------

TEST(Jpeg2000Reader, YCbCrUsesTheBt601Tables) {
  const TJpeg2000YCbCrTables& t = Jpeg2000YCbCrTables();
  EXPECT_EQ(t.RedFromCr[255], 178);
  EXPECT_EQ(t.GreenFromCr[255], -91);
  EXPECT_EQ(t.GreenFromCb[128], 0);
  EXPECT_EQ(t.BlueFromCb[0], -227);

  // Y 128, Cb 128, Cr 255 in an sYCC JP2 file: red 128 + 178 clamped.
  J2kRead read;
  ReadJ2k(EncodeWithOpenJpeg(4, 2, {Constant(128), Constant(128), Constant(255)}, OPJ_CLRSPC_SYCC, OPJ_CODEC_JP2),
          read);
  ASSERT_FALSE(read.aborted);
  const TIEColorTriple pixel = PixelOf(read.bitmap, 3, 1);
  EXPECT_EQ(pixel.r, 255);
  EXPECT_EQ(pixel.g, 37);
  EXPECT_EQ(pixel.b, 128);
}

TEST(Jpeg2000Reader, ColourSpacesOpenJpegCannotNameAreDecidedByComponentCount) {
  struct Case {
    const char* name;
    Bytes file;
    bool aborted;
    int samples_per_pixel;
  };
  const Case cases[] = {
      // Code streams carry no colour space at all.
      {"grey code stream", EncodeWithOpenJpeg(3, 2, {Constant(77)}, OPJ_CLRSPC_UNSPECIFIED, OPJ_CODEC_J2K), false, 1},
      {"grey and alpha code stream",
       EncodeWithOpenJpeg(3, 2, {Constant(77), Constant(255)}, OPJ_CLRSPC_UNSPECIFIED, OPJ_CODEC_J2K), false, 1},
      {"RGB code stream",
       EncodeWithOpenJpeg(3, 2, {Constant(10), Constant(20), Constant(30)}, OPJ_CLRSPC_UNSPECIFIED, OPJ_CODEC_J2K),
       false, 3},
      {"CMYK JP2",
       WithEnumeratedSpace(EncodeWithOpenJpeg(3, 2, {Constant(1), Constant(2), Constant(3), Constant(4)},
                                              OPJ_CLRSPC_SRGB, OPJ_CODEC_JP2),
                           12),
       true, 0},
      {"e-YCC JP2",
       WithEnumeratedSpace(
           EncodeWithOpenJpeg(3, 2, {Constant(1), Constant(2), Constant(3)}, OPJ_CLRSPC_SRGB, OPJ_CODEC_JP2), 24),
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    J2kRead read;
    ReadJ2k(c.file, read);
    EXPECT_EQ(read.aborted, c.aborted);
    if (c.aborted) continue;
    EXPECT_EQ(read.params.SamplesPerPixel, c.samples_per_pixel);
    const TIEColorTriple pixel = PixelOf(read.bitmap, 2, 1);
    if (c.samples_per_pixel == 1) {
      EXPECT_EQ(pixel.r, 77);
      EXPECT_EQ(pixel.b, 77);
    } else {
      EXPECT_EQ(pixel.r, 10);
      EXPECT_EQ(pixel.g, 20);
      EXPECT_EQ(pixel.b, 30);
    }
  }
}

TEST(Jpeg2000Reader, SignedComponentsAreLiftedByHalfTheirRange) {
  const Plane ramp{8, true, [](int x, int) { return x * 85 - 128; }};  // -128, -43, 42, 127
  J2kRead read;
  ReadJ2k(EncodeWithOpenJpeg(4, 1, {ramp}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K), read);
  ASSERT_FALSE(read.aborted);
  const int expected[] = {0, 85, 170, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelOf(read.bitmap, x, 0).r, expected[x]) << x;
}

TEST(Jpeg2000Reader, SixteenBitGreyLoadsScaledBy255Over65535) {
  const fs::path file = SharedTestData("pillow-tests/jpeg2000/16bit.cropped.j2k");
  J2kRead read;
  ReadJ2k(ReadBytes(file), read);
  ASSERT_FALSE(read.aborted);
  EXPECT_EQ(read.params.BitsPerSample, 16);
  EXPECT_EQ(read.params.SamplesPerPixel, 1);
  EXPECT_EQ(read.bitmap.PixelLayout(), ieplRGB24);
  const std::optional<Raster> reference = ReferenceDecode(file);
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->maxval, 65535);
  for (int y = 0; y < reference->height; ++y) {
    for (int x = 0; x < reference->width; ++x) {
      ASSERT_EQ(PixelOf(read.bitmap, x, y).g, reference->At(x, y, 0) * 255 / 65535) << x << "," << y;
    }
  }
}

TEST(Jpeg2000Reader, OneBitGreyLoadsAsBilevel) {
  const Plane checks{1, false, [](int x, int y) { return (x + y) % 2; }};
  J2kRead read;
  ReadJ2k(EncodeWithOpenJpeg(11, 3, {checks}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K), read);
  ASSERT_FALSE(read.aborted);
  EXPECT_EQ(read.bitmap.PixelLayout(), ieplBilevel);
  EXPECT_EQ(read.params.BitsPerSample, 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 11; ++x) EXPECT_EQ(PixelOf(read.bitmap, x, y).r, (x + y) % 2 ? 255 : 0) << x << "," << y;
  }
}

TEST(Jpeg2000Reader, ParameterReadsDecodeOneSampleAndLeaveTheBitmap) {
  struct Case {
    const char* file;
    int width, height, bits, samples;
  };
  const Case cases[] = {
      {"jpeg2000-conformance/input/file9.jp2", 768, 512, 8, 3},  // palette expanded to three components
      {"jpeg2000-conformance/input/file6.jp2", 768, 512, 12, 1},
      {"jpeg2000-conformance/input/p1_01.j2k", 122, 99, 8, 1},  // subsampled, odd offset
      {"jpeg2000-conformance/input/file3.jp2", 480, 640, 8, 3},  // sYCC 4:2:0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    J2kRead read;
    read.bitmap.Allocate(2, 2, ieplRGB24);
    ReadJ2k(ReadBytes(SharedTestData(c.file)), read, true);
    ASSERT_FALSE(read.aborted);
    EXPECT_EQ(read.params.Width, c.width);
    EXPECT_EQ(read.params.Height, c.height);
    EXPECT_EQ(read.params.BitsPerSample, c.bits);
    EXPECT_EQ(read.params.SamplesPerPixel, c.samples);
    EXPECT_EQ(read.bitmap.Width(), 2);
  }
}

TEST(Jpeg2000Reader, DeclaredSizesPassTheGuardBeforeOpenJpegReadsThem) {
  for (const char* name : {"siz-60000x60000.j2k", "tiles-61184-by-257-components.j2k"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadBytes(FixturePath(std::string("jpeg2000/bad/") + name));
    for (const bool params_only : {false, true}) {
      J2kRead bomb;
      ReadJ2k(file, bomb, params_only);
      EXPECT_TRUE(bomb.aborted);
    }
  }

  // A preview's pixel budget.
  const Bytes file = ReadBytes(FixturePath("jpeg2000/rgb-rlcp-r20-tiled.j2k"));
  J2kRead within, over;
  ReadJ2k(file, within, false, 40 * 24);
  ReadJ2k(file, over, false, 40 * 24 - 1);
  EXPECT_FALSE(within.aborted);
  EXPECT_TRUE(over.aborted);
}

TEST(Jpeg2000Reader, ProgressRunsFromZeroAndNeverReaches100) {
  const Bytes file = ReadBytes(FixturePath("jpeg2000/rgb-rlcp-r20-tiled.j2k"));
  std::vector<int> reports;
  TIOProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  progress.OnProgress = [&](toolkit::TObject*, int percent) { reports.push_back(percent); };
  TIOParamsVals params;
  TIEBitmap bitmap;
  auto stream = StreamOf(file);
  ReadJpeg2000Stream(*stream, bitmap, params, false, progress);
  ASSERT_FALSE(aborted);
  ASSERT_EQ(reports.size(), 24u);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 23 * 100 / 24);
}

TEST(Jpeg2000Reader, ProbesRecogniseBothKindsAndLeaveThePosition) {
  struct Case {
    Bytes head;
    bool jp2, j2k;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00}, true, false},
      {{0xFF, 0x4F, 0xFF, 0x51, 0x00}, false, true},
      {{0xFF, 0x4F, 0xFF}, false, false},
      {{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87}, false, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = {1, 2};
    bytes.insert(bytes.end(), c.head.begin(), c.head.end());
    auto stream = StreamOf(bytes);
    stream->SetPosition(2);
    EXPECT_EQ(Jp2Probe(*stream), c.jp2);
    EXPECT_EQ(stream->Position(), 2);
    EXPECT_EQ(J2kProbe(*stream), c.j2k);
    EXPECT_EQ(stream->Position(), 2);
  }
}

// --- the fixtures made with opj_compress ------------------------------------

TEST(Jpeg2000Reader, OpjCompressFixturesMatchOpjDecompress) {
  for (const char* name : {"rgb-rlcp-r20-tiled.j2k", "rgb-subsampled-2x2.j2k", "rgb-97-r10.jp2"}) {
    SCOPED_TRACE(name);
    const fs::path file = FixturePath(std::string("jpeg2000/") + name);
    const Decoding ours =
        ExpectDecodesEveryWay(ReadBytes(file), ComponentDecoder(file.extension() == ".jp2" ? ioftJP2 : ioftJ2K));
    ASSERT_FALSE(ours.aborted);
    const std::optional<Raster> reference = ReferenceDecode(file);
    ASSERT_TRUE(reference);
    EXPECT_EQ(MaxDifference(*reference, ours.picture), 0);
  }
  J2kRead truncated;
  ReadJ2k(ReadBytes(FixturePath("jpeg2000/bad/truncated-half.jp2")), truncated);
  EXPECT_TRUE(truncated.aborted);
}

// --- the writer ----------------------------------------------------------

// The progression order byte of the COD marker (0 LRCP, 1 RLCP, ...).
int ProgressionOf(const Bytes& file) {
  for (size_t i = 0; i + 6 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0x52) return file[i + 5];
  }
  return -1;
}

// What a lossless file of the picture must hold, as opj_decompress gives it.
Raster ExpectedPicture(TIEBitmap& bitmap, int colour_space) {
  Raster picture = RasterOf(bitmap);
  if (bitmap.PixelLayout() == ieplBilevel || colour_space != 0) return picture;
  Raster grey = picture;
  grey.channels = 1;
  grey.samples.clear();
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      grey.samples.push_back(
          static_cast<uint16_t>((picture.At(x, y, 0) * 21 + picture.At(x, y, 1) * 71 + picture.At(x, y, 2) * 8) / 100));
    }
  }
  return grey;
}

TEST(Jpeg2000Writer, LosslessRoundTripsThroughOpjDecompressAndOurReader) {
  struct Content {
    const char* name;
    TIEPixelLayout layout;
    int colour_space;
  };
  const Content contents[] = {{"1-bit", ieplBilevel, 0}, {"8-bit grey", ieplRGB24, 0}, {"RGB", ieplRGB24, 1}};
  const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {64, 48}};
  for (const TJpeg2000Kind kind : {TJpeg2000Kind::kJp2, TJpeg2000Kind::kCodeStream}) {
    for (const Content& content : contents) {
      for (const auto& [width, height] : sizes) {
        for (const int progression : {0, 1}) {
          SCOPED_TRACE(std::string(kind == TJpeg2000Kind::kJp2 ? "JP2 " : "J2K ") + content.name + " " +
                       std::to_string(width) + "x" + std::to_string(height) + " progression " +
                       std::to_string(progression));
          TIEBitmap bitmap;
          PaintPattern(bitmap, width, height, content.layout);
          TIOParamsVals params;
          params.BitsPerSample = 8;
          params.J2kColorSpace = static_cast<uint8_t>(content.colour_space);
          params.J2kRate = 1;
          params.J2kProgression = static_cast<uint8_t>(progression);
          bool aborted = true;
          const Bytes file = WriteJ2k(bitmap, params, kind, &aborted);
          ASSERT_FALSE(aborted);
          EXPECT_EQ(ProgressionOf(file), progression);
          EXPECT_EQ(Jpeg2000KindOf(*StreamOf(file)), kind);
          const Raster expected = ExpectedPicture(bitmap, content.colour_space);
          const std::optional<Raster> reference =
              ReferenceDecode(file, kind == TJpeg2000Kind::kJp2 ? ".jp2" : ".j2k");
          ASSERT_TRUE(reference);
          EXPECT_EQ(MaxDifference(expected, *reference), 0) << "opj_decompress";
          J2kRead back;
          ReadJ2k(file, back);
          ASSERT_FALSE(back.aborted);
          EXPECT_EQ(MaxDifference(expected, RasterOf(back.bitmap)), 0) << "our reader";
          EXPECT_EQ(back.bitmap.PixelLayout(), content.layout);
        }
      }
    }
  }
}

// A photograph-like picture: smooth shading with a few edges.
void PaintSmooth(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 7.0));
      row[3 * x + 1] = static_cast<uint8_t>(x * 2 + y);
      row[3 * x + 2] = static_cast<uint8_t>(x < width / 2 ? 60 + y : 200 - y);
    }
  }
}

TEST(Jpeg2000Writer, ARateIsAFractionOfTheRawSize) {
  TIEBitmap bitmap;
  PaintSmooth(bitmap, 64, 48);
  const size_t raw = 64 * 48 * 3;
  for (const TJpeg2000Kind kind : {TJpeg2000Kind::kJp2, TJpeg2000Kind::kCodeStream}) {
    for (const int progression : {0, 1}) {
      TIOParamsVals params;
      params.BitsPerSample = 8;
      params.J2kRate = 0.1;
      params.J2kProgression = static_cast<uint8_t>(progression);
      bool aborted = true;
      const Bytes file = WriteJ2k(bitmap, params, kind, &aborted);
      ASSERT_FALSE(aborted);
      EXPECT_LE(file.size(), raw / 10 + 100);
      EXPECT_EQ(ProgressionOf(file), progression);
      const std::optional<Raster> reference = ReferenceDecode(file, kind == TJpeg2000Kind::kJp2 ? ".jp2" : ".j2k");
      ASSERT_TRUE(reference);
      const double psnr = Psnr(RasterOf(bitmap), *reference);
      std::cout << "rate 0.1 (10:1), " << (kind == TJpeg2000Kind::kJp2 ? "JP2" : "J2K") << ", progression "
                << progression << ": " << file.size() << " bytes of " << raw << ", PSNR " << psnr << " dB\n";
      EXPECT_GE(psnr, 40.0);  // about 50 dB with OpenJPEG 2.5.0
    }
  }
}

TEST(Jpeg2000Writer, PrecisionFollowsBitsPerSample) {
  TIEBitmap bitmap;
  PaintPattern(bitmap, 9, 4, ieplRGB24);
  TIOParamsVals params;
  params.BitsPerSample = 16;
  params.J2kColorSpace = 0;
  bool aborted = true;
  const Bytes file = WriteJ2k(bitmap, params, TJpeg2000Kind::kCodeStream, &aborted);
  ASSERT_FALSE(aborted);
  const std::optional<Raster> reference = ReferenceDecode(file, ".j2k");
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->maxval, 65535);
  const Raster grey = ExpectedPicture(bitmap, 0);
  for (size_t i = 0; i < grey.samples.size(); ++i) ASSERT_EQ(reference->samples[i], grey.samples[i] * 257) << i;
}

TEST(Jpeg2000Writer, BilevelPicturesSetOneBitGreyInTheParameters) {
  TIEBitmap bitmap;
  PaintPattern(bitmap, 7, 5, ieplBilevel);
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.J2kColorSpace = 1;
  bool aborted = true;
  const Bytes file = WriteJ2k(bitmap, params, TJpeg2000Kind::kJp2, &aborted);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.J2kColorSpace, 0);
  J2kRead back;
  ReadJ2k(file, back);
  EXPECT_EQ(back.params.BitsPerSample, 1);
  EXPECT_EQ(back.params.SamplesPerPixel, 1);
}

TEST(Jpeg2000Writer, RefusesWhatItCannotWrite) {
  struct Case {
    const char* name;
    int bits;
    int colour_space;
  };
  const Case cases[] = {{"precision 0", 0, 1}, {"precision 17", 17, 1}, {"colour space 3", 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bitmap;
    PaintPattern(bitmap, 4, 4, ieplRGB24);
    TIOParamsVals params;
    params.BitsPerSample = c.bits;
    params.J2kColorSpace = static_cast<uint8_t>(c.colour_space);
    bool aborted = false;
    const Bytes file = WriteJ2k(bitmap, params, TJpeg2000Kind::kJp2, &aborted);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(file.empty());
  }
}

// A stream that takes only the first bytes it is given.
class FullStream : public toolkit::TMemoryStream {
public:
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, 100 - Position());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }
};

TEST(Jpeg2000Writer, AStreamThatFillsUpIsAFailure) {
  TIEBitmap bitmap;
  PaintPattern(bitmap, 64, 48, ieplRGB24);
  TIOParamsVals params;
  FullStream stream;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  WriteJpeg2000Stream(stream, bitmap, params, TJpeg2000Kind::kJp2, progress);
  EXPECT_TRUE(aborted);
}

// Through the component: JP2 seeks back over what it wrote to fill in box
// lengths, so the file must come out right after bytes that precede it.
TEST(Jpeg2000Writer, SavesAndLoadsThroughTheComponentAfterOtherBytes) {
  for (const TIOFileTypeId id : {ioftJP2, ioftJ2K}) {
    SCOPED_TRACE(id == ioftJP2 ? "JP2" : "J2K");
    TIEBitmap picture;
    PaintPattern(picture, 13, 7, ieplRGB24);
    VUdezaZeDE io;
    io.SetAttachedIEBitmap(&picture);
    toolkit::TMemoryStream stream;
    stream.WriteBuffer("prefix", 6);
    if (id == ioftJP2)
      io.SaveJp2Stream(stream);
    else
      io.SaveJ2kStream(stream);
    ASSERT_FALSE(io.Aborted);
    TIEBitmap loaded;
    VUdezaZeDE reader;
    reader.SetAttachedIEBitmap(&loaded);
    stream.SetPosition(6);
    if (id == ioftJP2)
      reader.LoadJp2Stream(stream);
    else
      reader.LoadJ2kStream(stream);
    ASSERT_FALSE(reader.Aborted);
    EXPECT_EQ(MaxDifference(RasterOf(picture), RasterOf(loaded)), 0);
    EXPECT_EQ(reader.Params().FileType, id);
  }
}

}  // namespace
}  // namespace snaphook::testing
