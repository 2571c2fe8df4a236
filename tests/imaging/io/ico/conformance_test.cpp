// Every icon and cursor of the shared suites (pillow-tests, image-rs-tests)
// and our fixtures, entry 0 decoded through the I/O component whole,
// trickled, cut and twice. Each file has one verdict:
//   matches winicontoppm - the colours of netpbm's winicontoppm where the
//                          AND mask leaves the pixel opaque (it fails on
//                          most files, netpbm's own ppmtowinicon output
//                          among them);
//   matches Pillow       - winicontoppm refuses the file (it reads 1, 4 and
//                          8-bit square bitmap entries only, and some of
//                          those it fails on): Pillow's picture of that
//                          entry, alpha included, colours where opaque
//                          (Pillow ignores the AND mask of cursors: their
//                          colours are compared where ours are opaque);
//   matches its PNG      - a reference picture of the suite (named below);
//   decoded              - a decision of this codec where neither reads it;
//   refused              - the abort flag, cleanly (no crash, leak, hang).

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

constexpr const char* kPillowToPam = SNAPHOOK_SOURCE_DIR "/tests/support/pillow_to_pam.py";

enum class Verdict { kMatchesWinicontoppm, kMatchesPillow, kMatchesPng, kDecoded, kRefused };

struct Expectation {
  const char* file;
  Verdict verdict;
  const char* why;
  const char* png = nullptr;  // kMatchesPng: below the shared test data folder
};

const Expectation kExpectations[] = {
    {"pillow-tests/ico-cur/hopper.ico", Verdict::kMatchesWinicontoppm, ""},
    {"image-rs-tests/images/ico/images/two-entry-order-test.ico", Verdict::kMatchesWinicontoppm, ""},
    {"pillow-tests/ico-cur/decompression_bomb.ico", Verdict::kDecoded,
     "the header states 65535 x 65535; above 2048 the entry's 16 x 16 wins and its data holds that picture"},
    {"pillow-tests/ico-cur/no_cursors.cur", Verdict::kRefused, "a directory of 0 entries"},
    {"image-rs-tests/images/ico/images/truncated_mask_32bpp.ico", Verdict::kRefused,
     "the AND mask ends past the data (the pixels and alpha are kept)"},
    {"image-rs-tests/bad/ico/Bad_smile-incorrect-image-length.ico", Verdict::kMatchesPng,
     "smile.ico's first entry with a size field (372) short of its data (744): the size field is not trusted, "
     "so it reads as smile.ico does (Pillow reads 372 bytes and a mask of zeros)",
     "image-rs-tests/reference/ico/images/smile.ico.png"},
    {"image-rs-tests/images/ico/images/bmp_v5_with_icc.ico", Verdict::kDecoded,
     "a 124-byte header whose ICC profile lies where the AND mask belongs: the pixels follow the header "
     "(not 40 bytes in), the profile's bytes are read as the mask, as Pillow does with other bytes"},
};

const Expectation* ExpectationFor(const std::string& name) {
  for (const Expectation& expectation : kExpectations)
    if (name == expectation.file) return &expectation;
  return nullptr;
}

// The reference as our picture should show it: its alpha where ours has a
// mask; its colours where it is opaque, ours where it is transparent (a
// transparent pixel's colour is the background's, which no reference knows).
// A reference without transparency (Pillow's cursors ignore the AND mask)
// is held against our colours where our mask is opaque.
Raster Expected(const Raster& reference_in, const Raster& ours_in, bool reference_knows_alpha) {
  Raster reference = ToRgb(To8Bit(reference_in));
  if (!reference_knows_alpha && reference.channels == 4) {
    Raster colours = reference;
    colours.channels = 3;
    colours.samples.clear();
    for (size_t i = 0; i < reference.samples.size(); ++i)
      if (i % 4 != 3) colours.samples.push_back(reference.samples[i]);
    reference = colours;
  }
  const Raster ours = ToRgb(To8Bit(ours_in));
  const bool ref_alpha = reference.channels == 4;
  const bool our_alpha = ours.channels == 4;
  Raster expected = reference;
  expected.channels = our_alpha ? 4 : 3;
  expected.samples.clear();
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const bool inside = x < ours.width && y < ours.rows;
      const int alpha = ref_alpha ? reference.At(x, y, 3) : 255;
      const bool hidden = inside && (alpha == 0 || (our_alpha && ours.At(x, y, 3) == 0 && !ref_alpha));
      for (int c = 0; c < 3; ++c) expected.samples.push_back(hidden ? ours.At(x, y, c) : reference.At(x, y, c));
      if (our_alpha) expected.samples.push_back(static_cast<uint16_t>(ref_alpha ? alpha : inside ? ours.At(x, y, 3) : 255));
    }
  }
  return expected;
}

std::map<Verdict, int> RunFiles(const std::vector<fs::path>& files, const fs::path& base) {
  std::map<Verdict, int> counts;
  for (const fs::path& path : files) {
    const std::string name = fs::relative(path, base).generic_string();
    SCOPED_TRACE(name);
    const Expectation* listed = ExpectationFor(name);
    const Verdict verdict = listed ? listed->verdict : Verdict::kMatchesPillow;
    const StreamDecoder decode = ComponentDecoder(path.extension() == ".cur" ? ioftCUR : ioftICO);
    const Decoding decoding = ExpectDecodesEveryWay(ReadBytes(path), decode);
    ++counts[verdict];
    if (verdict == Verdict::kRefused) {
      EXPECT_TRUE(decoding.aborted) << listed->why;
      continue;
    }
    EXPECT_FALSE(decoding.aborted);
    if (verdict == Verdict::kDecoded) continue;
    std::string error;
    const std::optional<Raster> reference =
        verdict == Verdict::kMatchesWinicontoppm ? RunReference(SNAPHOOK_WINICONTOPPM, {path.string()}, &error)
        : verdict == Verdict::kMatchesPng
            ? RunReference(SNAPHOOK_PNGTOPAM, {"-alphapam", SharedTestData(listed->png).string()}, &error)
            : RunReference("/usr/bin/python3", {kPillowToPam, path.string(), "0"}, &error);
    if (!reference) {
      ADD_FAILURE() << "reference failed: " << error;
      continue;
    }
    const bool knows_alpha = verdict != Verdict::kMatchesWinicontoppm && path.extension() == ".ico";
    EXPECT_EQ(CompareRasters(Expected(*reference, decoding.picture, knows_alpha), decoding.picture), "");
  }
  return counts;
}

void Print(const char* what, std::map<Verdict, int> counts) {
  std::printf("%-34s matches winicontoppm %2d, matches Pillow %2d, matches its PNG %2d, decoded %2d, refused %2d\n",
              what, counts[Verdict::kMatchesWinicontoppm], counts[Verdict::kMatchesPillow],
              counts[Verdict::kMatchesPng], counts[Verdict::kDecoded], counts[Verdict::kRefused]);
}

std::vector<fs::path> IconsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".ico" || entry.path().extension() == ".cur") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  EXPECT_FALSE(files.empty()) << folder;
  return files;
}

TEST(IcoConformance, EveryFileOfTheSharedSuitesGetsItsVerdict) {
  for (const char* suite : {"pillow-tests/ico-cur", "image-rs-tests/images/ico/images", "image-rs-tests/bad/ico"})
    Print(suite, RunFiles(IconsIn(SharedTestData(suite)), SharedTestData("")));
  for (const Expectation& expectation : kExpectations) {
    const bool ours = std::string(expectation.file).rfind("ico/", 0) == 0;
    EXPECT_TRUE(fs::exists(ours ? FixturePath(expectation.file) : SharedTestData(expectation.file)))
        << expectation.file;
  }
}

TEST(IcoConformance, FixturesMadeWithNetpbmMatchTheirReference) {
  Print("tests/data/ico (netpbm)",
        RunFiles({FixturePath("ico/netpbm-4bit.ico"), FixturePath("ico/netpbm-4bit.cur")}, FixturePath("")));
}

TEST(IcoConformance, EveryBadFixtureIsRefused) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(FixturePath("ico/bad"))) {
    SCOPED_TRACE(entry.path().filename().string());
    const StreamDecoder decode = ComponentDecoder(entry.path().extension() == ".cur" ? ioftCUR : ioftICO);
    EXPECT_TRUE(ExpectDecodesEveryWay(ReadBytes(entry.path()), decode).aborted);
    ++files;
  }
  EXPECT_EQ(files, 5);
}

}  // namespace
}  // namespace snaphook::testing
