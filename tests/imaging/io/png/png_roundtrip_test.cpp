// Every writer mode, read back by pngtopam: lossless modes give back the
// picture (and mask) exactly; palette files give what our reader reads from
// them, close to the picture.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/imaging/io/png/png_reference.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

// The picture size is odd in both directions, so 1-bit rows end in a partly used byte (37 pixels
// fill 5 bytes, 3 bits spare).
constexpr int kWidth = 37;
constexpr int kHeight = 23;

TIEColorTriple Gradient(int x, int y) {
  // Each channel wraps through uint8_t, so the right and bottom edges fold back: x = 36 gives 252,
  // y = 22 gives 242.
  return CreateRGB(uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * y) ^ (x + 3 * y)));
}

// 50 colours: a palette holds them all, the quantizer finds them closely.
TIEColorTriple FewColours(int x, int y) { return CreateRGB(uint8_t((x / 4) * 25), uint8_t((y / 5) * 50), 90); }

// Columns 0 to 2 are fully transparent, columns 31 to 36 are partly transparent (31 × 6 = 186 up
// to 216), and the rest is opaque.
std::unique_ptr<TIEMask> FeatheredMask() {
  auto mask = std::make_unique<TIEMask>();
  mask->Allocate(kWidth, kHeight, 8);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) mask->SetPixel(x, y, x < 3 ? 0 : x > 30 ? x * 6 : 255);
  }
  // The mask is marked not full because it holds values below 255.
  mask->Full = false;
  return mask;
}

struct Mode {
  const char* name;
  std::function<void(TIOParamsVals&)> setup;
  TIEColorTriple (*colour)(int, int);
  bool bilevel;     // the picture is ieplBilevel (a checkerboard)
  bool with_mask;
  bool lossless;
};

// Only the palette mode is lossy, and it is also the only mode that sets one sample per pixel and
// a background colour.
const Mode kModes[] = {
    {"RGB", [](TIOParamsVals&) {}, Gradient, false, false, true},
    {"RGBA", [](TIOParamsVals&) {}, Gradient, false, true, true},
    {"grey 1-bit", [](TIOParamsVals& p) { p.BitsPerSample = 1; }, nullptr, true, false, true},
    {"palette with background",
     [](TIOParamsVals& p) {
       p.SamplesPerPixel = 1;
       p.PngBackgroundColor = CreateRGB(10, 200, 30);
     },
     FewColours, false, true, false},
    {"interlaced RGB", [](TIOParamsVals& p) { p.PngInterlaced = true; }, Gradient, false, false, true},
    {"interlaced RGBA", [](TIOParamsVals& p) { p.PngInterlaced = true; }, Gradient, false, true, true},
    {"interlaced grey 1-bit",
     [](TIOParamsVals& p) {
       p.PngInterlaced = true;
       p.BitsPerSample = 1;
     },
     nullptr, true, false, true},
    {"filter none", [](TIOParamsVals& p) { p.PngFilter = 0; }, Gradient, false, false, true},
    {"filter sub", [](TIOParamsVals& p) { p.PngFilter = 1; }, Gradient, false, false, true},
    {"filter Paeth", [](TIOParamsVals& p) { p.PngFilter = 2; }, Gradient, false, false, true},
    {"adaptive filters", [](TIOParamsVals& p) { p.PngFilter = 7; }, Gradient, false, true, true},
    {"level 0", [](TIOParamsVals& p) { p.PngCompressionLevel = 0; }, Gradient, false, false, true},
    {"level 9", [](TIOParamsVals& p) { p.PngCompressionLevel = 9; }, Gradient, false, true, true},
    {"default level", [](TIOParamsVals& p) { p.PngCompressionLevel = -1; }, Gradient, false, false, true},
};

// Bilevel modes have a null colour function, so they must take this path and never reach FillRgb.
void MakePicture(const Mode& mode, TIEBitmap& picture) {
  if (!mode.bilevel) return FillRgb(picture, kWidth, kHeight, mode.colour);
  picture.Allocate(kWidth, kHeight, ieplBilevel);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = picture.RowPointer(y);
    for (int x = 0; x < kWidth; ++x) {
      // The stripes are three pixels wide and shift by one each row. Bits are packed most
      // significant first, so x = 10 lands in byte 1 under mask 0x20. Each bit is set or cleared
      // explicitly, so the outcome does not depend on what Allocate left in the row.
      if ((x / 3 + y) % 2 == 0) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
      else row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
    }
  }
}

TEST(PngRoundTrip, EveryWriterModeReadsBackThroughPngtopam) {
  ScratchDir scratch;
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    TIEBitmap picture;
    MakePicture(mode, picture);
    const std::unique_ptr<TIEMask> mask = mode.with_mask ? FeatheredMask() : nullptr;
    TIOParamsVals params;
    mode.setup(params);
    bool aborted = false;
    const Bytes file = EncodePng(picture, params, mask.get(), &aborted);
    ASSERT_FALSE(aborted);
    const Reference reference = RunPngtopam(file, scratch / "written.png");
    ASSERT_TRUE(reference.picture) << reference.message;
    const DecodedPng ours = DecodePng(file);
    ASSERT_FALSE(ours.aborted);
    // Our reader must match pngtopam in every mode, lossy ones included.
    EXPECT_EQ(CompareWithReference(*ours.bitmap, ours.mask.get(), *reference.picture), "");
    if (mode.lossless) {
      EXPECT_EQ(CompareWithReference(picture, mask.get(), *reference.picture), "");
    } else {
      // Colours come through the quantizer: close, not equal; transparency
      // (entry 0) stays exactly where the mask was not opaque.
      Raster expected = RasterWithMask(picture, mask.get());
      // A palette marks each pixel as fully transparent or opaque, so any mask value below 255 is
      // expected as 0. That includes columns 31 to 36, not just 0 to 2.
      for (size_t at = 3; at < expected.samples.size(); at += 4) expected.samples[at] = expected.samples[at] == 255 ? 255 : 0;
      // pngtopam may emit samples wider than 8 bits, so they are scaled to 8 bits before comparing
      // with our 8-bit expectation.
      const Raster theirs = ToRgb(To8Bit(*reference.picture));
      for (size_t at = 0; at < expected.samples.size(); at += 4) {
        if (expected.samples[at + 3] == 0) {
          // The message gives the pixel index: at = 8 is pixel 2.
          ASSERT_EQ(theirs.samples[at + 3], 0) << at / 4;
          // Only the green sample of the background (10, 200, 30) is checked for transparent
          // pixels.
          ASSERT_EQ(theirs.samples[at + 1], 200) << at / 4;  // the background colour of entry 0
          continue;
        }
        // Each colour channel may be off by up to 16 after quantizing.
        for (size_t c = 0; c < 3; ++c) ASSERT_NEAR(theirs.samples[at + c], expected.samples[at + c], 16) << at / 4;
      }
    }
  }
}

}  // namespace
}  // namespace snaphook::testing
