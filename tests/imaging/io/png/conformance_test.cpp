// Every PNG of the shared public suites, decoded by us and by pngtopam. Each
// file falls in one of three classes:
//  - pngtopam decodes it: our picture and mask must match its pixels and
//    alpha exactly (16-bit samples by their high byte), unless the file is
//    listed below as a valid file we refuse, with the reason;
//  - pngtopam refuses it but one of our decisions decodes it: damage after
//    the last row. The picture must then match pngtopam's reading of the
//    same file with its end repaired;
//  - both refuse it: we must set the abort flag and nothing more (ASan and
//    UBSan watch for the rest). PngSuite's x* files are all in this class.
// pngtopam ignores the colour key (tRNS) of RGB files and compares grey keys
// beyond the bit depth uncut (pillow's 1_trns.png); png_reference.h applies
// the key to pngtopam's own samples as libpng does.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>

#include "tests/imaging/io/png/png_reference.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

// Valid files (pngtopam decodes them) that we refuse on purpose.
const std::map<std::string, std::string> kRefusedValidFiles = {};

struct Suite {
  const char* name;
  const char* folder;  // below the shared test data
  bool recursive;
};

const Suite kSuites[] = {
    {"pngsuite", "pngsuite", false},
    {"libpng-contrib-pngs", "libpng-contrib-pngs", true},
    {"pillow-tests", "pillow-tests/png", false},
};

std::vector<fs::path> PngFilesOf(const fs::path& folder, bool recursive) {
  std::vector<fs::path> files;
  const auto add = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
  };
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) add(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(folder)) add(entry);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The file cut after its last IDAT and closed by a sound IEND: what a reader
// that ignores everything after the image data sees.
Bytes WithRepairedEnd(const Bytes& file) {
  size_t at = kPngSignature.size(), end_of_data = 0;
  while (at + 12 <= file.size()) {
    const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
    if (length > file.size() - at - 12) break;
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) end_of_data = at + 12 + length;
    at += 12 + length;
  }
  if (end_of_data == 0) return {};
  Bytes repaired(file.begin(), file.begin() + long(end_of_data));
  const Bytes iend = Chunk("IEND", {});
  repaired.insert(repaired.end(), iend.begin(), iend.end());
  return repaired;
}

struct Tally {
  int matched = 0;
  int by_decision = 0;
  int refused_broken = 0;
  int refused_valid = 0;
};

std::string Relative(const fs::path& file) { return fs::relative(file, SharedDir() / "testdata").string(); }

void CheckFile(const fs::path& file, const ScratchDir& scratch, Tally& tally) {
  const Bytes bytes = ReadBytes(file);
  const std::string name = Relative(file);
  SCOPED_TRACE(name);
  const Reference reference = RunPngtopam(bytes, scratch / "reference.png");
  const DecodedPng ours = DecodePng(bytes);
  const bool must_refuse = name.rfind("pngsuite/x", 0) == 0;
  if (must_refuse) {
    EXPECT_TRUE(ours.aborted) << "a broken PngSuite file was accepted";
  }
  if (reference.picture) {
    const auto listed = kRefusedValidFiles.find(name);
    if (ours.aborted) {
      EXPECT_NE(listed, kRefusedValidFiles.end()) << "refused, but pngtopam decodes it";
      ++tally.refused_valid;
      return;
    }
    EXPECT_EQ(listed, kRefusedValidFiles.end()) << "listed as refused, but decoded";
    const std::string difference = CompareWithReference(*ours.bitmap, ours.mask.get(), *reference.picture);
    EXPECT_EQ(difference, "");
    if (difference.empty()) ++tally.matched;
    return;
  }
  if (ours.aborted) {
    std::cout << "  refused: " << name << " (pngtopam: " << reference.message << ")\n";
    ++tally.refused_broken;
    return;
  }
  // Decoded where pngtopam gives up: only damage after the last row may be forgiven.
  const Bytes repaired = WithRepairedEnd(bytes);
  const Reference after_repair = RunPngtopam(repaired, scratch / "repaired.png");
  ASSERT_TRUE(after_repair.picture) << "decoded, but pngtopam refuses it (" << reference.message << ")";
  EXPECT_EQ(CompareWithReference(*ours.bitmap, ours.mask.get(), *after_repair.picture), "");
  std::cout << "  decoded by decision (damage after the last row): " << name << " (pngtopam: " << reference.message
            << ")\n";
  ++tally.by_decision;
}

class PngConformance : public ::testing::TestWithParam<Suite> {};

TEST_P(PngConformance, DecodesLikePngtopamOrRefusesCleanly) {
  const Suite& suite = GetParam();
  const std::vector<fs::path> files = PngFilesOf(SharedTestData(suite.folder), suite.recursive);
  ASSERT_FALSE(files.empty());
  ScratchDir scratch;
  Tally tally;
  for (const fs::path& file : files) CheckFile(file, scratch, tally);
  std::cout << suite.name << ": " << files.size() << " files, " << tally.matched << " match pngtopam, "
            << tally.by_decision << " decoded by decision, " << tally.refused_broken << " refused (pngtopam refuses too), "
            << tally.refused_valid << " valid files refused\n";
}

INSTANTIATE_TEST_SUITE_P(Suites, PngConformance, ::testing::ValuesIn(kSuites),
                         [](const ::testing::TestParamInfo<Suite>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace snaphook::testing
