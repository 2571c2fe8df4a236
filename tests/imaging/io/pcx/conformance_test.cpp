// Every PCX file of the shared suites (pillow-tests) and our fixtures that
// netpbm reads, decoded through the I/O component whole, trickled, cut and
// twice, and held against netpbm's pcxtoppm. Each file has one verdict:
//   matches pcxtoppm - the same pixels;
//   decoded          - decoded by a decision of this codec where pcxtoppm
//                      refuses the file (the pixels are checked elsewhere);
//   refused          - the abort flag, cleanly (no crash, leak, hang).
// Fixtures pcxtoppm cannot read (stored lines, 2 bits, runs without their
// palette) are checked against their bytes in pcx_reader_test.cpp.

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

enum class Verdict { kMatchesPcxtoppm, kDecoded, kRefused };

struct Expectation {
  const char* file;
  Verdict verdict;
  const char* why;
};

const Expectation kExpectations[] = {
    {"pillow-tests/pcx/01r_00.pcx", Verdict::kDecoded,
     "bytes-per-line 12 for a width of 88 (the rest of each row is 0) and no palette marker (a grey ramp); "
     "pcxtoppm cuts the width to 12 and refuses the missing palette"},
    {"pillow-tests/pcx/ossfuzz-4836216264589312.pcx", Verdict::kRefused, "encoding 32"},
    {"pillow-tests/pcx/pcx_overrun.bin", Verdict::kRefused, "the pixel data ends early"},
    {"pillow-tests/pcx/pcx_overrun2.bin", Verdict::kDecoded,
     "1 bit in 2 planes, width 256 with bytes-per-line 2 (the rest of the row is 0); pcxtoppm cuts the width "
     "to 16 and uses its own palette for version 2"},
    {"pcx/short-bytes-per-line.pcx", Verdict::kDecoded,
     "bytes-per-line 2 for a width of 6; pcxtoppm cuts the width to 2"},
};

const Expectation* ExpectationFor(const std::string& name) {
  for (const Expectation& expectation : kExpectations)
    if (name == expectation.file) return &expectation;
  return nullptr;
}

std::map<Verdict, int> RunFiles(const std::vector<fs::path>& files, const fs::path& base, const std::string& prefix) {
  const StreamDecoder decode = ComponentDecoder(ioftPCX);
  std::map<Verdict, int> counts;
  for (const fs::path& path : files) {
    const std::string name = prefix + fs::relative(path, base).generic_string();
    SCOPED_TRACE(name);
    const Expectation* listed = ExpectationFor(name);
    const Verdict verdict = listed ? listed->verdict : Verdict::kMatchesPcxtoppm;
    const Decoding decoding = ExpectDecodesEveryWay(ReadBytes(path), decode);
    ++counts[verdict];
    if (verdict == Verdict::kRefused) {
      EXPECT_TRUE(decoding.aborted) << listed->why;
      continue;
    }
    EXPECT_FALSE(decoding.aborted);
    if (verdict == Verdict::kDecoded) continue;
    std::string error;
    const std::optional<Raster> reference = RunReference(SNAPHOOK_PCXTOPPM, {path.string()}, &error);
    if (!reference) {
      ADD_FAILURE() << "pcxtoppm failed: " << error;
      continue;
    }
    EXPECT_EQ(CompareRasters(*reference, decoding.picture), "");
  }
  return counts;
}

void Print(const char* what, std::map<Verdict, int> counts) {
  std::printf("%-28s matches pcxtoppm %2d, decoded %2d, refused %2d\n", what, counts[Verdict::kMatchesPcxtoppm],
              counts[Verdict::kDecoded], counts[Verdict::kRefused]);
}

TEST(PcxConformance, EveryFileOfTheSharedSuiteGetsItsVerdict) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SharedTestData("pillow-tests/pcx")))
    if (entry.path().extension() == ".pcx" || entry.path().extension() == ".bin") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 7u);
  Print("pillow-tests/pcx", RunFiles(files, SharedTestData(""), ""));
}

TEST(PcxConformance, FixturesMadeByPpmtopcxMatchPcxtoppm) {
  std::vector<fs::path> files;
  for (const char* name : {"rgb24-odd-width.pcx", "pal8.pcx", "packed4.pcx", "planes4.pcx", "bits1.pcx",
                           "short-bytes-per-line.pcx"})
    files.push_back(FixturePath(fs::path("pcx") / name));
  Print("tests/data/pcx", RunFiles(files, FixturePath(""), ""));
}

TEST(PcxConformance, EveryBadFixtureIsRefused) {
  const StreamDecoder decode = ComponentDecoder(ioftPCX);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(FixturePath("pcx/bad"))) {
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(ExpectDecodesEveryWay(ReadBytes(entry.path()), decode).aborted);
    ++files;
  }
  EXPECT_EQ(files, 7);
}

}  // namespace
}  // namespace snaphook::testing
