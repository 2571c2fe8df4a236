// The shared JPEG 2000 files, decoded through the I/O component and compared
// with a reference:
//  - the conformance code streams whose class-1 reference is one component
//    (or three of the picture's size) against those PGX files;
//  - every other valid file against opj_decompress (-upsample), alpha
//    dropped;
//  - broken files must set the abort flag and nothing more (ASan and UBSan
//    watch the rest).
// Samples of more than 8 bits are compared after the harness's rounded
// scaling, while the reader truncates (v * 255 / max): they may differ by 1.
// YCbCr pictures go through our BT.601 tables after 8-bit scaling, where
// opj_decompress converts with its own rounding: file2 and file3 (sYCC, the
// latter 4:2:0) differ from it by at most 1 per sample. The tolerance of
// each file is the largest difference measured, so any change shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imaging/io/jpeg2000/j2k_test_support.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

TIOFileTypeId IdOf(const fs::path& file) { return file.extension() == ".jp2" ? ioftJP2 : ioftJ2K; }

struct ValidFile {
  const char* path;  // below the shared test data
  int tolerance;     // largest per-sample difference allowed
  std::vector<const char*> pgx;  // class-1 references (one grey or three RGB components)
};

const char kConformance[] = "jpeg2000-conformance/input/";
const char kReference[] = "jpeg2000-conformance/reference/";
const char kPillow[] = "pillow-tests/jpeg2000/";

const std::vector<ValidFile>& ValidFiles() {
  static const std::vector<ValidFile> files = {
      {"p0_01.j2k", 0, {"c1p0_01_0.pgx"}},
      {"p0_02.j2k", 0, {}},  // subsampled: the PGX holds the component
      {"p0_03.j2k", 0, {"c1p0_03_0.pgx"}},  // signed 4-bit
      {"p0_04.j2k", 0, {}},
      {"p0_06.j2k", 1, {}},  // four 12-bit components, subsampled
      {"p0_09.j2k", 0, {"c1p0_09_0.pgx"}},
      {"p0_10.j2k", 0, {}},  // subsampled
      {"p0_11.j2k", 0, {"c1p0_11_0.pgx"}},  // 128 x 1
      {"p0_12.j2k", 0, {"c1p0_12_0.pgx"}},  // 3 x 5
      {"p0_13.j2k", 0, {}},                 // 257 components of 1 x 1
      {"p0_14.j2k", 0, {"c1p0_14_0.pgx", "c1p0_14_1.pgx", "c1p0_14_2.pgx"}},
      {"p0_15.j2k", 0, {"c1p0_15_0.pgx"}},  // signed 4-bit
      {"p0_16.j2k", 0, {"c1p0_16_0.pgx"}},
      {"p1_01.j2k", 0, {}},  // subsampled, picture offset (5, 128)
      {"p1_04.j2k", 1, {}},  // 12-bit
      {"p1_06.j2k", 0, {}},
      {"p1_07.j2k", 0, {}},  // subsampled components with odd offsets
      {"file1.jp2", 0, {}},
      {"file2.jp2", 1, {}},  // sYCC
      {"file3.jp2", 1, {}},  // sYCC 4:2:0
      {"file4.jp2", 0, {}},
      {"file6.jp2", 1, {}},  // 12-bit grey
      // opj_decompress applies the ICC profile (through lcms2); we do not.
      {"file8.jp2", 19, {}},
      {"file9.jp2", 0, {}},  // palette
  };
  return files;
}

const std::vector<std::pair<const char*, int>>& PillowValidFiles() {
  static const std::vector<std::pair<const char*, int>> files = {
      {"00r0_gray_l.jp2", 0},        {"00r1_graya_la.jp2", 0},     {"16bit.cropped.j2k", 1},
      {"16bit.cropped.jp2", 1},      {"9bit.j2k", 1},              {"comment.jp2", 0},
      {"issue_6194.j2k", 0},         {"rgb_trns_ycbc.j2k", 0},     {"rgb_trns_ycbc.jp2", 0},
      {"test-card-lossless.jp2", 0}, {"test-card-lossy-tiled.jp2", 0}, {"invalid_header_length.jp2", 0},
  };
  return files;
}

// Files that must be refused: damaged streams, and one picture of
// 2717 x 3701 whose 7 KB of data OpenJPEG cannot parse.
const char* const kRefusedFiles[] = {
    "not_enough_data.jp2",
    "unbound_variable.jp2",
    "unknown_mode.j2k",
    "zero_height.j2k",
    "balloon_eciRGBv2_aware.jp2",
};

Raster JoinPgx(const std::vector<const char*>& names) {
  std::vector<Raster> planes;
  for (const char* name : names) {
    std::optional<Raster> plane = ReadPgx(SharedTestData(std::string(kReference) + name));
    EXPECT_TRUE(plane) << name;
    if (!plane) return {};
    planes.push_back(To8Bit(*plane));
  }
  if (planes.size() == 1) return planes[0];
  Raster joined = planes[0];
  joined.channels = static_cast<int>(planes.size());
  joined.samples.clear();
  for (size_t i = 0; i < planes[0].samples.size(); ++i) {
    for (const Raster& plane : planes) joined.samples.push_back(plane.samples[i]);
  }
  return joined;
}

void ExpectMatchesReference(const fs::path& file, int tolerance, const std::vector<const char*>& pgx) {
  SCOPED_TRACE(file.filename().string());
  const Decoding ours = ExpectDecodesEveryWay(ReadBytes(file), ComponentDecoder(IdOf(file)), 4096);
  ASSERT_FALSE(ours.aborted);
  std::optional<Raster> reference = ReferenceDecode(file);
  ASSERT_TRUE(reference) << "opj_decompress refused it";
  const int difference = MaxDifference(*reference, ours.picture);
  EXPECT_GE(difference, 0) << "size differs from opj_decompress";
  EXPECT_LE(difference, tolerance) << "against opj_decompress";
  if (!pgx.empty()) {
    const int pgx_difference = MaxDifference(JoinPgx(pgx), ours.picture);
    EXPECT_GE(pgx_difference, 0) << "size differs from the PGX reference";
    EXPECT_LE(pgx_difference, tolerance) << "against the PGX reference";
  }
}

TEST(Jpeg2000Conformance, ConformanceFilesMatchTheirReferences) {
  for (const ValidFile& file : ValidFiles()) {
    ExpectMatchesReference(SharedTestData(std::string(kConformance) + file.path), file.tolerance, file.pgx);
  }
}

TEST(Jpeg2000Conformance, PillowFilesMatchOpjDecompress) {
  for (const auto& [name, tolerance] : PillowValidFiles()) {
    ExpectMatchesReference(SharedTestData(std::string(kPillow) + name), tolerance, {});
  }
}

TEST(Jpeg2000Conformance, BrokenFilesAreRefusedCleanly) {
  for (const char* name : kRefusedFiles) {
    SCOPED_TRACE(name);
    const fs::path file = SharedTestData(std::string(kPillow) + name);
    const Bytes bytes = ReadBytes(file);
    auto stream = StreamOf(bytes);
    EXPECT_TRUE(ComponentDecoder(IdOf(file))(*stream).aborted);
    J2kRead full;
    ReadJ2k(bytes, full);
    EXPECT_TRUE(full.aborted);
  }
}

// Pillow's crash fixtures (three are JP2 files named .j2k) hold odd but
// decodable geometry: 24- and 25-bit components subsampled by 129 or 24,
// which opj_decompress cannot write out. Whatever the outcome, it is clean,
// and a picture that loads has the declared size.
TEST(Jpeg2000Conformance, CrashFixturesAreHandledCleanly) {
  const char* const files[] = {
      "crash-4fb027452e6988530aa5dabee76eecacb3b79f8a.j2k",
      "crash-7d4c83eb92150fb8f1653a697703ae06ae7c4998.j2k",
      "crash-ccca68ff40171fdae983d924e127a721cab2bd50.j2k",
      "crash-d2c93af851d3ab9a19e34503626368b2ecde9c03.j2k",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    J2kRead read;
    ReadJ2k(ReadBytes(SharedTestData(std::string(kPillow) + name)), read);
    if (!read.aborted) {
      EXPECT_EQ(read.bitmap.Width(), read.params.Width);
      EXPECT_EQ(read.bitmap.Height(), read.params.Height);
    }
  }
}

}  // namespace
}  // namespace snaphook::testing
