// Every way the writer can go, checked by giftopnm: the file it writes must
// decode in netpbm to the same pixels and mask as in our reader, and those
// must be the source's (exactly for black and white and for palettes that
// hold every colour; within the quantizer's steps otherwise).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "imaging/io/lzw/install_hooks.h"
#include "tests/imaging/io/gif/gif_test_support.h"
#include "tests/imaging/io/gif/giftopnm_reference.h"

namespace snaphook::testing {
namespace {

// Source pictures, 37 x 23 so that neither side is a multiple of 8.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

void Bilevel(TIEBitmap& bitmap) {
  bitmap.Allocate(kWidth, kHeight, ieplBilevel);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if ((x * y + x) % 3 == 0) bitmap.RowPointer(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
}

// A picture of `colours` colours in blocks, each colour a multiple of 8 so
// that a 5-bit quantizer keeps it.
void Blocks(TIEBitmap& bitmap, int colours) {
  bitmap.Allocate(kWidth, kHeight, ieplRGB24);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int c = ((x / 3) + (y / 2) * 13) % colours;
      uint8_t* p = bitmap.RowPointer(y) + 3 * x;
      p[0] = uint8_t((c * 40) % 256 & 0xF8);
      p[1] = uint8_t((c * 88 + 16) % 256 & 0xF8);
      p[2] = uint8_t((255 - c * 24) & 0xF8);
    }
  }
}

// A smooth ramp of many colours.
void Ramp(TIEBitmap& bitmap) {
  bitmap.Allocate(kWidth, kHeight, ieplRGB24);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = bitmap.RowPointer(y) + 3 * x;
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 11);
      p[2] = uint8_t((x + y) * 4);
    }
}

struct Mode {
  const char* name;
  std::function<void(TIEBitmap&)> make;
  std::function<void(TIOParamsVals&)> set;
  int tolerance;  // per sample, against the source
};

TEST(GifRoundTrip, EveryWriterModeDecodesInGiftopnmAsInOurReader) {
  InstallLzwHooks();
  const Mode modes[] = {
      {"depth 1 from a bilevel picture", Bilevel, [](TIOParamsVals& p) { p.BitsPerSample = 1; }, 0},
      {"depth 1 from two colours, interlaced", [](TIEBitmap& b) { Blocks(b, 2); },
       [](TIOParamsVals& p) {
         p.BitsPerSample = 1;
         p.GifInterlaced = true;
       },
       255},
      {"depth 1 from many colours", Ramp, [](TIOParamsVals& p) { p.BitsPerSample = 1; }, 255},
      {"depth 2, 87a", [](TIEBitmap& b) { Blocks(b, 4); },
       [](TIOParamsVals& p) {
         p.BitsPerSample = 2;
         p.GifSignature = "GIF87a";
       },
       0},
      {"depth 4, transparent, at an offset", [](TIEBitmap& b) { Blocks(b, 16); },
       [](TIOParamsVals& p) {
         p.BitsPerSample = 4;
         p.GifTransparent = true;
         p.GifTransparentColor = CreateRGB(255 & 0xF8, 16, 0);  // colour 0 of the blocks
         p.GifFrameLeft = 300;
         p.GifFrameTop = 7;
       },
       0},
      {"depth 6, interlaced", [](TIEBitmap& b) { Blocks(b, 50); }, [](TIOParamsVals& p) {
         p.BitsPerSample = 6;
         p.GifInterlaced = true;
       },
       0},
      // 851 colours of a ramp in 256: the network's palette lies up to a few steps away.
      {"depth 8 from many colours", Ramp, [](TIOParamsVals& p) { p.BitsPerSample = 8; }, 40},
      // The box quantizer keeps 5 bits: white comes back as 248.
      {"depth 3 from a bilevel picture", Bilevel, [](TIOParamsVals& p) { p.BitsPerSample = 3; }, 7},
  };
  ScratchDir scratch;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    TIEBitmap source;
    mode.make(source);
    TIOParamsVals params;
    mode.set(params);
    const GifWrite written = WriteGifWith(source, params);
    ASSERT_FALSE(written.aborted);
    const auto file = scratch.WriteFile("written.gif", std::string(written.file.begin(), written.file.end()));
    const Reference reference = RunGiftopnm(file, 0, scratch);
    ASSERT_TRUE(reference.ok) << reference.error;

    InstallLzwHooks();
    TIOParamsVals back;
    const auto read = ReadGifWith(written.file, back);
    ASSERT_FALSE(read->aborted);
    ASSERT_EQ(reference.picture.width, kWidth);
    ASSERT_EQ(reference.picture.height, kHeight);
    EXPECT_EQ(back.GifInterlaced, params.GifInterlaced);
    EXPECT_EQ(back.GifFrameLeft, params.GifFrameLeft);
    EXPECT_EQ(back.GifSignature, params.GifSignature);
    int beyond_tolerance = 0;
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const TIEColorTriple ours = read->bitmap.GetPixelRGB(x, y);
        const TIEColorTriple was = source.GetPixelRGB(x, y);
        const uint8_t* theirs = reference.picture.rgb.data() + 3 * (y * kWidth + x);
        ASSERT_EQ((Bytes{ours.r, ours.g, ours.b}), (Bytes{theirs[0], theirs[1], theirs[2]})) << x << "," << y;
        worst = std::max({worst, std::abs(ours.r - was.r), std::abs(ours.g - was.g), std::abs(ours.b - was.b)});
        beyond_tolerance += std::abs(ours.r - was.r) > mode.tolerance || std::abs(ours.g - was.g) > mode.tolerance ||
                            std::abs(ours.b - was.b) > mode.tolerance;
        const uint8_t their_alpha = reference.alpha.rgb.empty() ? 255 : reference.alpha.rgb[3 * (y * kWidth + x)];
        ASSERT_EQ(read->mask->GetPixel(x, y), their_alpha) << x << "," << y;
      }
    }
    EXPECT_EQ(beyond_tolerance, 0) << "worst " << worst;
  }
}

}  // namespace
}  // namespace snaphook::testing
