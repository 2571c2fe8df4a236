// WebP through the I/O component: the reference encoders' files decode as
// dwebp decodes them, whatever way they arrive; broken files abort; our
// files read back through dwebp exactly (lossless) or closely (lossy); the
// format comes in through the registry, content recognition included.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/jpeg/jpeg_probe.h"
#include "imaging/io/webp/webp_codec.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/registered_codec.h"
#include "tests/support/round_trip.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

fs::path Fixture(const std::string& name) { return FixturePath("webp") / name; }

// dwebp's reading of a file: RGBA when the file has alpha, else RGB.
std::optional<Raster> Dwebp(const fs::path& file, bool alpha) {
  return RunReference(SNAPHOOK_DWEBP, {"-quiet", alpha ? "-pam" : "-ppm", file.string(), "-o", "-"});
}

struct ConformanceCase {
  const char* file;
  bool alpha;
  bool lossless;
};

const ConformanceCase kConformance[] = {
    {"lossy.webp", false, false},          {"lossless.webp", false, true},
    {"alpha-lossy.webp", true, false},     {"alpha-lossless.webp", true, true},
    {"jpeg-marker-icc.webp", false, true},
};

TEST(WebpConformance, ReferenceEncoderFilesDecodeAsDwebpDecodesThem) {
  for (const ConformanceCase& c : kConformance) {
    SCOPED_TRACE(c.file);
    const std::optional<Raster> reference = Dwebp(Fixture(c.file), c.alpha);
    ASSERT_TRUE(reference);
    const Decoding ours = ExpectDecodesEveryWay(ReadBytes(Fixture(c.file)), ComponentDecoder(ioftWebP), 7);
    ASSERT_FALSE(ours.aborted);
    EXPECT_EQ(ours.picture.channels, c.alpha ? 4 : 3);
    EXPECT_EQ(CompareRasters(*reference, ours.picture), "");

    VUdezaZeDE io;
    io.ReadParamsFromFile(Fixture(c.file).string());
    EXPECT_EQ(io.Params().FileType, ioftWebP);
    EXPECT_EQ(io.Params().Width, 37);
    EXPECT_EQ(io.Params().WebpLossless, c.lossless);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.alpha ? 4 : 3);
  }
}

// The first frame of an animation is the picture: what dwebp makes of the
// first frame as webpmux extracts it (it covers the whole canvas).
TEST(WebpConformance, AnimationGivesItsFirstFrame) {
  ScratchDir scratch;
  const fs::path frame = scratch / "frame1.webp";
  const std::string command = std::string(SNAPHOOK_WEBPMUX) + " -get frame 1 " + Fixture("animated.webp").string() +
                              " -o " + frame.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::optional<Raster> reference = Dwebp(frame, true);
  ASSERT_TRUE(reference);
  const Decoding ours = ExpectDecodesEveryWay(ReadBytes(Fixture("animated.webp")), ComponentDecoder(ioftWebP), 5);
  ASSERT_FALSE(ours.aborted);
  EXPECT_EQ(CompareRasters(*reference, ours.picture), "");
}

TEST(WebpReader, BrokenFilesAbort) {
  ExpectEveryFileAborts(FixturePath("webp/bad"), ioftWebP);
  // Every prefix of a file with alpha: refused or whole, never a crash.
  const Bytes file = ReadBytes(Fixture("alpha-lossy.webp"));
  const StreamDecoder decode = ComponentDecoder(ioftWebP);
  for (size_t size = 0; size < file.size(); ++size) EXPECT_TRUE(decode(*StreamOf(Truncated(file, size))).aborted) << size;
}

TEST(WebpReader, APreviewBudgetRefusesTheDeclaredSizeBeforeDecoding) {
  ExpectPixelBudgetHonoured(Fixture("lossy.webp"), 37, 23);
}

TEST(WebpRegistry, RegisteredAsIdFifteenAndRecognisedBeforeTheBuiltInRules) {
  std::vector<fs::path> files;
  for (const ConformanceCase& c : kConformance) files.push_back(Fixture(c.file));
  ExpectRegisteredAndRecognised(ioftWebP, "WEBP", "webp", files);
  // The JPEG rule looks for a start of image in the first 100 bytes, and
  // this file's ICC profile holds one: only the order of the probes keeps
  // the file a WebP.
  auto marked = StreamOf(ReadBytes(Fixture("jpeg-marker-icc.webp")));
  EXPECT_TRUE(JpegProbe(*marked));
  EXPECT_EQ(FindStreamFormat(*marked), ioftWebP);
  EXPECT_EQ(VUdezaZeDE().FindFileFormat(Fixture("jpeg-marker-icc.webp").string(), true), ioftWebP);
}

// The registry's own procedures (for callers that use its records
// directly) run the same codec, without a mask.
TEST(WebpRegistry, EntryProceduresReadAndWrite) {
  const TIOFormatEntry* entry = FindFormatByType(ioftWebP);
  ASSERT_NE(entry, nullptr);
  TIEBitmap bitmap;
  TIOParamsVals params;
  TIOParamsVals* params_pointer = &params;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  entry->ReadProc(*StreamOf(ReadBytes(Fixture("alpha-lossless.webp"))), bitmap, params_pointer, false, progress);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(bitmap.Width(), 37);
  EXPECT_FALSE(bitmap.HasAlphaChannel());

  params.WebpLossless = true;
  toolkit::TMemoryStream out;
  entry->WriteProc(out, bitmap, params_pointer, progress);
  ASSERT_FALSE(aborted);
  TIEBitmap again;
  entry->ReadProc(*StreamOf(BytesOf(out)), again, params_pointer, false, progress);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(CompareRasters(RasterOf(bitmap), RasterOf(again)), "");

  TIOParamsVals* none = nullptr;
  entry->ReadProc(*StreamOf(ReadBytes(Fixture("lossy.webp"))), again, none, false, progress);
  EXPECT_TRUE(aborted);
}

// --- Round trips through our writer and dwebp ----------------------------------

constexpr int kWidth = 96;
constexpr int kHeight = 64;

struct RoundTrip {
  const char* name;
  bool lossless;
  int quality;
  int method;
  bool alpha;
  double min_psnr;  // lossy only
};

const RoundTrip kRoundTrips[] = {
    {"lossless", true, 75, 4, false, 0},     {"lossless with alpha", true, 75, 6, true, 0},
    {"lossless fastest", true, 0, 0, true, 0}, {"lossy q75", false, 75, 4, false, 32},
    {"lossy q95 with alpha", false, 95, 6, true, 33},  {"lossy q30 fastest", false, 30, 0, true, 26},
};

TEST(WebpRoundTrip, OurFilesReadBackThroughDwebp) {
  ScratchDir scratch;
  for (const RoundTrip& trip : kRoundTrips) {
    SCOPED_TRACE(trip.name);
    TIEBitmap picture;
    FillRoundTripPicture(picture, kWidth, kHeight, trip.alpha);
    VUdezaZeDE io;
    io.SetAttachedIEBitmap(&picture);
    io.Params().WebpLossless = trip.lossless;
    io.Params().WebpQuality = trip.quality;
    io.Params().WebpMethod = trip.method;
    const fs::path file = scratch / "out.webp";
    io.SaveToFile(file.string());
    ASSERT_FALSE(io.Aborted);
    EXPECT_EQ(FindFormatByExtension("webp")->FileType, VUdezaZeDE().FindFileFormat(file.string(), true));

    const std::optional<Raster> theirs = Dwebp(file, trip.alpha);
    ASSERT_TRUE(theirs);
    const Raster original = RasterOf(picture);
    const Decoding ours = ComponentDecoder(ioftWebP)(*StreamOf(ReadBytes(file)));
    ASSERT_FALSE(ours.aborted);
    EXPECT_EQ(CompareRasters(*theirs, ours.picture), "");
    if (trip.lossless) {
      EXPECT_EQ(CompareRasters(original, *theirs), "");
    } else {
      // Alpha is coded losslessly in lossy files too (cwebp's default).
      ExpectCloseLossyReading(std::string("WebP ") + trip.name, original, *theirs, trip.min_psnr,
                              fs::file_size(file));
    }
  }
}

TEST(WebpWriter, BilevelPicturesAndRefusedSizes) {
  TIEBitmap bilevel;
  bilevel.Allocate(20, 9, ieplBilevel);
  for (int y = 0; y < 9; ++y) bilevel.RowPointer(y)[0] = 0xA5;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&bilevel);
  io.Params().WebpLossless = true;
  toolkit::TMemoryStream out;
  io.SaveToStreamAs(out, ioftWebP);
  ASSERT_FALSE(io.Aborted);
  const Decoding back = ComponentDecoder(ioftWebP)(*StreamOf(BytesOf(out)));
  ASSERT_FALSE(back.aborted);
  EXPECT_EQ(CompareRasters(RasterOf(bilevel), back.picture), "");

  TIEBitmap wide;
  wide.Allocate(16384, 1, ieplRGB24);  // one more column than WebP can hold
  io.SetAttachedIEBitmap(&wide);
  toolkit::TMemoryStream refused;
  io.SaveToStreamAs(refused, ioftWebP);
  EXPECT_TRUE(io.Aborted);
}

}  // namespace
}  // namespace snaphook::testing
