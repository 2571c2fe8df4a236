// Every BMP of the shared suites (bmpsuite g/, q/, b/ and the image-rs set),
// decoded through the I/O component whole, trickled, cut and twice, and
// held against netpbm's bmptopnm. Each file has one verdict:
//   matches bmptopnm      - the same pixels;
//   matches its reference - bmptopnm refuses the file or decodes it wrongly
//                           (it ignores many bit-field masks and truncates
//                           5-bit values), and a decision of this codec
//                           decodes it: the suite's own expected picture
//                           (bmpsuite html/, image-rs reference/) must match,
//                           colour only, at the pixels it shows opaque;
//   decoded               - decoded by a decision, no reference exists;
//   refused               - the abort flag, cleanly (no crash, leak, hang).
// A file's verdict is its folder's unless the table below says otherwise.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/codec_harness.h"
#include "tests/support/conformance_suite.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

// Each file's expected outcome. Check turns it into an empty string on success, or into a message
// saying what went wrong.
enum class Verdict { kMatchesBmptopnm, kMatchesReference, kDecoded, kRefused };

// One table line. file is matched against each suite file's SuiteName, and why is printed with any
// failure so the reader sees the decision the verdict rests on.
struct Expectation {
  const char* file;  // below the shared test data folder
  Verdict verdict;
  // Read only for kMatchesReference; lines with other verdicts leave it null.
  const char* reference = nullptr;  // kMatchesReference: a PNG below the shared test data folder
  // Passed unchanged to CompareRasters. Only lines whose channels are wider than 8 bits, and the
  // one 5551 file, use 1.
  int tolerance = 0;
  const char* why = "";
};

// Suite pictures shared by several lines, since many files of one depth show the same image.
constexpr const char* kSuiteRgb16 = "bmpsuite/html/rgb16.png";
constexpr const char* kSuite565 = "bmpsuite/html/rgb16-565.png";
constexpr const char* kSuiteRgb24 = "bmpsuite/html/rgb24.png";
constexpr const char* kSuiteRgba32 = "bmpsuite/html/rgba32.png";
constexpr const char* kSuitePal8 = "bmpsuite/html/pal8.png";
// A 5-bit value of 3 scaled to 8 bits is 3 x 255 / 31 = 24.68. Truncation gives 24 and rounding
// gives 25, so bmptopnm and the suite picture differ by one.
constexpr const char* kTruncates = "bmptopnm truncates 5-bit values (3 of 31 gives 24; the suite rounds to 25)";
constexpr const char* kNoMasks = "bmptopnm ignores these bit-field masks";
constexpr const char* kWide = "channels wider than 8 bits; the reference was rounded from other precision";
constexpr const char* kDelta = "RLE deltas or early ends, which bmptopnm refuses; skipped pixels black";
constexpr const char* kOs2 = "OS/2 headers bmptopnm refuses (64-byte or 16-byte header, short colour table)";

// IMAGE_RS_BY_REF builds a kMatchesReference line at tolerance 0. Its reference is the same name
// under reference/ with .png appended, so "rgb16.bmp" is checked against
// image-rs-tests/reference/bmp/images/rgb16.bmp.png.
#define IMAGE_RS(name) "image-rs-tests/images/bmp/images/" name
#define IMAGE_RS_REF(name) "image-rs-tests/reference/bmp/images/" name ".png"
#define IMAGE_RS_BY_REF(name, why) {IMAGE_RS(name), Verdict::kMatchesReference, IMAGE_RS_REF(name), 0, why}

// Lists files whose verdict differs from their folder's default, or that need a reference picture.
// An entry under bmpsuite/b may point at an image-rs reference, as pal8badindex does.
const Expectation kExpectations[] = {
    // bmpsuite g/
    {"bmpsuite/g/rgb16.bmp", Verdict::kMatchesReference, kSuiteRgb16, 0, kTruncates},
    {"bmpsuite/g/rgb16bfdef.bmp", Verdict::kMatchesReference, kSuiteRgb16, 0, kTruncates},
    {"bmpsuite/g/rgb16-565.bmp", Verdict::kMatchesReference, kSuite565, 0, kNoMasks},
    {"bmpsuite/g/rgb16-565pal.bmp", Verdict::kMatchesReference, kSuite565, 0, kNoMasks},
    {"bmpsuite/g/rgb32bf.bmp", Verdict::kMatchesReference, kSuiteRgb24, 0, kNoMasks},
    // bmpsuite q/
    {"bmpsuite/q/rgb16-231.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgb16-231.png", 0, kNoMasks},
    {"bmpsuite/q/rgb16-3103.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgb16-3103.png", 0, kNoMasks},
    {"bmpsuite/q/rgb16faketrns.bmp", Verdict::kMatchesReference, kSuiteRgb16, 0, kTruncates},
    {"bmpsuite/q/rgb32-111110.bmp", Verdict::kMatchesReference, kSuiteRgb24, 1, kWide},
    {"bmpsuite/q/rgb32-7187.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgb32-7187.png", 1, kWide},
    {"bmpsuite/q/rgb32-xbgr.bmp", Verdict::kMatchesReference, kSuiteRgb24, 0, kNoMasks},
    {"bmpsuite/q/rgb32h52.bmp", Verdict::kMatchesReference, kSuiteRgb24, 0, kNoMasks},
    {"bmpsuite/q/rgba16-1924.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgba16-1924.png", 0, kTruncates},
    // Its suite picture shows the pixels the alpha bit hides in grey.
    {"bmpsuite/q/rgba16-5551.bmp", Verdict::kMatchesBmptopnm, nullptr, 1, kTruncates},
    {"bmpsuite/q/rgba32-1010102.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgba32-1010102.png", 0, kNoMasks},
    {"bmpsuite/q/rgba32-2.bmp", Verdict::kMatchesReference, kSuiteRgba32, 0, kNoMasks},
    {"bmpsuite/q/rgba32h56.bmp", Verdict::kMatchesReference, kSuiteRgba32, 0, kNoMasks},
    {"bmpsuite/q/rgba32-61754.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgba32-61754.png", 1, kWide},
    {"bmpsuite/q/rgba32-81284.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgba32-81284.png", 1, kWide},
    {"bmpsuite/q/rgba32abf.bmp", Verdict::kMatchesReference, kSuiteRgba32, 0, "bmptopnm refuses compression 6"},
    {"bmpsuite/q/pal8os2sp.bmp", Verdict::kMatchesReference, kSuitePal8, 0, kOs2},
    {"bmpsuite/q/pal8os2v2.bmp", Verdict::kMatchesReference, kSuitePal8, 0, kOs2},
    {"bmpsuite/q/pal8os2v2-16.bmp", Verdict::kMatchesReference, kSuitePal8, 0, kOs2},
    {"bmpsuite/q/pal8os2v2-sz.bmp", Verdict::kMatchesReference, kSuitePal8, 0, kOs2},
    {"bmpsuite/q/pal8oversizepal.bmp", Verdict::kMatchesReference, kSuitePal8, 0,
     "bmptopnm refuses 300 colours; above 256 counts as 0 (all 256)"},
    {"bmpsuite/q/pal4rletrns.bmp", Verdict::kMatchesReference, "bmpsuite/html/pal4rletrns-b.png", 0, kDelta},
    {"bmpsuite/q/pal8rletrns.bmp", Verdict::kMatchesReference, "bmpsuite/html/pal8rletrns-b.png", 0, kDelta},
    {"bmpsuite/q/pal4rlecut.bmp", Verdict::kMatchesReference, "bmpsuite/html/pal4rlecut-b.png", 0, kDelta},
    {"bmpsuite/q/pal8rlecut.bmp", Verdict::kMatchesReference, "bmpsuite/html/pal8rlecut-b.png", 0, kDelta},
    {"bmpsuite/q/pal1huffmsb.bmp", Verdict::kRefused, nullptr, 0, "Huffman 1D compression"},
    {"bmpsuite/q/rgb24jpeg.bmp", Verdict::kRefused, nullptr, 0, "embedded JPEG"},
    {"bmpsuite/q/rgb24png.bmp", Verdict::kRefused, nullptr, 0, "embedded PNG"},
    {"bmpsuite/q/rgb24rle24.bmp", Verdict::kRefused, nullptr, 0, "OS/2 RLE24 compression"},
    {"bmpsuite/q/rgba64.bmp", Verdict::kRefused, nullptr, 0, "64 bits per pixel"},
    // bmpsuite b/: refused, or decoded by a rule that keeps every access inside the data
    {"bmpsuite/b/badbitssize.bmp", Verdict::kMatchesBmptopnm, nullptr, 0, "the image size field is not used"},
    {"bmpsuite/b/badfilesize.bmp", Verdict::kMatchesBmptopnm, nullptr, 0, "the file size field is not trusted"},
    {"bmpsuite/b/baddens1.bmp", Verdict::kMatchesBmptopnm, nullptr, 0, "an odd resolution is only a resolution"},
    {"bmpsuite/b/baddens2.bmp", Verdict::kMatchesBmptopnm, nullptr, 0, "an odd resolution is only a resolution"},
    {"bmpsuite/b/badheadersize.bmp", Verdict::kDecoded, nullptr, 0, "a 66-byte header is read as far as 64 bytes"},
    {"bmpsuite/b/badpalettesize.bmp", Verdict::kDecoded, nullptr, 0, "colours used above 256 count as 0"},
    {"bmpsuite/b/badplanes.bmp", Verdict::kDecoded, nullptr, 0, "the planes field is not used"},
    {"bmpsuite/b/badrle.bmp", Verdict::kDecoded, nullptr, 0, "runs clipped at the row's end"},
    {"bmpsuite/b/badrle4.bmp", Verdict::kDecoded, nullptr, 0, "runs clipped at the row's end"},
    {"bmpsuite/b/badrle4bis.bmp", Verdict::kDecoded, nullptr, 0, "deltas clipped to the picture"},
    {"bmpsuite/b/badrle4ter.bmp", Verdict::kDecoded, nullptr, 0, "deltas clipped to the picture"},
    {"bmpsuite/b/badrlebis.bmp", Verdict::kDecoded, nullptr, 0, "deltas clipped to the picture"},
    {"bmpsuite/b/badrleter.bmp", Verdict::kDecoded, nullptr, 0, "deltas clipped to the picture"},
    {"bmpsuite/b/pal8badindex.bmp", Verdict::kMatchesReference, IMAGE_RS_REF("pal8badindex.bmp"), 0,
     "indexes beyond the colour table are black"},
    {"bmpsuite/b/rgb16-880.bmp", Verdict::kMatchesReference, "bmpsuite/html/rgb16-880.png", 0, kNoMasks},
    {"bmpsuite/b/badbitcount.bmp", Verdict::kRefused, nullptr, 0, "30000 bits per pixel"},
    {"bmpsuite/b/badwidth.bmp", Verdict::kRefused, nullptr, 0, "negative width"},
    {"bmpsuite/b/reallybig.bmp", Verdict::kRefused, nullptr, 0, "3000000 x 2000000 pixels"},
    {"bmpsuite/b/rletopdown.bmp", Verdict::kRefused, nullptr, 0, "RLE stored top-down"},
    {"bmpsuite/b/shortfile.bmp", Verdict::kRefused, nullptr, 0, "the pixels end early"},
    // image-rs images/
    IMAGE_RS_BY_REF("V3_A4_R4_G4_B4.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V3_A4_R4_G4_B4_Top_Down.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V3_X4_R4_G4_B4.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V3_X4_R4_G4_B4_Top_Down.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V3_R5_G6_B5.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V3_R5_G6_B5_Top_Down.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V3_X8_R8_G8_B8.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V3_X8_R8_G8_B8_Top_Down.bmp", kNoMasks),
    IMAGE_RS_BY_REF("V4_R5_G6_B5.bmp", kTruncates),
    IMAGE_RS_BY_REF("V5_A1_R5_G5_B5.bmp", kTruncates),
    IMAGE_RS_BY_REF("rgb16.bmp", kTruncates),
    IMAGE_RS_BY_REF("rgb16-231.bmp", kNoMasks),
    IMAGE_RS_BY_REF("rgb16-565.bmp", kNoMasks),
    IMAGE_RS_BY_REF("rgb32bf.bmp", kNoMasks),
    IMAGE_RS_BY_REF("rgba16-1924.bmp", kTruncates),
    IMAGE_RS_BY_REF("rgba32.bmp", kNoMasks),
    IMAGE_RS_BY_REF("rgba32abf.bmp", "bmptopnm refuses compression 6"),
    IMAGE_RS_BY_REF("pal4rlecut.bmp", kDelta),
    IMAGE_RS_BY_REF("pal4rletrns.bmp", kDelta),
    IMAGE_RS_BY_REF("pal8badindex.bmp", "indexes beyond the colour table are black"),
    IMAGE_RS_BY_REF("pal8os2sp.bmp", kOs2),
    {IMAGE_RS("rgb32-111110.bmp"), Verdict::kMatchesReference, IMAGE_RS_REF("rgb32-111110.bmp"), 1, kWide},
    {IMAGE_RS("rgba32-61754.bmp"), Verdict::kMatchesReference, IMAGE_RS_REF("rgba32-61754.bmp"), 1, kWide},
    {IMAGE_RS("imagemagick_invalid_run_length_issue_2321.bmp"), Verdict::kDecoded, nullptr, 0,
     "runs clipped at the row's end"},
    {IMAGE_RS("rgb24rle24.bmp"), Verdict::kRefused, nullptr, 0, "OS/2 RLE24 compression"},
    // image-rs images/lenient/: invalid files lenient readers accept
    {IMAGE_RS("lenient/badpalettesize.bmp"), Verdict::kDecoded, nullptr, 0, "colours used above 256 count as 0"},
    {IMAGE_RS("lenient/badplanes.bmp"), Verdict::kDecoded, nullptr, 0, "the planes field is not used"},
    {IMAGE_RS("lenient/badrle.bmp"), Verdict::kDecoded, nullptr, 0, "runs clipped at the row's end"},
    {IMAGE_RS("lenient/rle_overflow.bmp"), Verdict::kDecoded, nullptr, 0, "runs clipped at the row's end"},
    {IMAGE_RS("lenient/pal8oversizepal.bmp"), Verdict::kMatchesReference, kSuitePal8, 0,
     "colours used above 256 count as 0"},
    {IMAGE_RS("lenient/rgb16-880.bmp"), Verdict::kMatchesReference, "bmpsuite/html/rgb16-880.png", 0, kNoMasks},
    {IMAGE_RS("lenient/rletopdown.bmp"), Verdict::kRefused, nullptr, 0, "RLE stored top-down"},
    // image-rs bad/: refused, but for one the colour-table rule decodes
    {"image-rs-tests/bad/bmp/Bad_clrsUsed.bmp", Verdict::kDecoded, nullptr, 0,
     "colours used above 256 count as 0; the table is cut at the pixel offset"},
};

// A folder to walk, and the verdict its unlisted files get.
struct Suite {
  const char* folder;  // below the shared test data folder
  Verdict verdict;     // of files the table does not list
};

// The reference's colours, with the pixels it shows fully transparent taken
// from ours (a BMP reader delivers no transparency; those are not compared).
Raster OpaqueColoursOf(const Raster& reference, const Raster& ours) {
  // Both pictures are brought to 8-bit RGB first. When the reference has no fourth channel,
  // nothing in it is transparent, and it is returned as is.
  const Raster expected = ToRgb(To8Bit(reference));
  if (expected.channels != 4) return expected;
  const Raster actual = ToRgb(To8Bit(ours));
  // Same size as the reference, rebuilt with three channels, pixel by pixel in row order.
  Raster colours = expected;
  colours.channels = 3;
  colours.samples.clear();
  for (int y = 0; y < expected.rows; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      // Only fully transparent pixels take our colour; partly transparent ones keep the
      // reference's. A pixel outside our picture also keeps the reference's colour, so a size
      // difference still reaches CompareRasters instead of a read past our samples.
      const bool hidden = expected.At(x, y, 3) == 0 && y < actual.rows && x < actual.width;
      for (int c = 0; c < 3; ++c) colours.samples.push_back(hidden ? actual.At(x, y, c) : expected.At(x, y, c));
    }
  }
  return colours;
}

// Returns "" when the decoding meets its verdict. The reference tool runs before the aborted
// check, so a missing or failing tool is reported as such even when our decoder also gave up.
std::string Check(const std::string& name, const Decoding& decoding, const Expectation& expectation) {
  const fs::path file = SharedTestData(name);
  switch (expectation.verdict) {
    case Verdict::kMatchesBmptopnm: {
      std::string error;
      // bmptopnm reads the file from disk, so this verdict also requires that bmptopnm accepts the
      // file.
      const std::optional<Raster> reference = RunReference(SNAPHOOK_BMPTOPNM, {file.string()}, &error);
      if (!reference) return "bmptopnm failed: " + error;
      if (decoding.aborted) return "aborted";
      return CompareRasters(*reference, decoding.picture, expectation.tolerance);
    }
    case Verdict::kMatchesReference: {
      // -alphapam keeps the PNG's alpha as a fourth channel, which OpaqueColoursOf uses to find
      // fully transparent pixels.
      const std::optional<Raster> reference =
          RunReference(SNAPHOOK_PNGTOPAM, {"-alphapam", SharedTestData(expectation.reference).string()});
      if (!reference) return "reference unreadable";
      if (decoding.aborted) return "aborted";
      // The reference, with its transparent pixels replaced by ours, is compared with our picture,
      // so only colours it shows opaque can fail.
      return CompareRasters(OpaqueColoursOf(*reference, decoding.picture), decoding.picture, expectation.tolerance);
    }
    // No reference is used here: only the outcome counts, decoded for kDecoded and aborted for
    // kRefused.
    case Verdict::kDecoded: return decoding.aborted ? "aborted" : "";
    case Verdict::kRefused: return decoding.aborted ? "" : "decoded";
  }
  // Reached only for a value outside the four verdicts.
  return "";
}

// Runs every file of `suite`, returns how many files got each verdict.
std::map<Verdict, int> RunSuite(const Suite& suite, ExpectationTable<Expectation>& table) {
  // One decoder serves the whole suite and is reused for every file.
  const StreamDecoder decode = ComponentDecoder(ioftBMP);
  std::map<Verdict, int> counts;
  // Only .bmp files are walked. SuiteName gives the name form the table lines are written in,
  // relative to the shared test data folder.
  for (const fs::path& path : SuiteFiles(suite.folder, {".bmp"})) {
    const std::string name = SuiteName(path);
    SCOPED_TRACE(name);
    const Expectation* listed = table.Find(name);
    // An unlisted file gets its folder's verdict with no reference, tolerance 0 and an empty why.
    const Expectation expectation = listed ? *listed : Expectation{"", suite.verdict};
    const Decoding decoding = ExpectDecodesEveryWay(ReadBytes(path), decode);
    // A non-empty message fails the file, with the line's reason appended.
    EXPECT_EQ(Check(name, decoding, expectation), "") << expectation.why;
    // Counts the verdict each file was expected to get. A failing file still counts, because its
    // failure is already reported by the EXPECT above.
    ++counts[expectation.verdict];
  }
  return counts;
}

// g/, q/ and image-rs images/ default to matching bmptopnm. bmpsuite b/ defaults to decoded and
// image-rs bad/ to refused, and each listed line overrides its folder.
TEST(BmpConformance, EveryFileOfTheSharedSuitesGetsItsVerdict) {
  const Suite suites[] = {
      {"bmpsuite/g", Verdict::kMatchesBmptopnm},
      {"bmpsuite/q", Verdict::kMatchesBmptopnm},
      {"bmpsuite/b", Verdict::kDecoded},
      {"image-rs-tests/images/bmp", Verdict::kMatchesBmptopnm},
      {"image-rs-tests/bad/bmp", Verdict::kRefused},
  };
  // One table serves all suites, because a line's file may sit in any of them.
  ExpectationTable table(kExpectations);
  for (const Suite& suite : suites) {
    const std::map<Verdict, int> counts = RunSuite(suite, table);
    // A verdict no file got has no key, and map::at would throw on it, so count gives 0 instead.
    const auto count = [&](Verdict verdict) { return counts.count(verdict) ? counts.at(verdict) : 0; };
    std::printf("%-28s matches bmptopnm %2d, matches its reference %2d, decoded %2d, refused %2d\n", suite.folder,
                count(Verdict::kMatchesBmptopnm), count(Verdict::kMatchesReference), count(Verdict::kDecoded),
                count(Verdict::kRefused));
  }
  // Checked only after every suite has run, because any suite may use a line. A table line left
  // unused means the file it names was not found.
  table.ExpectEveryLineUsed();
}

}  // namespace
}  // namespace snaphook::testing
