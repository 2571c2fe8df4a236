// The JPEG writer: settings that reach the file, markers written back, CMYK
// round trips, other pixel layouts, and failures.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "tests/imaging/io/jpeg/jpeg_test_support.h"

namespace snaphook::testing {
namespace {

// The bytes of a pixel are x*4, y*4 and 255 - x*2. Each channel varies differently, so a swap
// between them is visible.
void FillPattern(TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 4);
      row[3 * x + 1] = static_cast<uint8_t>(y * 4);
      row[3 * x + 2] = static_cast<uint8_t>(255 - x * 2);
    }
  }
}

// Each case sets params, encodes, and checks only what a fresh decode reports. So only settings
// recorded in the file can be checked. The last case can only check that the file decodes at the
// right size and is not progressive.
TEST(JpegWriter, SettingsReachTheFile) {
  TIEBitmap bitmap;
  bitmap.Allocate(40, 24, ieplRGB24);
  FillPattern(bitmap);
  struct Case {
    const char* name;
    std::function<void(TIOParamsVals&)> set;
    std::function<void(const TIOParamsVals&)> check;
  };
  const Case cases[] = {
      {"progressive", [](TIOParamsVals& p) { p.JpegProgressive = true; },
       [](const TIOParamsVals& p) { EXPECT_TRUE(p.JpegProgressive); }},
      {"grey", [](TIOParamsVals& p) { p.JpegColorSpace = ijcGray; },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.JpegColorSpace, ijcGray);
         EXPECT_EQ(p.SamplesPerPixel, 1);
       }},
      {"rgb", [](TIOParamsVals& p) { p.JpegColorSpace = ijcRGB; },
       [](const TIOParamsVals& p) { EXPECT_EQ(p.JpegColorSpace, ijcRGB); }},
      {"ycck", [](TIOParamsVals& p) { p.JpegColorSpace = ijcYCCK; },
       [](const TIOParamsVals& p) { EXPECT_EQ(p.JpegColorSpace, ijcYCCK); }},
      {"density", [](TIOParamsVals& p) { p.DpiX = 300; p.DpiY = 150; },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.DpiX, 300);
         EXPECT_EQ(p.DpiY, 150);
       }},
      {"no density", [](TIOParamsVals& p) { p.DpiX = p.DpiY = 0; },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.DpiX, 120);
         EXPECT_EQ(p.DpiY, 110);
       }},
      {"optimised, smoothed, fast DCT",
       [](TIOParamsVals& p) {
         p.JpegOptimizeCoding = true;
         p.JpegSmoothing = 30;
         p.JpegDctMethod = ijdIntFast;
       },
       [](const TIOParamsVals& p) { EXPECT_FALSE(p.JpegProgressive); }},
  };
  // The override also decides what a density of 0 reads back as: 120x110, as the "no density" case
  // expects.
  const ScreenDpiOverride screen(120, 110);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    c.set(params);
    const Bytes file = EncodeJpeg(bitmap, params);
    const Decoded decoded = DecodeJpeg(file);
    ASSERT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.bitmap->Width(), 40);
    EXPECT_EQ(decoded.bitmap->Height(), 24);
    c.check(*decoded.params);
  }
}

// The quality 10 file must be less than half the size of the quality 100 file. At quality 100,
// pixel 30 of rows 5 and 40 must come back within 4 per byte.
TEST(JpegWriter, QualityChangesTheFileSizeAndRgbOrderIsKept) {
  TIEBitmap bitmap;
  bitmap.Allocate(64, 64, ieplRGB24);
  FillPattern(bitmap);
  TIOParamsVals params;
  params.JpegQuality = 10;
  const size_t small = EncodeJpeg(bitmap, params).size();
  params.JpegQuality = 100;
  const Bytes best = EncodeJpeg(bitmap, params);
  EXPECT_LT(small * 2, best.size());
  const Decoded decoded = DecodeJpeg(best);
  for (int y : {5, 40}) {
    for (int channel = 0; channel < 3; ++channel) {
      // At x = 30 and y = 5 the bytes are 120, 20 and 195. All three are far apart, so two swapped
      // channels would miss by more than 4.
      EXPECT_NEAR(decoded.bitmap->RowPointer(y)[3 * 30 + channel], bitmap.RowPointer(y)[3 * 30 + channel], 4)
          << y << " " << channel;
    }
  }
}

// Markers from the list are written after the library's own JFIF APP0, in list order. The
// comment's payload is found just after its 2-byte length field.
TEST(JpegWriter, WritesTheMarkersItReadBackAfterItsOwnHeader) {
  const Bytes comment = {'h', 'e', 'l', 'l', 'o'};
  const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  TIEBitmap bitmap;
  bitmap.Allocate(16, 16, ieplRGB24);
  FillPattern(bitmap);
  TIOParamsVals params;
  params.JpegMarkers.AddMarker(0xE1, exif.data(), static_cast<int32_t>(exif.size()));
  params.JpegMarkers.AddMarker(0xFE, comment.data(), static_cast<int32_t>(comment.size()));
  const Bytes file = EncodeJpeg(bitmap, params);

  const std::vector<Segment> segments = HeaderSegments(file);
  ASSERT_GE(segments.size(), 4u);
  EXPECT_EQ(segments[0].code, 0xE0);  // the JFIF header libjpeg writes itself
  EXPECT_EQ(segments[1].code, 0xE1);
  EXPECT_EQ(segments[2].code, 0xFE);
  EXPECT_EQ(Bytes(file.begin() + long(segments[2].length_offset) + 2,
                  file.begin() + long(segments[2].length_offset + segments[2].length)),
            comment);

  // Read, write, read: the same markers come back, the JFIF header not doubled.
  const Decoded first = DecodeJpeg(file);
  ASSERT_EQ(first.params->JpegMarkers.Count(), 2);
  // The markers read back from the first file are written again. The leading JFIF header was
  // dropped on reading, so it is not written twice.
  const Bytes again = EncodeJpeg(*first.bitmap, *first.params);
  const Decoded second = DecodeJpeg(again);
  ASSERT_EQ(second.params->JpegMarkers.Count(), 2);
  EXPECT_EQ(MarkerData(second.params->JpegMarkers, 0), exif);
  EXPECT_EQ(MarkerData(second.params->JpegMarkers, 1), comment);
  EXPECT_EQ(HeaderSegments(again)[1].code, 0xE1);
}

// The jump buffer sits next to the libjpeg error manager so that error_exit can reach it from the
// common struct.
struct RawError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The CMYK samples exactly as stored, through plain libjpeg.
Bytes RawCmykSamples(const Bytes& file) {
  jpeg_decompress_struct cinfo;
  RawError error;
  cinfo.err = jpeg_std_error(&error.pub);
  // c->err points at pub, the first member of RawError, so the cast reaches the jump buffer. The
  // handler jumps back instead of returning, because libjpeg must not continue after error_exit.
  error.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<RawError*>(c->err)->jump, 1); };
  Bytes samples;
  // setjmp returns 0 on the first pass. After an error it returns 1, the block is skipped, and
  // whatever samples were sized by then are returned.
  if (setjmp(error.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Asking for JCS_CMYK output gives the four stored channels without converting them to RGB.
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    samples.resize(size_t{cinfo.output_width} * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
      // Each row is decoded straight into its place in samples, at 4 bytes per pixel.
      JSAMPROW row = samples.data() + size_t{cinfo.output_scanline} * cinfo.output_width * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  // The decompressor is destroyed on both the normal path and the error path.
  jpeg_destroy_decompress(&cinfo);
  return samples;
}

// Only the first stored pixel is compared with the expected raw values. The codec's own decode
// must then give back the exact source colour at (7, 7).
TEST(JpegWriter, CmykRoundTripsPureColours) {
  struct Case {
    const char* name;
    TIEColorTriple colour;
    Bytes cmyk;  // inverted: 255 = no ink
  };
  const Case cases[] = {
      {"red", CreateRGB(255, 0, 0), {255, 0, 0, 255}},
      {"black", CreateRGB(0, 0, 0), {0, 0, 0, 1}},
      {"white", CreateRGB(255, 255, 255), {255, 255, 255, 255}},
      {"dark teal", CreateRGB(0, 100, 100), {0, 255, 255, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One flat 8 x 8 block at quality 100 survives the DCT unchanged.
    TIEBitmap bitmap;
    bitmap.Allocate(8, 8, ieplRGB24);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) reinterpret_cast<TIEColorTriple*>(bitmap.RowPointer(y))[x] = c.colour;
    }
    TIOParamsVals params;
    params.JpegColorSpace = ijcCMYK;
    params.JpegQuality = 100;
    const Bytes file = EncodeJpeg(bitmap, params);
    const Bytes raw = RawCmykSamples(file);
    // 8 * 8 * 4 = 256 bytes: every pixel was decoded with 4 channels.
    ASSERT_EQ(raw.size(), 8u * 8 * 4);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 4), c.cmyk);
    const Decoded decoded = DecodeJpeg(file);
    ASSERT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.params->JpegColorSpace, ijcCMYK);
    EXPECT_EQ(decoded.params->SamplesPerPixel, 4);
    EXPECT_EQ(reinterpret_cast<const TIEColorTriple*>(decoded.bitmap->RowPointer(7))[7], c.colour);
  }
}

// A bilevel or Gray8 bitmap must encode to exactly the same bytes as an RGB24 bitmap with the same
// greys, and the source must keep its layout.
TEST(JpegWriter, OtherLayoutsAreWrittenAsTheirRgbCopy) {
  TIEBitmap bilevel;
  bilevel.Allocate(21, 9, ieplBilevel);
  TIEBitmap rgb;
  rgb.Allocate(21, 9, ieplRGB24);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 21; ++x) {
      // For example, (0, 0) gives 0 and is white, while (1, 0) gives 7 mod 5 = 2 and is black.
      const bool white = (x * 7 + y * 3) % 5 < 2;
      uint8_t* bits = bilevel.RowPointer(y);
      if (white) {
        // Bits are stored most significant first, so pixel x is bit 7 - (x % 8) of byte x / 8. A
        // set bit is white here.
        bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        // Bits are cleared as well as set, so the result does not depend on what Allocate left in
        // the row.
        bits[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      }
      uint8_t* pixel = rgb.RowPointer(y) + 3 * x;
      pixel[0] = pixel[1] = pixel[2] = white ? 255 : 0;
    }
  }
  TIOParamsVals params;
  EXPECT_EQ(EncodeJpeg(bilevel, params), EncodeJpeg(rgb, params));
  EXPECT_EQ(bilevel.PixelLayout(), ieplBilevel);

  TIEBitmap gray;
  gray.Allocate(21, 9, ieplGray8);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 21; ++x) {
      // The largest level is 20 * 12 + 8 = 248, so the cast never wraps.
      const uint8_t level = static_cast<uint8_t>(x * 12 + y);
      gray.RowPointer(y)[x] = level;
      uint8_t* pixel = rgb.RowPointer(y) + 3 * x;
      pixel[0] = pixel[1] = pixel[2] = level;
    }
  }
  EXPECT_EQ(EncodeJpeg(gray, params), EncodeJpeg(rgb, params));
  EXPECT_EQ(gray.PixelLayout(), ieplGray8);
}

// Accepts at most `room` bytes in all.
class ShortStream : public toolkit::TMemoryStream {
public:
  explicit ShortStream(int64_t room) : room_(room) {}
  // Each write takes min(count, room) bytes and reports that count. Once the room is used up,
  // every write returns 0, which the writer must treat as failing.
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t taken = std::min(count, room_);
    room_ -= taken;
    return TMemoryStream::Write(buffer, taken);
  }

private:
  int64_t room_;
};

// A room of 0 and a room of 70000 must both abort, so the noisy 600x400 picture at quality 95 has
// to need more than 70000 bytes. 2^30 bytes is room enough for a write that succeeds.
TEST(JpegWriter, AShortWriteSetsTheAbortFlag) {
  TIEBitmap bitmap;
  bitmap.Allocate(600, 400, ieplRGB24);
  for (int y = 0; y < 400; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < 1800; ++x) row[x] = static_cast<uint8_t>((x * 131 + y * 71) ^ (x * y));
  }
  TIOParamsVals params;
  params.JpegQuality = 95;
  for (int64_t room : {int64_t{0}, int64_t{70000}, int64_t{1} << 30}) {
    SCOPED_TRACE(room);
    ShortStream stream(room);
    bool aborted = false;
    TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    WriteJpegStream(stream, bitmap, params, progress);
    EXPECT_EQ(aborted, room < (int64_t{1} << 30));
  }
}

// A bitmap with no pixels makes the library fail. That must come out as EIEJpegException with this
// message, with the abort flag also set.
TEST(JpegWriter, LibraryErrorsRaiseAndSetTheAbortFlag) {
  TIEBitmap empty;  // no pixels: libjpeg refuses an empty image
  TIOParamsVals params;
  toolkit::TMemoryStream stream;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  try {
    WriteJpegStream(stream, empty, params, progress);
    FAIL() << "no exception";
  } catch (const EIEJpegException& error) {
    EXPECT_EQ(std::string(error.what()), "Jpeg corrupted file");
  }
  EXPECT_TRUE(aborted);

  // A marker segment holds at most 65533 bytes of data; the list takes 65535.
  TIEBitmap bitmap;
  bitmap.Allocate(8, 8, ieplRGB24);
  params.JpegMarkers.AddMarker(0xFE, nullptr, 65535);
  // The flag is reset so that the check after this call only sees what this write sets. The stream
  // from the first call is reused.
  aborted = false;
  EXPECT_THROW(WriteJpegStream(stream, bitmap, params, progress), EIEJpegException);
  EXPECT_TRUE(aborted);
}

}  // namespace
}  // namespace snaphook::testing
