// The PNG reader: what each kind of file becomes (layout, mask, parameters),
// how transparency and backgrounds are read, and what it keeps of damaged,
// oversized or cancelled files.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "imaging/io/png/png_probe.h"
#include "imaging/view/ieview.h"
#include "tests/imaging/io/png/png_test_support.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

// kBlue is also set as the background before a read, so a file without bKGD shows it unchanged.
constexpr TIEColorTriple kRed = CreateRGB(255, 0, 0);
constexpr TIEColorTriple kBlue = CreateRGB(0, 0, 255);

// A 10 x 2 picture of 1-bit rows: bits 1010101000, then their complement.
PngRecipe OneBitRecipe(uint8_t colour_type, const Bytes& palette = {}) {
  // Row 0 is 0xAA 0x00: bits 10101010 then 00 for pixels 8 and 9. Row 1 is 0x55 0xC0: 01010101
  // then 11, the exact complement.
  PngRecipe recipe{10, 2, 1, colour_type, {}, {{0xAA, 0x00}, {0x55, 0xC0}}};
  // Only palette files get a PLTE chunk; grey (colour type 0) gets none.
  if (!palette.empty()) recipe.chunks.push_back({"PLTE", palette});
  return recipe;
}

TEST(PngReader, OneBitFilesAreBilevelOnlyWhenTheirColoursAreBlackAndWhite) {
  struct Case {
    const char* name;
    PngRecipe recipe;
    TIEPixelLayout layout;
    TIEColorTriple zero_bit;  // the colour a 0 bit shows
    TIEColorTriple one_bit;
  };
  const TIEColorTriple black = CreateRGB(0, 0, 0), white = CreateRGB(255, 255, 255);
  const Case cases[] = {
      {"grey", OneBitRecipe(0), ieplBilevel, black, white},
      {"palette black, white", OneBitRecipe(3, {0, 0, 0, 255, 255, 255}), ieplBilevel, black, white},
      {"palette white, black", OneBitRecipe(3, {255, 255, 255, 0, 0, 0}), ieplBilevel, white, black},
      {"palette red, blue", OneBitRecipe(3, {255, 0, 0, 0, 0, 255}), ieplRGB24, kRed, kBlue},
  };
  // Only the two black-and-white palettes, in either order, stay bilevel; the red and blue palette
  // turns into RGB24 pixels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedPng decoded = DecodePng(BuildPng(c.recipe));
    ASSERT_FALSE(decoded.aborted);
    TIEBitmap& bitmap = *decoded.bitmap;
    ASSERT_EQ(bitmap.PixelLayout(), c.layout);
    EXPECT_EQ(decoded.params->BitsPerSample, 1);
    EXPECT_EQ(decoded.params->SamplesPerPixel, 1);
    for (int x = 0; x < 10; ++x) {
      // Pixels 0 to 7 follow the alternating bits of 0xAA. Pixels 8 and 9 take the top bits of
      // 0x00, so they are clear in row 0 and set in row 1.
      const bool set = x < 8 ? (x % 2 == 0) : false;
      EXPECT_EQ(bitmap.GetPixelRGB(x, 0), set ? c.one_bit : c.zero_bit) << x;
      EXPECT_EQ(bitmap.GetPixelRGB(x, 1), set ? c.zero_bit : c.one_bit) << x;
    }
  }
  // The palette is reported whichever way the pixels went.
  const DecodedPng coloured = DecodePng(BuildPng(cases[3].recipe));
  // The red and blue file became RGB24, yet its two palette entries stay in the parameters' colour
  // map, with blue as entry 1.
  ASSERT_EQ(coloured.params->ColorMapCount(), 2);
  EXPECT_EQ(coloured.params->ColorMap()[1], kBlue);
}

TEST(PngReader, TransparencyOfEveryColourTypeBecomesTheMask) {
  struct Case {
    const char* name;
    PngRecipe recipe;
    int32_t samples_per_pixel;
  };
  // Two pixels each: the first is the transparent one (or has alpha 0x40).
  const Case cases[] = {
      {"RGBA 8", {2, 1, 8, 6, {}, {{255, 0, 0, 0x40, 0, 0, 255, 255}}}, 4},
      {"grey+alpha 16", {2, 1, 16, 4, {}, {{0xFF, 0, 0x40, 0, 0, 0, 0xFF, 0xFF}}}, 2},
      {"RGB 8 colour key", {2, 1, 8, 2, {{"tRNS", U16s({255, 0, 0})}}, {{255, 0, 0, 0, 0, 255}}}, 3},
      {"RGB 16 colour key",
       {2, 1, 16, 2, {{"tRNS", U16s({0xFFFF, 0, 0})}}, {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}}},
       3},
      {"grey 8 key", {2, 1, 8, 0, {{"tRNS", U16s({7})}}, {{7, 200}}}, 1},
      {"grey 1 key", {2, 1, 1, 0, {{"tRNS", U16s({1})}}, {{0x80}}}, 1},
      {"palette 2-bit", {2, 1, 2, 3, {{"PLTE", {255, 0, 0, 0, 0, 255}}, {"tRNS", {0x40}}}, {{0x10}}}, 1},
      {"palette 1-bit black, white",
       {2, 1, 1, 3, {{"PLTE", {0, 0, 0, 255, 255, 255}}, {"tRNS", {0x40}}}, {{0x40}}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedPng decoded = DecodePng(BuildPng(c.recipe));
    ASSERT_FALSE(decoded.aborted);
    // Every case, even the 1-bit black-and-white palette that would otherwise be bilevel, comes
    // out as RGB24 with a separate mask.
    ASSERT_EQ(decoded.bitmap->PixelLayout(), ieplRGB24);
    ASSERT_NE(decoded.mask, nullptr);
    // Full is expected false because at least one mask pixel is not opaque.
    EXPECT_FALSE(decoded.mask->Full);
    // The reported samples follow the file's own channels: 4 for RGBA, 2 for grey plus alpha, 3
    // for RGB, and 1 for grey and palette.
    EXPECT_EQ(decoded.params->SamplesPerPixel, c.samples_per_pixel);
    const bool keyed = c.recipe.colour_type != 6 && c.recipe.colour_type != 4;
    // A grey or RGB colour key makes the matching first pixel fully transparent (0). Palette tRNS
    // gives index 0 alpha 0x40. RGBA and grey plus alpha carry 0x40, taken from the high byte of
    // the 16-bit 0x4000. In the 1-bit grey case, row 0x80 puts the key value 1 in pixel 0.
    EXPECT_EQ(decoded.mask->GetPixel(0, 0), keyed && c.recipe.colour_type != 3 ? 0 : 0x40);
    // Pixel 1 never matches a key, and palette index 1 has no tRNS entry, so it stays opaque.
    EXPECT_EQ(decoded.mask->GetPixel(1, 0), 255);
  }
  const DecodedPng rgba = DecodePng(BuildPng(cases[0].recipe));
  // Alpha goes only to the mask: the colour under alpha 0x40 stays pure red and is not blended.
  EXPECT_EQ(PixelAt(*rgba.bitmap, 0, 0), kRed);  // colour kept under the alpha
  EXPECT_EQ(PixelAt(*rgba.bitmap, 1, 0), kBlue);
}

TEST(PngReader, OpaqueFilesNeedNoMaskAndGiveSixteenBitsByTheirHighByte) {
  const PngRecipe recipe{2, 1, 16, 2, {}, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0, 0, 0x80, 0x01}}};
  const DecodedPng decoded = DecodePng(BuildPng(recipe));
  ASSERT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.params->BitsPerSample, 16);
  EXPECT_EQ(decoded.params->SamplesPerPixel, 3);
  // Each 16-bit sample keeps its high byte: 0x1234, 0x5678 and 0x9ABC give 0x12, 0x56 and 0x9A.
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), CreateRGB(0x12, 0x56, 0x9A));
  EXPECT_EQ(PixelAt(*decoded.bitmap, 1, 0), CreateRGB(0xFF, 0x00, 0x80));
  // No sample of the file is transparent, so without a caller's mask none is made.
  EXPECT_EQ(decoded.mask, nullptr);
  // A caller's mask is sized to the picture and left all opaque.
  auto stream = StreamOf(BuildPng(recipe));
  TIEMask given;
  // The mask starts at 7 x 7 so the test can see the reader resize it to the picture's 2 x 1.
  given.Allocate(7, 7, 1);
  TIEMask* mask = &given;
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  ReadPngStream(*stream, bitmap, params, false, mask, false, progress);
  EXPECT_FALSE(aborted);
  // The reader keeps the caller's mask object and resizes it in place.
  EXPECT_EQ(mask, &given);
  EXPECT_EQ(given.Width(), 2);
  EXPECT_EQ(given.BitsPerPixel(), 8);
  EXPECT_TRUE(given.Full);
  EXPECT_EQ(given.GetPixel(1, 0), 255);
}

TEST(PngReader, ReusesAPictureOfTheSameSizeWithoutKeepingItsPixels) {
  TIEBitmap bitmap;
  bitmap.Allocate(4, 3, ieplRGB24);
  bitmap.Fill(0x7F);
  bitmap.AlphaChannel();
  // The storage address is taken before the read so the test can tell whether the reader
  // reallocated.
  const uint8_t* storage = bitmap.RowPointer(0);
  const Bytes file = BuildPng({4, 3, 8, 2, {}, {Bytes(12, 0x11), Bytes(12, 0x22), Bytes(12, 0x33)}});
  // Cutting 20 bytes removes IEND's 12, the IDAT CRC's 4 and the last 4 bytes of compressed data.
  auto stream = StreamOf(Truncated(file, file.size() - 20));  // the image data is cut short
  TIEMask* mask = nullptr;
  TIOParamsVals params;
  bool aborted = false;
  TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  ReadPngStream(*stream, bitmap, params, false, mask, false, progress);
  EXPECT_TRUE(aborted);
  // Same size, same storage: the buffer is reused, but the alpha channel and the 0x7F fill are not
  // kept, so the undecoded last pixel is black.
  EXPECT_EQ(bitmap.RowPointer(0), storage);
  EXPECT_FALSE(bitmap.HasAlphaChannel());
  EXPECT_EQ(PixelAt(bitmap, 3, 2), CreateRGB(0, 0, 0));
}

TEST(PngReader, ResolutionComesFromPhysInMetresElseTheScreen) {
  // The guard fixes the screen resolution at 101 x 102, so the fallback cases can be told apart
  // from a stated resolution.
  const ScreenDpiGuard screen(101, 102);
  struct Case {
    Bytes phys;  // empty: no chunk
    int32_t dpi_x, dpi_y;
  };
  // Unit 1 is metres. 0x0B13 = 2835 px/m × 0.0254 ≈ 72.01 gives 72 dpi, and 0x0F61 = 3937 px/m ≈
  // 99.998 gives 100.
  const Bytes metre_2835_3937 = {0, 0, 0x0B, 0x13, 0, 0, 0x0F, 0x61, 1};
  // Unit 0 (unknown) with the same 2835 falls back to the screen's resolution, as do zero values
  // in metres.
  const Bytes unknown_unit = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 0};
  const Bytes zero = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (const Case& c : {Case{metre_2835_3937, 72, 100}, Case{{}, 101, 102}, Case{unknown_unit, 101, 102},
                        Case{zero, 101, 102}}) {
    PngRecipe recipe{1, 1, 8, 0, {}, {{9}}};
    if (!c.phys.empty()) recipe.chunks.push_back({"pHYs", c.phys});
    const DecodedPng decoded = DecodePng(BuildPng(recipe), {.params_only = true, .no_alpha_mask = true});
    EXPECT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.params->DpiX, c.dpi_x);
    EXPECT_EQ(decoded.params->DpiY, c.dpi_y);
  }
}

TEST(PngReader, ParameterReadsTakeTheBackgroundAtTheFilesDepth) {
  struct Case {
    const char* name;
    PngRecipe recipe;
    TIEColorTriple expected;
  };
  const TIEColorTriple orange = CreateRGB(255, 128, 0);
  const Case cases[] = {
      {"RGB 16", {1, 1, 16, 2, {{"bKGD", U16s({65280, 32768, 0})}}, {Bytes(6)}}, orange},
      {"RGB 8", {1, 1, 8, 2, {{"bKGD", U16s({255, 128, 0})}}, {Bytes(3)}}, orange},
      {"grey 4", {1, 1, 4, 0, {{"bKGD", U16s({5})}}, {{0}}}, CreateRGB(85, 85, 85)},
      {"grey 16", {1, 1, 16, 0, {{"bKGD", U16s({0x7F01})}}, {Bytes(2)}}, CreateRGB(0x7F, 0x7F, 0x7F)},
      {"palette", {1, 1, 8, 3, {{"PLTE", {1, 2, 3, 255, 128, 0}}, {"bKGD", {1}}}, {{0}}}, orange},
      {"none: the colour set before stays", {1, 1, 8, 2, {}, {Bytes(3)}}, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedPng decoded =
        DecodePng(BuildPng(c.recipe), {.params_only = true,
                                     .no_alpha_mask = true,
                                     .setup = [](TIOParamsVals& p) { p.PngBackgroundColor = kBlue; }});
    EXPECT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.params->PngBackgroundColor, c.expected);
    // A parameter read allocates neither pixels nor a mask.
    EXPECT_EQ(decoded.bitmap->Width(), 0);
    EXPECT_EQ(decoded.mask, nullptr);
  }
}

TEST(PngReader, WithoutAMaskTransparencyIsCompositedOntoTheBackground) {
  // Blue at alpha 0x40 and opaque red, over the file's bKGD (green) or the
  // parameters' background (white) when the file has none.
  PngRecipe recipe{2, 1, 8, 6, {}, {{0, 0, 255, 0x40, 255, 0, 0, 255}}};
  const DecodedPng on_params = DecodePng(
      BuildPng(recipe), {.no_alpha_mask = true, .setup = [](TIOParamsVals& p) { p.PngBackgroundColor = CreateRGB(255, 255, 255); }});
  ASSERT_FALSE(on_params.aborted);
  EXPECT_EQ(on_params.mask, nullptr);
  // Blue at alpha 64 over white: red and green become 255 × (255 − 64) / 255 = 191, and blue stays
  // 255.
  EXPECT_EQ(PixelAt(*on_params.bitmap, 0, 0), CreateRGB(191, 191, 255));
  EXPECT_EQ(PixelAt(*on_params.bitmap, 1, 0), kRed);
  recipe.chunks.push_back({"bKGD", U16s({0, 255, 0})});
  const DecodedPng on_file = DecodePng(BuildPng(recipe), {.no_alpha_mask = true});
  // Over the file's green: red 0, green 255 × 191 / 255 = 191, blue 255 × 64 / 255 = 64. The
  // file's bKGD wins over the parameters' background.
  EXPECT_EQ(PixelAt(*on_file.bitmap, 0, 0), CreateRGB(0, 191, 64));
}

TEST(PngReader, InterlacedFilesDecodeLikeTheirPlainTwins) {
  // PngSuite holds each basic picture plain (basn) and Adam7 (basi).
  for (const char* kind : {"0g01", "0g02", "0g04", "0g08", "0g16", "2c08", "2c16", "3p01", "3p02", "3p04", "3p08",
                           "4a08", "4a16", "6a08", "6a16"}) {
    SCOPED_TRACE(kind);
    const auto load = [](const std::string& name) {
      toolkit::TFileStream file(SharedTestData("pngsuite/" + name + ".png").string(), toolkit::TFileMode::fmOpenRead);
      return DecodePngStream(file);
    };
    const DecodedPng plain = load(std::string("basn") + kind);
    const DecodedPng interlaced = load(std::string("basi") + kind);
    ASSERT_FALSE(plain.aborted);
    ASSERT_FALSE(interlaced.aborted);
    // Besides matching pixels, the interlaced read must report itself as interlaced in the
    // parameters.
    EXPECT_TRUE(interlaced.params->PngInterlaced);
    ASSERT_EQ(interlaced.bitmap->PixelLayout(), plain.bitmap->PixelLayout());
    for (int y = 0; y < plain.bitmap->Height(); ++y) {
      for (int x = 0; x < plain.bitmap->Width(); ++x) {
        ASSERT_EQ(interlaced.bitmap->GetPixelRGB(x, y), plain.bitmap->GetPixelRGB(x, y)) << x << "," << y;
        if (plain.mask) {
          ASSERT_EQ(interlaced.mask->GetPixel(x, y), plain.mask->GetPixel(x, y)) << x << "," << y;
        }
      }
    }
    // Both files of a pair either carry a mask or neither does.
    EXPECT_EQ(interlaced.mask == nullptr, plain.mask == nullptr);
    // One progress unit per row and pass: the last report is 100 %.
    EXPECT_EQ(interlaced.progress.size(), plain.progress.size() * 7);
    // Adam7's seven passes each report per row, so there are seven times the plain file's reports,
    // ending at 100.
    EXPECT_EQ(interlaced.progress.back(), 100);
  }
}

// A 4 x 3 RGB picture with three rows of distinct colours.
PngRecipe ThreeRows() {
  // Each row is 4 pixels × 3 bytes = 12 bytes of one value, so the row a pixel came from shows in
  // its grey level.
  return {4, 3, 8, 2, {}, {Bytes(12, 0x11), Bytes(12, 0x22), Bytes(12, 0x33)}};
}

TEST(PngReader, DamageAfterTheLastRowKeepsTheCompletePicture) {
  const Bytes file = BuildPng(ThreeRows());
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Dropping 6 bytes leaves IEND's length and half its type, with no CRC.
  Bytes cut_iend(file.begin(), file.end() - 6);
  Bytes bad_iend_crc = file;
  bad_iend_crc.back() ^= 1;
  // The 12 bytes of IEND are replaced by a 4-byte IDAT with a zero CRC, and no IEND follows.
  Bytes trailing_junk_chunk = Bytes(file.begin(), file.end() - 12);
  const Bytes junk = {0, 0, 0, 4, 'I', 'D', 'A', 'T', 1, 2, 3, 4, 0, 0, 0, 0};  // a second IDAT, bad CRC
  trailing_junk_chunk.insert(trailing_junk_chunk.end(), junk.begin(), junk.end());
  for (const Case& c : {Case{"cut IEND", cut_iend}, Case{"IEND CRC", bad_iend_crc},
                        Case{"junk chunk after the data", trailing_junk_chunk}}) {
    SCOPED_TRACE(c.name);
    const DecodedPng decoded = DecodePng(c.bytes);
    EXPECT_FALSE(decoded.aborted);
    // The bottom-right pixel is 0x33 only when all three rows were decoded.
    EXPECT_EQ(PixelAt(*decoded.bitmap, 3, 2), CreateRGB(0x33, 0x33, 0x33));
  }
}

TEST(PngReader, DamageInsideTheImageDataIsRefusedKeepingTheRowsDecoded) {
  const Bytes file = BuildPng(ThreeRows());
  // IEND is 12 bytes, and the 4 bytes before it are the IDAT's CRC.
  const size_t idat_crc = file.size() - 12 - 4;  // the last 4 bytes before IEND
  Bytes bad_crc = file;
  bad_crc[idat_crc] ^= 0x80;
  // Ending 6 bytes before that CRC cuts inside the compressed data itself.
  Bytes cut_in_data(file.begin(), file.begin() + long(idat_crc - 6));
  for (const Bytes& bytes : {bad_crc, cut_in_data}) {
    const DecodedPng decoded = DecodePng(bytes);
    EXPECT_TRUE(decoded.aborted);
    // A refused file still gives a picture of the declared height; the rows that never arrived
    // read as zero.
    ASSERT_EQ(decoded.bitmap->Height(), 3);
    EXPECT_EQ(PixelAt(*decoded.bitmap, 3, 2), CreateRGB(0, 0, 0));  // never stale memory
  }
  // libpng reads image data in blocks of 8 KiB: a large file cut short still
  // shows the rows that arrived.
  PngRecipe noisy{256, 256, 8, 2, {}, {}};
  uint32_t seed = 1;
  for (int y = 0; y < 256; ++y) {
    Bytes row(256 * 3);
    // Noise barely compresses, so file bytes track rows nearly in proportion. Two thirds of the
    // file holds row 100 but not row 255.
    for (uint8_t& sample : row) sample = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    noisy.rows.push_back(row);
  }
  const Bytes whole = BuildPng(noisy);
  const DecodedPng reference = DecodePng(whole);
  const DecodedPng cut = DecodePng(Bytes(whole.begin(), whole.begin() + long(whole.size() * 2 / 3)));
  EXPECT_TRUE(cut.aborted);
  EXPECT_EQ(PixelAt(*cut.bitmap, 17, 100), PixelAt(*reference.bitmap, 17, 100));
  EXPECT_EQ(PixelAt(*cut.bitmap, 17, 255), CreateRGB(0, 0, 0));
}

TEST(PngReader, DeclaredSizesPassTheSizeGuardBeforeAnythingIsAllocated) {
  // 1,000,000 x 1,000,000 grey pixels declared by a few dozen bytes of data.
  PngRecipe bomb{1000000, 1000000, 1, 0, {}, {}};
  // One row of 125000 bytes is the 1,000,000 one-bit pixels of the first line, and the rest is
  // missing.
  bomb.rows.push_back(Bytes(125000));
  const DecodedPng refused = DecodePng(BuildPng(bomb));
  EXPECT_TRUE(refused.aborted);
  EXPECT_EQ(refused.bitmap->Width(), 0);
  EXPECT_EQ(refused.mask, nullptr);
  // Its header alone is still described.
  const DecodedPng described = DecodePng(BuildPng(bomb), {.params_only = true, .no_alpha_mask = true});
  EXPECT_FALSE(described.aborted);
  // A parameter read only describes the header, so the guard does not stop it.
  EXPECT_EQ(described.params->Width, 1000000);
  // A caller's pixel budget is a limit too.
  const Bytes small = BuildPng(ThreeRows());
  // ThreeRows holds 4 × 3 = 12 pixels: a budget of 11 refuses it, and 12 lets it through.
  EXPECT_TRUE(DecodePng(small, {.max_pixels = 11}).aborted);
  EXPECT_FALSE(DecodePng(small, {.max_pixels = 12}).aborted);
}

// Remembers the largest read asked of it: libpng asks for a chunk whole only
// once it holds a buffer of the chunk's declared length.
class ReadSizeRecordingStream : public toolkit::TMemoryStream {
public:
  int64_t Read(void* buffer, int64_t count) override {
    // The size asked for is recorded before the read, even when fewer bytes remain.
    largest_read = std::max(largest_read, count);
    return TMemoryStream::Read(buffer, count);
  }
  int64_t largest_read = 0;
};

TEST(PngReader, AncillaryChunksItDoesNotUseCostNoMemory) {
  const DecodedPng reference = DecodePng(BuildPng(ThreeRows()));
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "pCAL", "sCAL", "iCCP", "gAMA", "tIME"}) {
    PngRecipe recipe = ThreeRows();
    recipe.chunks.push_back({type, Bytes(64, 'a')});
    Bytes file = BuildPng(recipe);
    const DecodedPng decoded = DecodePng(file);
    EXPECT_FALSE(decoded.aborted) << type;
    EXPECT_EQ(PixelAt(*decoded.bitmap, 3, 2), PixelAt(*reference.bitmap, 3, 2)) << type;
    // The same chunk declaring 2 GiB in a file of a few hundred bytes: the
    // file ends inside it, and nothing near that size was ever asked for
    // (libpng steps over a skipped chunk in small pieces).
    const size_t length_at = std::string(file.begin(), file.end()).find(type) - 4;
    // The length was 64 = 0x00000040. Setting its top byte gives 0x7F000040, about 2 GiB.
    file[length_at] = 0x7F;
    for (const bool params_only : {true, false}) {
      ReadSizeRecordingStream stream;
      stream.WriteBuffer(file.data(), int64_t(file.size()));
      stream.SetPosition(0);
      EXPECT_TRUE(DecodePngStream(stream, {.params_only = params_only}).aborted) << type;
      // Every single request stays within 64 KiB, whether the read was a parameter read or a full
      // decode.
      EXPECT_LE(stream.largest_read, 64 << 10) << type;
    }
  }
}

// A stream that raises once `fail_after` bytes have been read.
class FailingStream : public toolkit::TMemoryStream {
public:
  explicit FailingStream(int64_t fail_after) : fail_after_(fail_after) {}
  int64_t Read(void* buffer, int64_t count) override {
    // The test is made before reading, so a read that would cross fail_after raises without
    // returning any bytes. With 0, the very first read raises.
    if (Position() + count > fail_after_) throw std::runtime_error("device gone");
    return TMemoryStream::Read(buffer, count);
  }

private:
  int64_t fail_after_;
};

TEST(PngReader, AStreamThatRaisesIsAFailureNotACrash) {
  const Bytes file = BuildPng(ThreeRows());
  // The stream fails at the signature, inside the header, or 20 bytes from the end, inside the
  // image data.
  for (int64_t fail_after : {int64_t{0}, int64_t{20}, int64_t(file.size() - 20)}) {
    FailingStream stream(fail_after);
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    stream.SetPosition(0);
    const DecodedPng decoded = DecodePngStream(stream);
    EXPECT_TRUE(decoded.aborted) << fail_after;
  }
}

TEST(PngReader, CancellingStopsAfterTheCurrentRow) {
  // After row 1 of 3 the progress is 33 % and the callback asks to stop, so row 2 is never
  // started.
  const DecodedPng decoded = DecodePng(BuildPng(ThreeRows()), {.cancel_at = [](int percent) { return percent >= 33; }});
  EXPECT_TRUE(decoded.aborted);
  // Only one report is made: the read stops right after the callback that cancelled it.
  EXPECT_EQ(decoded.progress, std::vector<int>({33}));
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 0), CreateRGB(0x11, 0x11, 0x11));
  // Row 0 (0x11) is kept, and row 1, which was never decoded, reads black.
  EXPECT_EQ(PixelAt(*decoded.bitmap, 0, 1), CreateRGB(0, 0, 0));
}

TEST(PngReader, ProbeLooksForTheSignatureAndPutsTheStreamBack) {
  const Bytes file = BuildPng(ThreeRows());
  Bytes shifted = {1, 2, 3};
  shifted.insert(shifted.end(), file.begin(), file.end());
  auto stream = StreamOf(shifted);
  // At position 0 the signature lies 3 bytes further on, so the probe must not find it.
  EXPECT_FALSE(PngProbe(*stream));
  stream->SetPosition(3);
  EXPECT_TRUE(PngProbe(*stream));
  // The probe reads the signature but puts the stream back where it was.
  EXPECT_EQ(stream->Position(), 3);
  // 7 bytes are one short of the 8-byte PNG signature.
  EXPECT_FALSE(PngProbe(*StreamOf(Bytes(file.begin(), file.begin() + 7))));
}

}  // namespace
}  // namespace snaphook::testing
