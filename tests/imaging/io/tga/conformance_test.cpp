// Every Targa file of the shared suites (pillow-tests, image-rs-tests) and
// our fixtures that netpbm reads, decoded through the I/O component whole,
// trickled, cut and twice. Each file has one verdict:
//   matches tgatoppm  - the same colours as netpbm's tgatoppm (which gives
//                       no alpha); files of pillow-tests/tga/common also
//                       match the suite's PNG, alpha included;
//   matches Pillow    - tgatoppm decodes the file wrongly (grey plus alpha
//                       read as 5-5-5 colour, right-to-left rows read
//                       left to right); Pillow decides, alpha included;
//   matches its PNG   - neither reads the file (run-length rows stored
//                       right to left); the image-rs suite's reference PNG;
//   refused           - the abort flag, cleanly (no crash, leak, hang).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/codec_harness.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

// Run under python3 to produce Pillow's decoding of a file, which RunReference reads as its
// raster.
constexpr const char* kPillowToPam = SNAPHOOK_SOURCE_DIR "/tests/support/pillow_to_pam.py";

// Files absent from kExpectations default to kMatchesTgatoppm.
enum class Verdict { kMatchesTgatoppm, kMatchesPillow, kMatchesPng, kRefused };

// file is compared exactly with the path relative to the shared data root, using forward slashes.
// why is shown only when a refusal fails. tolerance reaches CompareRasters only in the tgatoppm
// branch.
struct Expectation {
  const char* file;
  Verdict verdict;
  const char* why;
  // The 5-bit files use 1 here. For v = 3, tgatoppm gives 3 x 255 / 31 = 24.7, rounded to 25,
  // while repeating the top bits gives (3 << 3) | (3 >> 2) = 24.
  int tolerance = 0;
};

constexpr const char* kGreyAlpha = "grey plus alpha, which tgatoppm reads as 5-5-5 colour";
constexpr const char* kFiveBits = "5-bit components: tgatoppm rounds v x 255 / 31, we repeat the top bits";
constexpr const char* kMirrored = "rows stored right to left, which tgatoppm reads left to right";

// Each entry must exist on disk, which the test checks at its end, so a renamed file cannot
// silently fall back to the default verdict.
const Expectation kExpectations[] = {
    {"pillow-tests/tga/common/200x32_la_bl_raw.tga", Verdict::kMatchesPillow, kGreyAlpha},
    {"pillow-tests/tga/common/200x32_la_bl_rle.tga", Verdict::kMatchesPillow, kGreyAlpha},
    {"pillow-tests/tga/common/200x32_la_tl_raw.tga", Verdict::kMatchesPillow, kGreyAlpha},
    {"pillow-tests/tga/common/200x32_la_tl_rle.tga", Verdict::kMatchesPillow, kGreyAlpha},
    {"pillow-tests/tga/la.tga", Verdict::kMatchesPillow, kGreyAlpha},
    {"pillow-tests/tga/rgb32rle_bottom_right.tga", Verdict::kMatchesPillow, kMirrored},
    {"pillow-tests/tga/rgb32rle_top_right.tga", Verdict::kMatchesPillow, kMirrored},
    {"image-rs-tests/images/tga/testsuite/bottom_right.tga", Verdict::kMatchesPng, kMirrored},
    {"image-rs-tests/images/tga/testsuite/top_right.tga", Verdict::kMatchesPng, kMirrored},
    {"image-rs-tests/images/tga/testsuite/b5-attrib.tga", Verdict::kMatchesTgatoppm, kFiveBits, 1},
    {"image-rs-tests/images/tga/testsuite/b5-cmap.tga", Verdict::kMatchesTgatoppm, kFiveBits, 1},
    {"image-rs-tests/images/tga/testsuite/b5-noattrib.tga", Verdict::kMatchesTgatoppm, kFiveBits, 1},
    {"image-rs-tests/images/tga/testsuite/b5-unused-cmap.tga", Verdict::kMatchesTgatoppm, kFiveBits, 1},
    {"pillow-tests/tga/cross_scan_line_truncated.tga", Verdict::kRefused, "the pixel data ends early"},
    {"pillow-tests/tga/p_8.tga", Verdict::kRefused, "a header and nothing else"},
};

const Expectation* ExpectationFor(const std::string& name) {
  for (const Expectation& expectation : kExpectations)
    if (name == expectation.file) return &expectation;
  // A null result means the file takes the default verdict.
  return nullptr;
}

// The suite's PNG of a file of pillow-tests/tga/common ("200x32_la_bl_rle.tga"
// shows "200x32_la.png").
std::optional<fs::path> SuitePngOf(const std::string& name) {
  const std::string folder = "pillow-tests/tga/common/";
  // rfind at position 0 is a prefix test, so files outside the common folder have no suite PNG.
  if (name.rfind(folder, 0) != 0) return std::nullopt;
  std::string stem = fs::path(name).stem().string();
  // The two cuts drop the last two underscore-separated parts: "200x32_la_bl_rle" becomes
  // "200x32_la_bl" and then "200x32_la". A stem without underscores stays whole, because substr
  // with npos keeps everything.
  stem = stem.substr(0, stem.rfind('_'));
  stem = stem.substr(0, stem.rfind('_'));
  return SharedTestData(folder + stem + ".png");
}

Raster WithoutAlpha(const Raster& raster) {
  // Only 2 or 4 channels are taken to carry alpha in the last channel. Rasters with 1 or 3
  // channels come back unchanged.
  if (raster.channels != 2 && raster.channels != 4) return raster;
  Raster colour = raster;
  colour.channels = raster.channels - 1;
  colour.samples.clear();
  // For 4 channels, samples 3, 7, 11 and so on are dropped.
  for (size_t i = 0; i < raster.samples.size(); ++i)
    if (static_cast<int>(i % static_cast<size_t>(raster.channels)) != raster.channels - 1)
      colour.samples.push_back(raster.samples[i]);
  return colour;
}

// Our picture against a reference with alpha: all of it when we have
// alpha, else the colours.
std::string CompareWithAlpha(const Raster& reference, const Raster& ours) {
  // Whether to compare alpha depends on our picture. The reference keeps its alpha only when ours
  // has some, so a decoding without alpha is judged on colour alone.
  const bool alpha = ours.channels == 2 || ours.channels == 4;
  return CompareRasters(alpha ? reference : WithoutAlpha(reference), ours);
}


// Each file is decoded every way through the component, counted under its verdict, and compared
// with that verdict's reference. Pillow-common files are then also checked against the suite PNG.
// When a reference tool fails, a failure is added and the file's remaining checks are skipped.
std::map<Verdict, int> RunFiles(const std::vector<fs::path>& files, const fs::path& base) {
  const StreamDecoder decode = ComponentDecoder(ioftTGA);
  std::map<Verdict, int> counts;
  for (const fs::path& path : files) {
    const std::string name = fs::relative(path, base).generic_string();
    SCOPED_TRACE(name);
    const Expectation* listed = ExpectationFor(name);
    const Verdict verdict = listed ? listed->verdict : Verdict::kMatchesTgatoppm;
    const Decoding decoding = ExpectDecodesEveryWay(ReadBytes(path), decode);
    // The count is taken before any check, so the printed totals reflect the verdicts even when
    // comparisons fail.
    ++counts[verdict];
    if (verdict == Verdict::kRefused) {
      // listed is non-null here, because kRefused comes only from the table.
      EXPECT_TRUE(decoding.aborted) << listed->why;
      continue;
    }
    EXPECT_FALSE(decoding.aborted);
    if (verdict == Verdict::kMatchesTgatoppm) {
      std::string error;
      const std::optional<Raster> reference = RunReference(SNAPHOOK_TGATOPPM, {path.string()}, &error);
      if (!reference) {
        ADD_FAILURE() << "tgatoppm failed: " << error;
        continue;
      }
      // tgatoppm gives no alpha, so ours is dropped. Unlisted files compare exactly.
      EXPECT_EQ(CompareRasters(*reference, WithoutAlpha(decoding.picture), listed ? listed->tolerance : 0), "");
    } else if (verdict == Verdict::kMatchesPng) {
      std::string png = name;
      // "/images/" is 8 characters long. For example,
      // "image-rs-tests/images/tga/testsuite/top_right.tga" becomes
      // "image-rs-tests/reference/tga/testsuite/top_right.tga", and the reference read is that
      // name plus ".png".
      png.replace(png.find("/images/"), 8, "/reference/");
      const std::optional<Raster> reference =
          RunReference(SNAPHOOK_PNGTOPAM, {"-alphapam", SharedTestData(png + ".png").string()});
      if (!reference) {
        ADD_FAILURE() << "pngtopam failed on " << png;
        continue;
      }
      EXPECT_EQ(CompareWithAlpha(*reference, decoding.picture), "") << "against " << png;
    } else {
      std::string error;
      const std::optional<Raster> reference = RunReference("/usr/bin/python3", {kPillowToPam, path.string()}, &error);
      if (!reference) {
        ADD_FAILURE() << "Pillow failed: " << error;
        continue;
      }
      EXPECT_EQ(CompareWithAlpha(*reference, decoding.picture), "") << "against Pillow";
    }
    // This check runs in addition to the verdict's own comparison. Refused files never reach it.
    if (const std::optional<fs::path> png = SuitePngOf(name)) {
      const std::optional<Raster> reference = RunReference(SNAPHOOK_PNGTOPAM, {"-alphapam", png->string()});
      if (!reference) {
        ADD_FAILURE() << "pngtopam failed on " << png->string();
        continue;
      }
      EXPECT_EQ(CompareWithAlpha(*reference, decoding.picture), "") << "against " << png->filename().string();
    }
  }
  return counts;
}

// counts is taken by value because operator[] inserts zeros for verdicts that never occurred.
void Print(const char* what, std::map<Verdict, int> counts) {
  std::printf("%-28s matches tgatoppm %2d, matches Pillow %2d, matches its PNG %2d, refused %2d\n", what,
              counts[Verdict::kMatchesTgatoppm], counts[Verdict::kMatchesPillow], counts[Verdict::kMatchesPng],
              counts[Verdict::kRefused]);
}

// The walk is recursive and skips files whose immediate folder is named "bad". The paths are
// sorted so the run order and failure output are stable.
std::vector<fs::path> TargaFilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".tga" && entry.path().parent_path().filename() != "bad")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(TgaConformance, EveryFileOfTheSharedSuitesGetsItsVerdict) {
  for (const char* suite : {"pillow-tests/tga", "image-rs-tests/images/tga"}) {
    const std::vector<fs::path> files = TargaFilesIn(SharedTestData(suite));
    EXPECT_FALSE(files.empty()) << suite;
    // The base is the shared data root, so names keep their suite prefix and match kExpectations.
    Print(suite, RunFiles(files, SharedTestData("")));
  }
  for (const Expectation& expectation : kExpectations)
    EXPECT_TRUE(fs::exists(SharedTestData(expectation.file))) << expectation.file;
}

}  // namespace
}  // namespace snaphook::testing
