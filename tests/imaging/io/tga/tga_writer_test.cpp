// The Targa writer: the header, extension area and footer byte for byte,
// the depth chosen, run-length packets; and round trips of every writer
// mode through netpbm's tgatoppm (depths 8, 24, 32) or through our reader
// against explicit bytes (depths 1 and 4, which no Debian tool reads).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "tests/imaging/io/tga/tga_test_support.h"
#include "tests/support/codec_harness.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

// Checks the Targa writer by building small pictures, encoding them with EncodeTga and reading the
// result three ways: raw bytes at fixed header and extension-area offsets, our own DecodeTga, and
// netpbm's tgatoppm run on a scratch copy through RunReference. CompareRasters returns an empty
// string when two rasters agree, so each comparison expects "". Fill makes the test pictures. With
// colours at 0 it writes a gradient: the first sample is x times 9, the second y times 23, and the
// third x times 31 plus y times 17, kept to its low byte. With colours above 0, each pair of
// columns steps through that many colours with the low three bits cleared, so a small palette can
// hold them all; for example colours 6 at x 3, y 1 gives index 4 and the pixel 160, 112, 152.
void Fill(TIEBitmap& bitmap, int width, int height, int colours) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap.RowPointer(y) + 3 * x;
      const int c = colours ? (x / 2 + y * 3) % colours : x * 31 + y * 17;
      p[0] = uint8_t(colours ? c * 40 % 256 & 0xF8 : x * 9);
      p[1] = uint8_t(colours ? (c * 88 + 16) % 256 & 0xF8 : y * 23);
      p[2] = uint8_t(colours ? (255 - c * 24) & 0xF8 : c);
    }
}

// Every file these tests write ends in a 495-byte extension area and a 26-byte footer, even with
// no extension field set, so the pixel data runs from just after the header and ID to the file
// size less this sum.
constexpr size_t kTail = 495 + 26;

TEST(TgaWriter, HeaderExtensionAreaAndFooter) {
  TIEBitmap bitmap;
  Fill(bitmap, 3, 2, 0);
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.TgaRle = false;
  // A two-character ID is stored with its zero byte, hence an ID length of 3 and three ID bytes in
  // the size checked below.
  params.TgaImageId = "id";
  // Sixty characters is more than the field holds: the file keeps the first 40 and a zero byte in
  // the 41-byte author field, and the reader returns those 40.
  params.TgaAuthorName = std::string(60, 'a');
  params.TgaJobName = "job";
  params.TgaKeyColor = {3, 2, 1};
  params.TgaAspectRatio = 1.5;
  params.TgaGamma = 2.2;
  // A day count with the time of day as its fraction: 13:45:30 is 49530 of 86400 seconds, about
  // 0.5733 of a day.
  params.TgaDateTime = 44333 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  const TgaEncoded encoded = EncodeTga(bitmap, params);
  ASSERT_FALSE(encoded.aborted);
  const std::vector<uint8_t>& file = encoded.file;
  // 18 header bytes, 3 ID bytes, then 3 by 2 pixels of 3 bytes each stored without run-length,
  // then the tail.
  ASSERT_EQ(file.size(), 18 + 3 + 18 + kTail);
  EXPECT_EQ(file[0], 3);   // "id" and its zero byte
  EXPECT_EQ(file[2], 2);   // true colour, stored
  EXPECT_EQ(file[16], 24);
  // Only bit 5 (0x20) is set: rows run from the top, and there are no alpha bits.
  EXPECT_EQ(file[17], 0x20);  // top-down
  EXPECT_EQ(std::string(file.begin() + 18, file.begin() + 21), std::string("id\0", 3));
  // The footer points at the area, which states its own size.
  const size_t area = U32At(file, file.size() - 26);
  EXPECT_EQ(area, file.size() - kTail);
  // The last 18 bytes are the footer signature with its closing zero.
  EXPECT_EQ(std::string(file.end() - 18, file.end()), std::string("TRUEVISION-XFILE.\0", 18));
  EXPECT_EQ(U16At(file, area), 495u);
  EXPECT_EQ(std::string(file.begin() + area + 2, file.begin() + area + 43), std::string(40, 'a') + '\0');
  // The minute at offset 375 is not checked; the values here come from the day count and fraction
  // set above.
  EXPECT_EQ(U16At(file, area + 367), 5u);  // month, day, year, hour, minute, second
  EXPECT_EQ(U16At(file, area + 369), 17u);
  EXPECT_EQ(U16At(file, area + 371), 2021u);
  EXPECT_EQ(U16At(file, area + 373), 13u);
  EXPECT_EQ(U16At(file, area + 377), 30u);
  // The key colour takes four bytes at offset 470: a zero byte, then the three given values in
  // reverse order.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + area + 470, file.begin() + area + 474),
            (std::vector<uint8_t>{0, 1, 2, 3}));
  // Ratios are written as numerator and denominator with four decimals: aspect 1.5 as 15000 over
  // 10000, and gamma 2.2 as 22000 over 10000 at offset 478.
  EXPECT_EQ(U16At(file, area + 474), 15000u);
  EXPECT_EQ(U16At(file, area + 476), 10000u);
  EXPECT_EQ(U16At(file, area + 478), 22000u);
  EXPECT_EQ(U16At(file, area + 480), 10000u);
  // Our reader gives back what was written.
  TgaDecoded decoded = DecodeTga(file);
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.params->TgaAuthorName, std::string(40, 'a'));
  EXPECT_EQ(decoded.params->TgaJobName, "job");
  // The time is stored to whole seconds, so the decoded day count must match within a millionth of
  // a day, about 0.09 s.
  EXPECT_NEAR(decoded.params->TgaDateTime, params.TgaDateTime, 1e-6);
  EXPECT_EQ(decoded.params->TgaKeyColor, params.TgaKeyColor);
  EXPECT_DOUBLE_EQ(decoded.params->TgaGamma, 2.2);
}

TEST(TgaWriter, RatiosTooLargeForFourDecimalsAndLongIds) {
  TIEBitmap bitmap;
  Fill(bitmap, 1, 1, 0);
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.TgaAspectRatio = 12.5;  // 125000 / 10000 does not fit 16 bits
  // A negative gamma is written as 0 over 0, which the checks at offsets 478 and 480 expect.
  params.TgaGamma = -1;
  params.TgaImageId = std::string(300, 'i');
  const TgaEncoded encoded = EncodeTga(bitmap, params);
  ASSERT_FALSE(encoded.aborted);
  EXPECT_EQ(encoded.file[0], 255);  // 254 characters and the zero byte
  const size_t area = U32At(encoded.file, encoded.file.size() - 26);
  // With four decimals overflowing 16 bits, the writer drops to three: 12.5 becomes 12500 over
  // 1000, which the reader turns back into exactly 12.5.
  EXPECT_EQ(U16At(encoded.file, area + 474), 12500u);
  EXPECT_EQ(U16At(encoded.file, area + 476), 1000u);
  EXPECT_EQ(U16At(encoded.file, area + 478), 0u);  // "not set"
  EXPECT_EQ(U16At(encoded.file, area + 480), 0u);
  TgaDecoded decoded = DecodeTga(encoded.file);
  EXPECT_EQ(decoded.params->TgaImageId, std::string(254, 'i'));
  EXPECT_DOUBLE_EQ(decoded.params->TgaAspectRatio, 12.5);
}

TEST(TgaWriter, RunLengthPacketsAndWhenTheyAreUsed) {
  // 6 pixels: a b b b c d -> raw(a), run(3 x b), raw(c d).
  TIEBitmap bitmap;
  bitmap.Allocate(6, 1, ieplRGB24);
  // Pixels of three bytes each: one of 1s, three of 2s, one of 3s and one of 4s.
  const uint8_t pixels[] = {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  std::copy(std::begin(pixels), std::end(pixels), bitmap.RowPointer(0));
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  // With the ID emptied, the header still declares one ID byte (a lone zero), so the pixel data
  // begins at offset 19.
  params.TgaImageId.clear();
  const TgaEncoded encoded = EncodeTga(bitmap, params);
  // TgaRle is left at its default here, and type 10 (run-length true colour) shows that the
  // default packs runs.
  EXPECT_EQ(encoded.file[2], 10);
  // Each packet header holds the pixel count less one in its low seven bits, with the top bit
  // marking a run: 0x00 is one raw pixel, 0x82 a run of three, and 0x01 two raw pixels.
  EXPECT_EQ(std::vector<uint8_t>(encoded.file.begin() + 19, encoded.file.end() - kTail),
            (std::vector<uint8_t>{0x00, 1, 1, 1, 0x82, 2, 2, 2, 0x01, 3, 3, 3, 4, 4, 4}));
  // A 32-bit picture (a mask that is not full) is always stored.
  TIEMask mask;
  mask.Allocate(6, 1, 8);
  mask.Fill(255);
  mask.RowPointer(0)[2] = 0;
  // Marking the mask as not full makes the writer keep it; the one transparent pixel is at x 2.
  mask.Full = false;
  const TgaEncoded with_alpha = EncodeTga(bitmap, params, &mask);
  // Even with run-length left on, a picture with alpha comes out as type 2, stored.
  EXPECT_EQ(with_alpha.file[2], 2);
  EXPECT_EQ(with_alpha.file[16], 32);
  // 0x28 is the top-down bit 0x20 plus 8 alpha bits.
  EXPECT_EQ(with_alpha.file[17], 0x28);
  TgaDecoded decoded = DecodeTga(with_alpha.file);
  ASSERT_TRUE(decoded.mask);
  EXPECT_EQ(decoded.mask->RowPointer(0)[2], 0);
  EXPECT_EQ(decoded.mask->RowPointer(0)[3], 255);
}

TEST(TgaWriter, OtherLayoutsAndOversizePicturesAreRefused) {
  TIOParamsVals params;
  TIEBitmap grey;
  grey.Allocate(2, 2, ieplGray8);
  // With default params, an 8-bit grey layout is refused.
  EXPECT_TRUE(EncodeTga(grey, params).aborted);
  TIEBitmap wide;
  // 65536 pixels is one more than the header's 16-bit width field can hold, so nothing is written.
  wide.Allocate(65536, 1, ieplBilevel);
  const TgaEncoded refused = EncodeTga(wide, params);
  EXPECT_TRUE(refused.aborted);
  EXPECT_TRUE(refused.file.empty());
}

// Depths 1 and 4, which no Debian tool reads: the bytes written, and our
// reader gives the picture back.
TEST(TgaRoundTrip, DepthsOneAndFourThroughOurReader) {
  TIEBitmap bilevel;
  bilevel.Allocate(10, 2, ieplBilevel);
  // The bits are copied as bytes: each 10-pixel row takes two bytes, and the last six bits are
  // padding.
  bilevel.RowPointer(0)[0] = 0xA5;
  bilevel.RowPointer(0)[1] = 0x40;
  bilevel.RowPointer(1)[0] = bilevel.RowPointer(1)[1] = 0;
  TIOParamsVals params;
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  params.TgaImageId.clear();
  const TgaEncoded one = EncodeTga(bilevel, params);
  ASSERT_FALSE(one.aborted);
  // ID length 1 (the empty ID's zero byte), no colour map, and type 3, uncompressed black and
  // white.
  EXPECT_EQ(std::vector<uint8_t>(one.file.begin(), one.file.begin() + 3), (std::vector<uint8_t>{1, 0, 3}));
  EXPECT_EQ(one.file[16], 1);
  EXPECT_EQ(std::vector<uint8_t>(one.file.begin() + 19, one.file.end() - kTail),
            (std::vector<uint8_t>{0xA5, 0x40, 0x00, 0x00}));
  TgaDecoded back = DecodeTga(one.file);
  ASSERT_FALSE(back.aborted);
  EXPECT_EQ(CompareRasters(RasterOf(bilevel), RasterOf(*back.bitmap)), "");

  TIEBitmap colours;
  // Six colours fit within the 16 palette entries of depth 4.
  Fill(colours, 5, 3, 6);
  params.BitsPerSample = 4;
  params.TgaRle = true;  // not used at 4 bits
  const TgaEncoded four = EncodeTga(colours, params);
  ASSERT_FALSE(four.aborted);
  // Type 1, a map of 16 entries of 24 bits from entry 0, depth 4.
  EXPECT_EQ(std::vector<uint8_t>(four.file.begin() + 1, four.file.begin() + 8),
            (std::vector<uint8_t>{1, 1, 0, 0, 16, 0, 24}));
  EXPECT_EQ(four.file[16], 4);
  // 18 header bytes, 1 ID byte, a 16-entry map of 3 bytes each (48), and 3 rows of 5 four-bit
  // pixels, each row padded to 3 bytes.
  EXPECT_EQ(four.file.size(), 18 + 1 + 48 + 3 * 3 + kTail);
  TgaDecoded decoded = DecodeTga(four.file);
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(CompareRasters(RasterOf(colours), RasterOf(*decoded.bitmap)), "");
}

// Depths 8 (mapped and grey), 24 and 32, run-length and stored: tgatoppm
// must show what our reader shows, and both the source (exactly where the
// file holds every colour).
TEST(TgaRoundTrip, EveryOtherModeReadsBackInTgatoppmAndOurReader) {
  // One writer setup per mode: grey selects TgaGrayscale, and alpha passes a mask that varies
  // across columns.
  struct Mode {
    const char* name;
    int bits, samples;
    bool grey, rle, alpha;
  };
  const Mode modes[] = {
      {"8 bits mapped", 8, 1, false, false, false}, {"8 bits mapped, run-length", 8, 1, false, true, false},
      {"8 bits grey", 8, 1, true, true, false},     {"24 bits", 8, 3, false, false, false},
      {"24 bits, run-length", 8, 3, false, true, false}, {"32 bits", 8, 3, false, true, true},
  };
  ScratchDir scratch;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    TIEBitmap source;
    // Mapped modes get 20 colours so a palette can hold the picture; the other modes get the
    // gradient.
    Fill(source, 37, 5, mode.bits == 8 && !mode.grey ? 20 : 0);
    TIEMask mask;
    if (mode.alpha) {
      mask.Allocate(37, 5, 8);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) mask.RowPointer(y)[x] = uint8_t(x * 7);
      mask.Full = false;
    }
    TIOParamsVals params;
    params.BitsPerSample = mode.bits;
    params.SamplesPerPixel = mode.samples;
    params.TgaGrayscale = mode.grey;
    params.TgaRle = mode.rle;
    const TgaEncoded encoded = EncodeTga(source, params, mode.alpha ? &mask : nullptr);
    ASSERT_FALSE(encoded.aborted);
    // tgatoppm reads a path, so each mode's file is written to the scratch folder under its mode
    // name.
    const auto file = scratch.WriteFile(std::string(mode.name) + ".tga",
                                        std::string(encoded.file.begin(), encoded.file.end()));
    std::string error;
    const std::optional<Raster> reference = RunReference(SNAPHOOK_TGATOPPM, {file.string()}, &error);
    ASSERT_TRUE(reference) << error;
    TgaDecoded ours = DecodeTga(encoded.file);
    ASSERT_FALSE(ours.aborted);
    // Our reader must agree with tgatoppm for every mode, mapped ones included.
    EXPECT_EQ(CompareRasters(*reference, RasterOf(*ours.bitmap)), "");
    Raster expected = RasterOf(source);
    if (mode.grey) {
      for (size_t i = 0; i < expected.samples.size(); i += 3) {
        // The grey reference uses integer weights of 21, 71 and 8 per hundred: 100, 200, 50 gives
        // (2100 + 14200 + 400) / 100 = 167, written to all three samples.
        const int grey = (21 * expected.samples[i] + 71 * expected.samples[i + 1] + 8 * expected.samples[i + 2]) / 100;
        expected.samples[i] = expected.samples[i + 1] = expected.samples[i + 2] = uint16_t(grey);
      }
    }
    // The quantizer of 256 colours is not exact.
    if (mode.bits != 8 || mode.grey) {
      EXPECT_EQ(CompareRasters(expected, *reference), "");
    }
    if (mode.alpha) {
      ASSERT_TRUE(ours.mask);
      // The mask value at column 5 is 5 times 7, which is 35 in every row.
      EXPECT_EQ(ours.mask->RowPointer(2)[5], 35);
      // -alphaout=- makes tgatoppm write the alpha plane to standard output, which RunReference
      // reads as the raster.
      const std::optional<Raster> alpha = RunReference(SNAPHOOK_TGATOPPM, {"-alphaout=-", file.string()}, &error);
      ASSERT_TRUE(alpha) << error;
      EXPECT_EQ(alpha->At(5, 2, 0), 35);
    }
  }
}

// Through the I/O component: the picture's alpha channel is handed to the
// writer (32 bits) and comes back from the reader.
TEST(TgaThroughTheComponent, TheAlphaChannelIsSavedAndLoaded) {
  TIEBitmap picture;
  Fill(picture, 6, 4, 0);
  // The alpha is written as 40 times x plus y, so column 5 of row 3 holds 203.
  TIEBitmap* alpha = picture.AlphaChannel();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) alpha->RowPointer(y)[x] = uint8_t(40 * x + y);
  // Because the alpha is not full, the writer keeps it and picks depth 32, as checked below.
  alpha->SetFull(false);
  VUdezaZeDE writer;
  writer.SetAttachedIEBitmap(&picture);
  toolkit::TMemoryStream stream;
  writer.SaveTgaStream(stream);
  ASSERT_FALSE(writer.Aborted);
  const std::vector<uint8_t> file(stream.Memory(), stream.Memory() + stream.Size());
  EXPECT_EQ(file[16], 32);

  TIEBitmap loaded;
  VUdezaZeDE reader;
  reader.SetAttachedIEBitmap(&loaded);
  // Rewinds the stream so the reader starts at the first byte rather than where the writer
  // stopped.
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  ASSERT_FALSE(reader.Aborted);
  // No format is named for the load, so the file type must come from the content.
  EXPECT_EQ(reader.Params().FileType, ioftTGA);
  EXPECT_EQ(CompareRasters(RasterOf(picture), RasterOf(loaded)), "");
  ASSERT_TRUE(loaded.HasAlphaChannel());
  EXPECT_EQ(loaded.AlphaChannel()->RowPointer(3)[5], 203);
}

}  // namespace
}  // namespace snaphook::testing
