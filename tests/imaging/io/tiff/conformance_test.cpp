// Every TIFF of the shared suites (libtiff's pictures and test images, the
// libtiff.net test cases, the Exif samples' TIFFs), every page of it,
// decoded through the I/O component whole, trickled, cut and twice, and
// held against libtiff as netpbm's tifftopnm or libtiff's tiff2rgba shows it.
// Each file has one verdict:
//   matches tifftopnm - the same samples after this codec's scaling (high
//                       byte of 16-bit samples, 4-bit grey x 17, palette
//                       entries' high bytes, associated alpha divided out);
//   matches tiff2rgba - colour conversions (CMYK, CIELab), within the
//                       tolerance the entry states;
//   matches djpeg     - old-style JPEG: the JPEG stream the directory points
//                       at, decoded by libjpeg's djpeg;
//   matches its twin  - libtiff misreads it: tifftopnm's picture of the same
//                       picture stored otherwise;
//   refused           - the abort flag, cleanly (no crash, leak or hang),
//                       with the reason in the table;
//   no crash          - broken on purpose, and libtiff's picture is no
//                       reference: decoded or refused, cleanly.
// A file's verdict is "matches tifftopnm" unless the table says otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/imaging/io/tiff/tiff_test_support.h"
#include "tests/support/conformance_suite.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

// Runs every TIFF of four shared folders through the codec and holds each page against a verdict
// from kExpectations, a table keyed by the file's path under the shared data folder; a file
// missing from the table is expected to match tifftopnm on one page. RunSuite decodes page 0 to
// learn the page count, then decodes each page every way ExpectDecodesEveryWay tries and passes
// the result to Check. Check runs the reference tool the verdict names, or only looks at the abort
// flag, and returns an empty string on agreement or else a message, which the test prints with the
// entry's reason. One ExpectationTable serves all four folders and is finally asked whether every
// entry was matched, so an entry whose file is gone fails the test.
enum class Verdict { kTifftopnm, kTiff2rgba, kEmbeddedJpeg, kTwin, kRefused, kNoCrash };

// One table entry, written as an aggregate in member order: an entry that needs a later member
// must spell out every earlier one, as the smallliz entry does with 0, 0, false and nullptr to
// reach the JPEG offset.
struct Expectation {
  const char* file;  // below the shared test data folder
  Verdict verdict;
  const char* why = "";
  // The largest sample difference allowed, handed to CompareRasters; 0 demands equal samples.
  int tolerance = 0;
  // 0 and 1 both mean one directory, since RunSuite expects 1 when this is 0.
  int pages = 0;            // directories in the chain, when it is not 1
  // When set, Check divides the reference's colour by its alpha before comparing.
  bool associated = false;  // colour stored premultiplied by alpha
  // Path of the twin in the same folder-plus-name form, turned into a full path by SharedTestData.
  const char* twin = nullptr;  // kTwin: the same picture stored otherwise
  // Byte offset and length of the JPEG stream within the file; smallliz's stream is 4608 bytes
  // long and starts at offset 8.
  int jpeg_offset = 0;         // kEmbeddedJpeg: where the JPEG stream lies
  int jpeg_length = 0;
};

// These reasons are shared by several entries; the text shows only beside a failing check.
constexpr const char* kDeflate16 = "16-bit grey with compression";
constexpr const char* kYCbCr = "YCbCr outside old-style JPEG";
constexpr const char* kNewJpeg = "JPEG compression 7";
constexpr const char* kOldJpegTables = "old-style JPEG without a complete interchange stream";
constexpr const char* kCompat = "old-style \"compat\" LZW (codes least significant bit first)";
constexpr const char* kShallowRgb = "RGB of 1, 2 or 4 bits per sample";
constexpr const char* kTwoBitGrey = "2-bit grey";
constexpr const char* kPlanar = "separate planes other than 3 x 8-bit RGB strips";
// For example 0x8100 (33024) has the high byte 129, while 33024 x 255 / 65535 is about 128.5 and
// comes out 128.
constexpr const char* kWide16 = "tifftopnm rounds 16-bit samples through 8 bits (v x 255 / 65535), the reader keeps "
                                "the high byte: at most 1 apart";
// Page counts in these entries are the directories read before the chain returns to one already
// seen.
constexpr const char* kLoop = "the directory chain loops; it ends at the first directory seen twice";

// Adjacent literals join, so each entry names its file as folder plus file name, the form the
// table is looked up by.
#define PICS(name) "libtiff-pics/" name
#define IMAGES(name) "libtiff-test-images/" name
#define NET(name) "tiff-libtiffnet-testcase/" name
#define EXIF(name) "exif-samples/tiff/" name

// Unlisted files fall back to tifftopnm; entries set a tolerance only where the reason above
// allows samples to differ.
const Expectation kExpectations[] = {
    // libtiff-pics
    {PICS("ladoga.tif"), Verdict::kRefused, kDeflate16},
    {PICS("quad-jpeg.tif"), Verdict::kRefused, kNewJpeg},
    {PICS("quad-lzw.tif"), Verdict::kRefused, kCompat},
    {PICS("smallliz.tif"), Verdict::kEmbeddedJpeg, "old-style JPEG (process 1) with a whole JPEG stream", 0, 0,
     false, nullptr, 8, 4608},
    {PICS("strike.tif"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {PICS("ycbcr-cat.tif"), Verdict::kRefused, kYCbCr},
    {PICS("zackthecat.tif"), Verdict::kRefused, kOldJpegTables},
    // libtiff-test-images
    {IMAGES("32bpp-None.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {IMAGES("deflate-last-strip-extra-data.tiff"), Verdict::kTifftopnm, "Deflate, a last strip with extra data"},
    {IMAGES("logluv-3c-16b.tiff"), Verdict::kRefused, "LogLuv (compression 34676)"},
    {IMAGES("minisblack-1c-16b.tiff"), Verdict::kTifftopnm, kWide16, 1},
    {IMAGES("minisblack-2c-8b-alpha.tiff"), Verdict::kRefused, "grey with alpha"},
    {IMAGES("ojpeg_chewey_subsamp21_multi_strip.tiff"), Verdict::kRefused, kOldJpegTables},
    {IMAGES("ojpeg_single_strip_no_rowsperstrip.tiff"), Verdict::kRefused, kOldJpegTables},
    {IMAGES("ojpeg_zackthecat_subsamp22_single_strip.tiff"), Verdict::kRefused, kOldJpegTables},
    {IMAGES("quad-lzw-compat.tiff"), Verdict::kRefused, kCompat},
    {IMAGES("quad-tile.jpg.tiff"), Verdict::kRefused, kNewJpeg},
    {IMAGES("rgb-3c-16b.tiff"), Verdict::kTifftopnm, kWide16, 1},
    {IMAGES("test_float64_predictor2_be_lzw.tif"), Verdict::kRefused, "64-bit floating-point samples"},
    {IMAGES("test_float64_predictor2_le_lzw.tif"), Verdict::kRefused, "64-bit floating-point samples"},
    {IMAGES("test_ifd_loop_subifd.tif"), Verdict::kTifftopnm, kLoop, 0, 5},
    {IMAGES("test_ifd_loop_to_first.tif"), Verdict::kTifftopnm, kLoop, 0, 2},
    {IMAGES("test_ifd_loop_to_self.tif"), Verdict::kTifftopnm, kLoop},
    {IMAGES("test_two_ifds.tif"), Verdict::kTifftopnm, "two pages", 0, 2},
    {IMAGES("testfax3_bug54_1dnoEOL.tif"), Verdict::kNoCrash,
     "Group 3 one-dimensional rows without end-of-line codes: libtiff shows it white"},
    {IMAGES("testfax3_bug_513.tiff"), Verdict::kNoCrash, "damaged fax data (libtiff reports a buffer overflow)"},
    {IMAGES("tiff_with_subifd_chain.tif"), Verdict::kTifftopnm, "two pages with sub-directories", 0, 2},
    {IMAGES("webp_lossless_rgba_alpha_fully_opaque.tif"), Verdict::kRefused, "WebP (compression 50001)"},
    // tiff-libtiffnet-testcase
    {NET("16-bit-4-Band.tiff"), Verdict::kTifftopnm, kWide16, 1},
    {NET("chevron-separate.tif"), Verdict::kRefused, kPlanar},
    {NET("cmyk8-lzw.tif"), Verdict::kTiff2rgba, "CMYK", 1},
    {NET("color64-lzw-mac.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("color64-lzw-pc.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("flower-minisblack-02.tif"), Verdict::kRefused, kTwoBitGrey},
    {NET("flower-minisblack-16.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("flower-rgb-contig-16.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("flower-rgb-contig-16-assoc-alpha.tif"), Verdict::kTifftopnm, kWide16, 1, 0, true},
    {NET("flower-rgb-contig-16-unassoc-alpha.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("flower-rgb-planar-16.tif"), Verdict::kRefused, kPlanar},
    {NET("flower-rgb-planar-16-assoc-alpha.tif"), Verdict::kRefused, kPlanar},
    {NET("flower-rgb-planar-16-unassoc-alpha.tif"), Verdict::kRefused, kPlanar},
    {NET("flower-separated-contig-08.tif"), Verdict::kTiff2rgba, "CMYK", 1},
    {NET("flower-ycbcr-contig-08.tif"), Verdict::kRefused, kYCbCr},
    {NET("flower-ycbcr-separate-08.tif"), Verdict::kRefused, kYCbCr},
    {NET("flower-ycbcr12-contig-08.tif"), Verdict::kRefused, kYCbCr},
    {NET("flower-ycbcr41-contig-08.tif"), Verdict::kRefused, kYCbCr},
    {NET("flower-ycbcr42-contig-08.tif"), Verdict::kRefused, kYCbCr},
    {NET("flower-ycbcr44-contig-08.tif"), Verdict::kRefused, kYCbCr},
    {NET("gray16-lzw-pc.tif"), Verdict::kRefused, kDeflate16},
    {NET("lab8-lzw.tif"), Verdict::kTiff2rgba,
     "CIELab: libtiff takes D50 Lab through the D65 sRGB matrix unadapted (white comes out 255, 253, 222); "
     "the reader adapts (Bradford), which moves saturated colours by up to 67",
     67},
    {NET("loop.tif"), Verdict::kTifftopnm, kLoop, 0, 2},
    {NET("multipage.tif"), Verdict::kTifftopnm, "three pages", 0, 3},
    {NET("penguin_jpeg.tif"), Verdict::kRefused, kNewJpeg},
    {NET("rgb8-jpeg-RGB.tif"), Verdict::kRefused, kNewJpeg},
    {NET("rgb8-jpeg-YCrCb.tif"), Verdict::kRefused, kNewJpeg},
    {NET("strike-separate.tif"), Verdict::kRefused, kPlanar},
    {NET("tiger-minisblack-strip-02.tif"), Verdict::kRefused, kTwoBitGrey},
    {NET("tiger-minisblack-strip-16.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("tiger-minisblack-tile-02.tif"), Verdict::kRefused, kTwoBitGrey},
    {NET("tiger-minisblack-tile-16.tif"), Verdict::kTwin,
     "libtiff (tifftopnm and tiff2rgba) misplaces the samples of partial 16-bit tiles", 1, 0, false,
     NET("tiger-minisblack-strip-16.tif")},
    {NET("tiger-rgb-strip-contig-01.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-strip-contig-02.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-strip-contig-04.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-strip-contig-16.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("tiger-rgb-strip-planar-01.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-strip-planar-02.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-strip-planar-16.tif"), Verdict::kRefused, kPlanar},
    {NET("tiger-rgb-tile-contig-01.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-tile-contig-02.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-tile-contig-04.tif"), Verdict::kRefused, kShallowRgb},
    {NET("tiger-rgb-tile-contig-16.tif"), Verdict::kTifftopnm, kWide16, 1},
    {NET("tiger-rgb-tile-planar-08.tif"), Verdict::kRefused, kPlanar},
    {NET("tiger-rgb-tile-planar-16.tif"), Verdict::kRefused, kPlanar},
    {NET("tiger-separated-strip-contig-08.tif"), Verdict::kTiff2rgba, "CMYK", 1},
    {NET("tiger-separated-strip-contig-16.tif"), Verdict::kRefused, "CMYK of 16 bits"},
    {NET("tiger-separated-strip-planar-08.tif"), Verdict::kRefused, kPlanar},
    {NET("tiger-separated-strip-planar-16.tif"), Verdict::kRefused, kPlanar},
    {NET("unknown-tags.tif"), Verdict::kRefused, "CMYK with alpha (5 samples)"},
    // exif-samples
    {EXIF("Arbitro.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {EXIF("BSG1.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {EXIF("Crémieux11.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {EXIF("DudleyLeavittUtah.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {EXIF("Jobagent.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {EXIF("Rudless.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
    {EXIF("Tless0.tiff"), Verdict::kTifftopnm, "associated alpha", 0, 0, true},
};

// Colour samples divided by their alpha, as the reader stores them.
Raster Unpremultiplied(Raster raster) {
  // Only four-channel rasters carry alpha here; the others pass through unchanged.
  if (raster.channels != 4) return raster;
  // The raster is brought to 8 bits first, so the division below works on values from 0 to 255.
  raster = To8Bit(raster);
  for (size_t i = 0; i + 3 < raster.samples.size(); i += 4) {
    const unsigned alpha = raster.samples[i + 3];
    // Alpha 0 would divide by zero and alpha 255 changes nothing, so both are left as they are.
    if (alpha == 0 || alpha == 255) continue;
    // Each colour sample becomes colour x 255 / alpha, capped at 255: colour 100 under alpha 128
    // gives 25500 / 128 = 199.
    for (int c = 0; c < 3; ++c)
      raster.samples[i + c] = static_cast<uint16_t>(std::min(255u, raster.samples[i + c] * 255u / alpha));
  }
  return raster;
}

// Returns "" when the page meets its verdict and a message otherwise. The reference tool runs
// before the abort flag is looked at, so a broken reference is reported even when the decoding
// also aborted.
std::string Check(const fs::path& path, int page, const Decoding& decoding, const Expectation& expectation,
                  const ScratchDir& scratch) {
  std::string error;
  switch (expectation.verdict) {
    case Verdict::kTifftopnm: {
      std::optional<Raster> reference = Tifftopnm(path, page, scratch, &error);
      if (!reference) return "tifftopnm failed: " + error;
      if (decoding.aborted) return "aborted";
      // The reader divides associated alpha out of the colour, so the reference is divided the
      // same way before comparing.
      if (expectation.associated) reference = Unpremultiplied(*reference);
      // Both sides pass through the same WithoutOpaqueAlpha step, so they are compared in one
      // form.
      return CompareRasters(WithoutOpaqueAlpha(*reference), WithoutOpaqueAlpha(decoding.picture),
                            expectation.tolerance);
    }
    case Verdict::kTiff2rgba: {
      const std::optional<Raster> reference = Tiff2rgba(path, page, scratch, &error);
      if (!reference) return "tiff2rgba failed: " + error;
      if (decoding.aborted) return "aborted";
      return CompareRasters(WithoutOpaqueAlpha(*reference), WithoutOpaqueAlpha(decoding.picture),
                            expectation.tolerance);
    }
    case Verdict::kEmbeddedJpeg: {
      // The embedded stream is cut from the file by the entry's offset and length and decoded on
      // its own.
      const Bytes bytes = ReadBytes(path);
      const std::string stream(bytes.begin() + expectation.jpeg_offset,
                               bytes.begin() + expectation.jpeg_offset + expectation.jpeg_length);
      const fs::path jpeg = scratch.WriteFile("embedded.jpg", stream);
      // djpeg warns (and exits with 2) on this stream's SOS parameters.
      const std::optional<Raster> reference =
          RunReference("/bin/sh", {"-c", std::string(SNAPHOOK_DJPEG) + " '" + jpeg.string() + "' 2>/dev/null; true"},
                       &error);
      if (!reference) return "djpeg failed: " + error;
      if (decoding.aborted) return "aborted";
      return CompareRasters(*reference, decoding.picture, expectation.tolerance);
    }
    case Verdict::kTwin: {
      // The twin's picture is read at the same page index as the file under test.
      const std::optional<Raster> reference = Tifftopnm(SharedTestData(expectation.twin), page, scratch, &error);
      if (!reference) return "tifftopnm failed: " + error;
      if (decoding.aborted) return "aborted";
      return CompareRasters(WithoutOpaqueAlpha(*reference), WithoutOpaqueAlpha(decoding.picture),
                            expectation.tolerance);
    }
    case Verdict::kRefused:
      // Only the abort flag matters here; the decodings every way have already run in RunSuite.
      return decoding.aborted ? "" : "decoded";
    case Verdict::kNoCrash:
      // Decoded or refused both pass; all this verdict asks is that the decodings in RunSuite
      // finish.
      return "";
  }
  // Reached only by a Verdict value outside the named ones.
  return "";
}

// Returns how many files of the folder had each verdict, counting one per file whatever its page
// count.
std::map<Verdict, int> RunSuite(const char* folder, ExpectationTable<Expectation>& table) {
  ScratchDir scratch;
  std::map<Verdict, int> counts;
  for (const fs::path& path : SuiteFiles(folder, {".tif", ".tiff"})) {
    const std::string name = SuiteName(path);
    SCOPED_TRACE(name);
    const Expectation* listed = table.Find(name);
    // An unlisted file gets the default: tifftopnm, tolerance 0, one page.
    const Expectation expectation = listed ? *listed : Expectation{"", Verdict::kTifftopnm};
    const Bytes bytes = ReadBytes(path);
    // Page 0 is decoded first for its page count.
    const PageDecoding first = DecodePage(bytes, 0);
    EXPECT_EQ(first.pages, expectation.pages ? expectation.pages : 1);
    // Taking at least 1 means a file reporting no pages is still checked once, at page 0.
    for (int page = 0; page < std::max(first.pages, 1); ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      // Each page is decoded through its own PageDecoder, with 4096 handed on to
      // ExpectDecodesEveryWay, and the result goes to Check.
      const Decoding decoding = ExpectDecodesEveryWay(bytes, PageDecoder(page), 4096);
      EXPECT_EQ(Check(path, page, decoding, expectation, scratch), "") << expectation.why;
    }
    ++counts[expectation.verdict];
  }
  return counts;
}

TEST(TiffConformance, EveryFileOfTheSharedSuitesGetsItsVerdict) {
  // One table for all four folders, so ExpectEveryLineUsed at the end sees the matches from every
  // folder.
  ExpectationTable table(kExpectations);
  for (const char* folder :
       {"libtiff-pics", "libtiff-test-images", "tiff-libtiffnet-testcase", "exif-samples/tiff"}) {
    const std::map<Verdict, int> counts = RunSuite(folder, table);
    // counts.at would throw for a verdict no file had; this yields 0 instead.
    const auto count = [&](Verdict verdict) { return counts.count(verdict) ? counts.at(verdict) : 0; };
    // Prints one summary line per folder.
    std::printf("%-26s tifftopnm %3d, tiff2rgba %d, djpeg %d, twin %d, refused %2d, no crash %d\n", folder,
                count(Verdict::kTifftopnm), count(Verdict::kTiff2rgba), count(Verdict::kEmbeddedJpeg),
                count(Verdict::kTwin), count(Verdict::kRefused), count(Verdict::kNoCrash));
  }
  table.ExpectEveryLineUsed();
}

}  // namespace
}  // namespace snaphook::testing
