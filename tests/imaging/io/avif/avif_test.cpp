// AVIF through the I/O component: avifenc's files at every depth decode as
// avifdec decodes them to 8 bits, whatever way they arrive; broken files
// abort; our files read back through avifdec exactly (quality 100) or
// closely; the format comes in through the registry.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/avif/avif_codec.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/registered_codec.h"
#include "tests/support/round_trip.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

fs::path Fixture(const std::string& name) { return FixturePath("avif") / name; }

// avifdec's reading of a file at 8 bits, through a PNG: RGBA when the file
// has alpha, else RGB.
std::optional<Raster> Avifdec(const fs::path& file, bool alpha, const ScratchDir& scratch) {
  const fs::path png = scratch / "avifdec.png";
  fs::remove(png);
  const std::string command = std::string(SNAPHOOK_AVIFDEC) + " --depth 8 " + file.string() + " " + png.string() +
                              " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  if (alpha) return RunReference(SNAPHOOK_PNGTOPAM, {"-alphapam", png.string()});
  return RunReference(SNAPHOOK_PNGTOPAM, {png.string()});
}

struct ConformanceCase {
  const char* file;
  bool alpha;
  int depth;
  int width = 37;
  int height = 23;
};

const ConformanceCase kConformance[] = {
    {"yuv420-8bit.avif", false, 8},   {"lossless-8bit.avif", false, 8}, {"yuv422-10bit.avif", false, 10},
    {"yuv444-12bit.avif", false, 12}, {"alpha-8bit.avif", true, 8},     {"alpha-10bit.avif", true, 10},
    {"monochrome-8bit.avif", false, 8},
    // avifenc gives a sequence an (opaque) alpha track even from an RGB source.
    {"sequence-8bit.avif", true, 8},
    // Taller than the reader's bands of rows.
    {"tall-yuv422-10bit.avif", false, 10, 40, 150}, {"tall-monochrome-12bit.avif", false, 12, 40, 150},
};

TEST(AvifConformance, ReferenceEncoderFilesDecodeAsAvifdecDecodesThem) {
  ScratchDir scratch;
  for (const ConformanceCase& c : kConformance) {
    SCOPED_TRACE(c.file);
    const std::optional<Raster> reference = Avifdec(Fixture(c.file), c.alpha, scratch);
    ASSERT_TRUE(reference);
    const Decoding ours = ExpectDecodesEveryWay(ReadBytes(Fixture(c.file)), ComponentDecoder(ioftAVIF), 13);
    ASSERT_FALSE(ours.aborted);
    EXPECT_EQ(ours.picture.channels, c.alpha ? 4 : 3);
    EXPECT_EQ(CompareRasters(ToRgb(*reference), ours.picture), "");

    VUdezaZeDE io;
    io.ReadParamsFromFile(Fixture(c.file).string());
    EXPECT_EQ(io.Params().FileType, ioftAVIF);
    EXPECT_EQ(io.Params().Width, c.width);
    EXPECT_EQ(io.Params().Height, c.height);
    EXPECT_EQ(io.Params().AvifDepth, c.depth);
    EXPECT_EQ(io.Params().BitsPerSample, c.depth);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.alpha ? 4 : 3);
  }
}

TEST(AvifReader, BrokenFilesAbort) {
  ExpectEveryFileAborts(FixturePath("avif/bad"), ioftAVIF);
  // Every prefix of a file with alpha: refused or whole, never a crash.
  const Bytes file = ReadBytes(Fixture("alpha-8bit.avif"));
  const Decoding whole = ComponentDecoder(ioftAVIF)(*StreamOf(file));
  const StreamDecoder decode = ComponentDecoder(ioftAVIF);
  for (size_t size = 0; size < file.size(); size += 3) {
    const Decoding cut = decode(*StreamOf(Truncated(file, size)));
    if (!cut.aborted) {
      EXPECT_EQ(CompareRasters(whole.picture, cut.picture), "") << size;
    }
  }
}

TEST(AvifReader, APreviewBudgetRefusesTheDeclaredSize) {
  ExpectPixelBudgetHonoured(Fixture("yuv420-8bit.avif"), 37, 23);
}

TEST(AvifRegistry, RegisteredAsIdSixteenAndRecognisedByContent) {
  std::vector<fs::path> files;
  for (const ConformanceCase& c : kConformance) files.push_back(Fixture(c.file));
  ExpectRegisteredAndRecognised(ioftAVIF, "AVIF", "Avif", files);
  // A file type box of another brand family is not AVIF.
  Bytes heic = ReadBytes(Fixture("yuv420-8bit.avif"));
  for (size_t at = 8; at + 4 <= 32; at += 4)
    if (std::string(heic.begin() + long(at), heic.begin() + long(at) + 4) == "avif") std::copy_n("heic", 4, heic.begin() + long(at));
  EXPECT_NE(FindStreamFormat(*StreamOf(heic)), ioftAVIF);
}

// --- Round trips through our writer and avifdec ---------------------------------

// Taller than the reader's bands of rows, so their seams are compared too.
constexpr int kWidth = 96;
constexpr int kHeight = 151;

struct RoundTrip {
  const char* name;
  int quality;
  int speed;
  int depth;
  bool alpha;
  double min_psnr;  // below quality 100
};

const RoundTrip kRoundTrips[] = {
    {"lossless", 100, 8, 8, false, 0},        {"lossless with alpha", 100, 10, 8, true, 0},
    {"q60 8-bit", 60, 8, 8, false, 30},       {"q90 10-bit with alpha", 90, 8, 10, true, 38},
    {"q75 12-bit", 75, 10, 12, false, 30},    {"q20 8-bit", 20, 10, 8, false, 24},
};

TEST(AvifRoundTrip, OurFilesReadBackThroughAvifdec) {
  ScratchDir scratch;
  for (const RoundTrip& trip : kRoundTrips) {
    SCOPED_TRACE(trip.name);
    TIEBitmap picture;
    FillRoundTripPicture(picture, kWidth, kHeight, trip.alpha);
    VUdezaZeDE io;
    io.SetAttachedIEBitmap(&picture);
    io.Params().AvifQuality = trip.quality;
    io.Params().AvifSpeed = trip.speed;
    io.Params().AvifDepth = trip.depth;
    const fs::path file = scratch / "out.avif";
    io.SaveToFile(file.string());
    ASSERT_FALSE(io.Aborted);

    const std::optional<Raster> theirs = Avifdec(file, trip.alpha, scratch);
    ASSERT_TRUE(theirs);
    const Raster original = RasterOf(picture);
    const Decoding ours = ComponentDecoder(ioftAVIF)(*StreamOf(ReadBytes(file)));
    ASSERT_FALSE(ours.aborted);
    EXPECT_EQ(CompareRasters(*theirs, ours.picture), "");
    VUdezaZeDE params;
    params.ReadParamsFromFile(file.string());
    EXPECT_EQ(params.Params().AvifDepth, trip.depth);
    if (trip.quality == 100) {
      EXPECT_EQ(CompareRasters(original, *theirs), "");
      continue;
    }
    ExpectCloseLossyReading(std::string("AVIF ") + trip.name, original, *theirs, trip.min_psnr, fs::file_size(file));
  }
}

}  // namespace
}  // namespace snaphook::testing
