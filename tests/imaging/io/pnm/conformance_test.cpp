// Every PNM file of the shared suites (pillow-tests, image-rs-tests,
// libjpeg-turbo-testimages, libtiff-test-images) and our own fixtures,
// decoded through the I/O component whole, trickled, cut and twice, and
// held against netpbm's pamtopnm. Each file has one verdict:
//   matches pamtopnm - the same pixels (within 1 where the maximum value is
//                      not 255: netpbm's 8-bit view rounds, ours truncates);
//   refused          - the abort flag, cleanly (no crash, leak, hang).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/codec_harness.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

struct Refusal {
  const char* file;  // below the shared test data folder
  const char* why;
};

const Refusal kRefused[] = {
    {"pillow-tests/pnm/courB08.pbm", "a PNG file named .pbm"},
    {"pillow-tests/pnm/negative_size.ppm", "the magic is \"P632\""},
};

bool IsPnm(const fs::path& path) {
  static const std::vector<std::string> kExtensions = {".pbm", ".pgm", ".ppm", ".pnm"};
  return std::find(kExtensions.begin(), kExtensions.end(), path.extension().string()) != kExtensions.end();
}

const char* RefusalOf(const std::string& name) {
  for (const Refusal& refusal : kRefused)
    if (name == refusal.file) return refusal.why;
  return nullptr;
}

struct Counts {
  int matched = 0;
  int refused = 0;
};

Counts RunFolder(const fs::path& folder, const fs::path& base) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && IsPnm(entry.path()) && entry.path().parent_path().filename() != "bad")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  EXPECT_FALSE(files.empty()) << folder;
  const StreamDecoder decode = ComponentDecoder(ioftPNM);
  Counts counts;
  for (const fs::path& path : files) {
    const std::string name = fs::relative(path, base).generic_string();
    SCOPED_TRACE(name);
    const Decoding decoding = ExpectDecodesEveryWay(ReadBytes(path), decode);
    if (const char* why = RefusalOf(name)) {
      EXPECT_TRUE(decoding.aborted) << why;
      ++counts.refused;
      continue;
    }
    std::string error;
    const std::optional<Raster> reference = RunReference(SNAPHOOK_PAMTOPNM, {path.string()}, &error);
    if (!reference) {
      ADD_FAILURE() << "pamtopnm failed: " << error;
      continue;
    }
    EXPECT_FALSE(decoding.aborted);
    EXPECT_EQ(CompareRasters(*reference, decoding.picture, reference->maxval == 255 ? 0 : 1), "");
    ++counts.matched;
  }
  return counts;
}

TEST(PnmConformance, EveryFileOfTheSharedSuitesMatchesPamtopnmOrIsRefused) {
  const char* suites[] = {"pillow-tests/pnm", "image-rs-tests/images/pbm", "libjpeg-turbo-testimages",
                          "libtiff-test-images"};
  for (const char* suite : suites) {
    const Counts counts = RunFolder(SharedTestData(suite), SharedTestData(""));
    std::printf("%-28s matches pamtopnm %2d, refused %2d\n", suite, counts.matched, counts.refused);
  }
}

TEST(PnmConformance, OurFixturesMatchPamtopnm) {
  const Counts counts = RunFolder(FixturePath("pnm"), FixturePath(""));
  EXPECT_EQ(counts.matched, 5);
}

TEST(PnmConformance, EveryBadFixtureIsRefused) {
  const StreamDecoder decode = ComponentDecoder(ioftPNM);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(FixturePath("pnm/bad"))) {
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(ExpectDecodesEveryWay(ReadBytes(entry.path()), decode).aborted);
    ++files;
  }
  EXPECT_EQ(files, 7);
}

}  // namespace
}  // namespace snaphook::testing
