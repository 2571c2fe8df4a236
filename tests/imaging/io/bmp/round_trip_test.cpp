// Every writer mode, each header kind x depth x RLE, written by us and read
// back by netpbm's bmptopnm and by our reader: both must see the same
// picture, and it must be the one written (24 and 1-bit exactly; 4 and
// 8-bit as the quantizer's palette maps it).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/io/quantize/iequantizer.h"

#include "tests/imaging/io/bmp/bmp_test_support.h"
#include "tests/support/codec_harness.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

constexpr int kWidth = 37;  // odd, and not a multiple of 8: every row has padding
constexpr int kHeight = 5;

// Stripes of `colours` colours (runs and literals for the RLE coder), or
// noise for 24 bits.
void MakePicture(TIEBitmap& bitmap, int depth) {
  bitmap.Allocate(kWidth, kHeight, ieplRGB24);
  const int colours = depth == 1 ? 2 : depth == 4 ? 12 : 40;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < kWidth; ++x) {
      const int c = x < 9 ? y % colours : (x * 7 + y * 3) % colours;
      const int noise = depth == 24 ? (x * 31 + y * 17) % 64 : 0;
      row[3 * x] = static_cast<uint8_t>(255 - 6 * c - noise);
      row[3 * x + 1] = static_cast<uint8_t>(c * 97 % 256);
      row[3 * x + 2] = static_cast<uint8_t>(6 * c + noise);
    }
  }
}

// The source as the writer's palette shows it: for 4 and 8 bits the
// quantizer (deterministic) built the same way, else the source itself.
std::unique_ptr<TIEBitmap> Expected(TIEBitmap& source, int depth) {
  auto expected = std::make_unique<TIEBitmap>();
  expected->Assign(&source);
  if (depth != 4 && depth != 8) return expected;
  std::vector<TIEColorTriple> palette(size_t{1} << depth);
  const TIEQuantizer quantizer(source, palette.data(), 1 << depth);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = expected->RowPointer(y);
    for (int x = 0; x < kWidth; ++x) {
      const TIEColorTriple colour = palette[quantizer.PaletteIndexOf({row[3 * x], row[3 * x + 1], row[3 * x + 2]})];
      row[3 * x] = colour.b;
      row[3 * x + 1] = colour.g;
      row[3 * x + 2] = colour.r;
    }
  }
  return expected;
}

struct Mode {
  TIOBmpHeaderKind kind;
  uint32_t header_size;
  int depth;
  bool rle;
};

std::string Describe(const Mode& mode) {
  return "header " + std::to_string(mode.header_size) + ", " + std::to_string(mode.depth) + " bits" +
         (mode.rle ? ", RLE asked" : "");
}

TEST(BmpRoundTrip, EveryWriterModeReadsBackTheSameThroughBmptopnmAndOurReader) {
  const struct {
    TIOBmpHeaderKind kind;
    uint32_t header_size;
    TIOBmpHeaderKind read_back;  // ibhOther is written as a 40-byte header
  } kinds[] = {{ibhOS2v1, 12, ibhOS2v1}, {ibhWin3, 40, ibhWin3}, {ibhOS2v2, 64, ibhOS2v2}, {ibhOther, 40, ibhWin3}};
  ScratchDir scratch;
  for (const auto& kind : kinds) {
    for (const int depth : {1, 4, 8, 24}) {
      for (const bool rle : {false, true}) {
        const Mode mode{kind.kind, kind.header_size, depth, rle};
        SCOPED_TRACE(Describe(mode));
        TIEBitmap source;
        MakePicture(source, depth);
        TIOParamsVals params;
        params.BmpHeaderKind = mode.kind;
        params.BmpCompression = rle ? 1 : 0;
        params.BitsPerSample = depth == 24 ? 8 : depth;
        params.SamplesPerPixel = depth == 24 ? 3 : 1;
        const BmpEncoded encoded = EncodeBmp(source, params);
        ASSERT_FALSE(encoded.aborted);
        ASSERT_EQ(U32At(encoded.file, 14), mode.header_size);
        const bool compressed = rle && mode.kind != ibhOS2v1 && (depth == 4 || depth == 8);
        if (mode.kind != ibhOS2v1) {
          EXPECT_EQ(U32At(encoded.file, 30), compressed ? (depth == 4 ? 2u : 1u) : 0u);
        }

        const BmpDecoded ours = DecodeBmp(encoded.file);
        ASSERT_FALSE(ours.aborted);
        EXPECT_EQ(ours.params->BmpHeaderKind, kind.read_back);
        EXPECT_EQ(ours.params->BmpCompression, compressed ? 1 : 0);
        const Raster decoded = RasterOf(*ours.bitmap);
        EXPECT_EQ(CompareRasters(RasterOf(*Expected(source, depth)), decoded), "");

        // netpbm does not read the 64-byte OS/2 header ("says height is zero").
        if (mode.kind == ibhOS2v2) continue;
        const auto file = scratch / ("mode.bmp");
        scratch.WriteFile("mode.bmp", std::string(encoded.file.begin(), encoded.file.end()));
        std::string error;
        const std::optional<Raster> reference = RunReference(SNAPHOOK_BMPTOPNM, {file.string()}, &error);
        ASSERT_TRUE(reference) << error;
        EXPECT_EQ(CompareRasters(*reference, decoded), "");
      }
    }
  }
}

}  // namespace
}  // namespace snaphook::testing
