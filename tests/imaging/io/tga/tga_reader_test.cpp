// The Targa reader on the fixtures made by tests/data/tga/make_fixtures.py:
// depths 1 and 4 with extension areas, colour maps beyond 256 entries,
// footers that point outside the file; and the defaults of files without
// a footer.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/io/format_probes.h"
#include "tests/imaging/io/tga/tga_test_support.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

Bytes Fixture(const std::string& name) { return ReadBytes(FixturePath("tga/" + name)); }

// Within a minute of now, as NowAsIODateTime gives it.
bool IsNow(TIODateTime value) { return std::abs(value - NowAsIODateTime()) < 60.0 / 86400; }

TEST(TgaReader, DepthOneWithAnExtensionArea) {
  TgaDecoded decoded = DecodeTga(Fixture("depth1-extension.tga"));
  ASSERT_FALSE(decoded.aborted);
  ASSERT_EQ(decoded.bitmap->PixelLayout(), ieplBilevel);
  ASSERT_EQ(decoded.bitmap->Width(), 10);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(WhiteAt(*decoded.bitmap, x, 0), x % 2 == 0) << x;
    EXPECT_TRUE(WhiteAt(*decoded.bitmap, x, 1)) << x;
  }
  const TIOParamsVals& params = *decoded.params;
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.TgaImageId, "one bit");
  EXPECT_EQ(params.TgaAuthorName, "Ann Author");
  EXPECT_EQ(params.TgaJobName, "Job name");
  // 2021-05-17 13:45:30: day 44333 after 1899-12-30.
  EXPECT_NEAR(params.TgaDateTime, 44333 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);
  EXPECT_EQ(params.TgaKeyColor, (TIEColorTriple{30, 20, 10}));
  EXPECT_DOUBLE_EQ(params.TgaAspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(params.TgaGamma, 10.0 / 45);
}

TEST(TgaReader, DepthFourThroughItsMapAndAMonthThirteenLeavesNow) {
  TgaDecoded decoded = DecodeTga(Fixture("depth4-bad-month.tga"));
  ASSERT_FALSE(decoded.aborted);
  ASSERT_EQ(decoded.bitmap->PixelLayout(), ieplRGB24);
  // Map entry i is blue 16 i, green 255 - 16 i, red i; the file is bottom-up.
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(RgbAt(*decoded.bitmap, x, 1), (std::vector<int>{x, 255 - 16 * x, 16 * x})) << x;
    const int top = 15 - x;
    EXPECT_EQ(RgbAt(*decoded.bitmap, x, 0), (std::vector<int>{top, 255 - 16 * top, 16 * top})) << x;
  }
  EXPECT_EQ(decoded.params->BitsPerSample, 4);
  EXPECT_EQ(decoded.params->ColorMapCount(), 16);
  EXPECT_FALSE(decoded.params->TgaGrayscale);
  EXPECT_TRUE(IsNow(decoded.params->TgaDateTime));
  // Zero ratios are "not set".
  EXPECT_DOUBLE_EQ(decoded.params->TgaAspectRatio, 1.0);
  EXPECT_DOUBLE_EQ(decoded.params->TgaGamma, 2.2);
}

TEST(TgaReader, FilesWithoutAUsableFooterGetTheDefaults) {
  for (const char* name : {"extension-past-end.tga", "map-300-entries.tga"}) {
    SCOPED_TRACE(name);
    TgaDecoded decoded = DecodeTga(Fixture(name));
    decoded.params->TgaAuthorName = "stale";
    TgaDecoded again = DecodeTga(Fixture(name));
    ASSERT_FALSE(again.aborted);
    EXPECT_EQ(again.params->TgaAuthorName, "");
    EXPECT_TRUE(IsNow(again.params->TgaDateTime));
    EXPECT_EQ(again.params->TgaKeyColor, kIOBlack);
    EXPECT_DOUBLE_EQ(again.params->TgaAspectRatio, 1.0);
    EXPECT_DOUBLE_EQ(again.params->TgaGamma, 2.2);
  }
}

TEST(TgaReader, AMapOfMoreThan256EntriesKeepsThePixelsAligned) {
  TgaDecoded decoded = DecodeTga(Fixture("map-300-entries.tga"));
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(RgbAt(*decoded.bitmap, 0, 0), (std::vector<int>{65, 35, 5}));
  EXPECT_EQ(RgbAt(*decoded.bitmap, 1, 0), (std::vector<int>{243, 249, 255}));
  EXPECT_EQ(decoded.params->ColorMapCount(), 256);
}

TEST(TgaReader, EightBitsWithoutAMapReadAsGrey) {
  TgaDecoded decoded = DecodeTga(ReadBytes(SharedTestData("pillow-tests/tga/common/200x32_l_bl_raw.tga")));
  ASSERT_FALSE(decoded.aborted);
  EXPECT_TRUE(decoded.params->TgaGrayscale);
  EXPECT_EQ(decoded.params->ColorMapCount(), 0);
  const std::vector<int> pixel = RgbAt(*decoded.bitmap, 7, 3);
  EXPECT_EQ(pixel[0], pixel[1]);
  EXPECT_EQ(pixel[1], pixel[2]);
}

TEST(TgaReader, TruncatedDataKeepsTheRowsRead) {
  // cross_scan_line_truncated.tga: run-length packets over row ends, cut.
  TgaDecoded whole = DecodeTga(ReadBytes(SharedTestData("pillow-tests/tga/cross_scan_line.tga")));
  TgaDecoded cut = DecodeTga(ReadBytes(SharedTestData("pillow-tests/tga/cross_scan_line_truncated.tga")));
  ASSERT_FALSE(whole.aborted);
  EXPECT_TRUE(cut.aborted);
  // Bottom-up: the last rows of the picture were read first.
  const int last = whole.bitmap->Height() - 1;
  EXPECT_EQ(RgbAt(*cut.bitmap, 0, last), RgbAt(*whole.bitmap, 0, last));
}

TEST(TgaProbe, PnmHeadersAreNotTakenForTarga) {
  struct Probe {
    std::string bytes;
    bool targa;
  };
  const std::string depth_24_top_down("\x18\x20", 2);
  const Probe probes[] = {
      // Byte 2 is a line feed (type 10) and byte 16 depth 24: a PNM header.
      {"P6\n" + std::string(13, '\0') + depth_24_top_down, false},
      {"P1\n" + std::string(13, '\0') + depth_24_top_down, false},
      // "P6" followed by another byte may be Targa.
      {std::string("P6\x02", 3) + std::string(13, '\0') + depth_24_top_down, true},
      {std::string("\0\0\x02", 3) + std::string(13, '\0') + depth_24_top_down, true},
  };
  for (const Probe& probe : probes) {
    toolkit::TMemoryStream stream;
    stream.WriteBuffer(probe.bytes.data(), static_cast<int64_t>(probe.bytes.size()));
    stream.SetPosition(0);
    EXPECT_EQ(ProbeTga(stream), probe.targa) << probe.bytes.substr(0, 2);
    EXPECT_EQ(stream.Position(), 0);
  }
}

}  // namespace
}  // namespace snaphook::testing
