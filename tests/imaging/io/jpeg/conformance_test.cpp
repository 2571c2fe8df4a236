// Every JPEG among the shared public test images, decoded by us and by
// libjpeg-turbo's djpeg. A file djpeg decodes without error or warning must
// come out byte for byte the same (CMYK files: djpeg rounds C * K / 255 where
// we truncate, so its samples may be one higher, never lower or more). Every
// other file must fail cleanly: no crash, no leak, and the abort flag set
// where djpeg gave up.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/imaging/io/jpeg/jpeg_test_support.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

bool IsJpegName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg";
}

// The JPEG files below one suite folder of the shared test data, sorted.
std::vector<fs::path> JpegFilesOf(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && IsJpegName(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> SuitesWithJpegs() {
  std::vector<std::string> suites;
  for (const auto& entry : fs::directory_iterator(SharedDir() / "testdata")) {
    if (entry.is_directory() && !JpegFilesOf(entry.path()).empty()) {
      suites.push_back(entry.path().filename().string());
    }
  }
  std::sort(suites.begin(), suites.end());
  return suites;
}

enum class DjpegVerdict { kClean, kWarned, kFailed };

struct Reference {
  DjpegVerdict verdict = DjpegVerdict::kFailed;
  Raster raster;
  std::string message;
};

Reference RunDjpeg(const fs::path& file, const char* dct, const ScratchDir& scratch) {
  const fs::path output = scratch / "djpeg.pnm";
  fs::remove(output);
  const ToolRun run = RunTool(SNAPHOOK_DJPEG, {"-dct", dct, "-pnm", "-outfile", output.string(), file.string()});
  Reference reference;
  reference.message = run.err.substr(0, run.err.find('\n'));
  if (run.exit_code == 0 && run.err.empty()) {
    reference.verdict = DjpegVerdict::kClean;
  } else {
    reference.verdict = run.exit_code == 2 ? DjpegVerdict::kWarned : DjpegVerdict::kFailed;
  }
  // djpeg writes rows as they come: after a late error the picture may be whole.
  if (fs::exists(output)) reference.raster = ReadPnm(output).value_or(Raster{});
  return reference;
}

Decoded DecodeFile(const fs::path& file, TIOJpegDctMethod dct) {
  Decoded decoded;
  decoded.params->JpegDctMethod = dct;
  toolkit::TFileStream stream(file.string(), toolkit::TFileMode::fmOpenRead);
  TIOProgressContext progress;
  progress.AbortFlag = &decoded.aborted;
  ReadJpegStream(stream, *decoded.bitmap, *decoded.params, false, progress);
  return decoded;
}

// Empty when the rows djpeg wrote are ours, else where the first difference is.
std::string CompareWithReference(Decoded& ours, const Raster& reference) {
  TIEBitmap& bitmap = *ours.bitmap;
  if (reference.width == 0) return "djpeg output unreadable";
  if (bitmap.Width() != reference.width || bitmap.Height() != reference.height) {
    return "size " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height());
  }
  const bool cmyk = ours.params->JpegColorSpace == ijcCMYK || ours.params->JpegColorSpace == ijcYCCK;
  for (int y = 0; y < reference.rows; ++y) {
    const uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        const int theirs = reference.At(x, y, reference.channels == 3 ? channel : 0);
        const int mine = row[3 * x + 2 - channel];  // ours blue, green, red; djpeg red, green, blue
        const int difference = theirs - mine;
        if (difference != 0 && !(cmyk && difference == 1)) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                 std::to_string(channel) + ": " + std::to_string(mine) + " vs " + std::to_string(theirs);
        }
      }
    }
  }
  return {};
}

class JpegConformance : public ::testing::TestWithParam<std::string> {};

TEST_P(JpegConformance, DecodesLikeDjpegOrFailsCleanly) {
  ScratchDir scratch;
  std::map<DjpegVerdict, int> counts;
  int ours_aborted = 0;
  int late_errors = 0;
  int partial = 0;
  int other_start = 0;
  for (const fs::path& file : JpegFilesOf(SharedDir() / "testdata" / GetParam())) {
    SCOPED_TRACE(fs::relative(file, SharedDir()).string());
    const Reference reference = RunDjpeg(file, "int", scratch);
    Decoded ours = DecodeFile(file, ijdIntSlow);
    ++counts[reference.verdict];
    ours_aborted += ours.aborted;
    // djpeg wants FF D8 at the very start and takes anything after it; we
    // want FF D8 FF within the first 100 bytes. Where the two disagree, only
    // a clean outcome counts.
    if (JpegFindStart(*StreamOf(ReadBytes(file))) != 0) {
      ++other_start;
      continue;
    }
    switch (reference.verdict) {
      case DjpegVerdict::kClean:
        EXPECT_FALSE(ours.aborted);
        EXPECT_EQ(ours.params->JpegWarningCount, 0);
        EXPECT_EQ(reference.raster.rows, reference.raster.height);
        EXPECT_EQ(CompareWithReference(ours, reference.raster), "");
        break;
      case DjpegVerdict::kFailed: {
        // A damaged tail after the last row leaves our picture as it is:
        // then it must be djpeg's picture.
        if (!ours.aborted) {
          EXPECT_EQ(reference.raster.rows, reference.raster.height) << reference.message;
          EXPECT_EQ(CompareWithReference(ours, reference.raster), "");
          ++late_errors;
        } else if (reference.raster.rows > 0) {
          // The rows libjpeg delivered before it gave up are kept.
          EXPECT_EQ(CompareWithReference(ours, reference.raster), "") << reference.message;
          ++partial;
        }
        break;
      }
      case DjpegVerdict::kWarned:
        // Damage libjpeg works around (a truncated file among it, which we
        // flag): the picture is djpeg's, made-up rows and all.
        EXPECT_EQ(CompareWithReference(ours, reference.raster), "") << reference.message;
        break;
    }
  }
  std::cout << GetParam() << ": " << counts[DjpegVerdict::kClean] << " valid, "
            << counts[DjpegVerdict::kWarned] << " with warnings, " << counts[DjpegVerdict::kFailed]
            << " refused by djpeg (" << late_errors << " of them after the last row, " << partial
            << " after some rows); " << ours_aborted << " aborted by us; " << other_start
            << " without FF D8 FF at the start\n";
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, JpegConformance, ::testing::ValuesIn(SuitesWithJpegs()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The other two DCT methods on the reference library's own test pictures.
TEST(JpegConformanceDct, FastAndFloatMatchDjpeg) {
  ScratchDir scratch;
  const std::pair<TIOJpegDctMethod, const char*> methods[] = {{ijdIntFast, "fast"}, {ijdFloat, "float"}};
  int compared = 0;
  for (const fs::path& file : JpegFilesOf(SharedTestData("libjpeg-turbo-testimages"))) {
    for (const auto& [method, name] : methods) {
      SCOPED_TRACE(file.filename().string() + " " + name);
      const Reference reference = RunDjpeg(file, name, scratch);
      if (reference.verdict != DjpegVerdict::kClean) continue;  // 12-bit samples
      ++compared;
      Decoded ours = DecodeFile(file, method);
      EXPECT_FALSE(ours.aborted);
      EXPECT_EQ(CompareWithReference(ours, reference.raster), "");
    }
  }
  EXPECT_GE(compared, 6);
}

}  // namespace
}  // namespace snaphook::testing
