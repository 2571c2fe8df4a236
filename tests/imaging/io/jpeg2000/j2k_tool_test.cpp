// snaphook-img converts to and from both JPEG 2000 kinds by extension.

#include <gtest/gtest.h>

#include <string>

#include "tests/imaging/io/jpeg2000/j2k_test_support.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

TEST(Jpeg2000Tool, ConvertsThroughBothKindsAndKeepsThePixels) {
  ScratchDir dir;
  const std::string source = SharedTestData("jpeg2000-conformance/input/file1.jp2").string();
  const std::string png = (dir / "file1.png").string();
  const std::string j2k = (dir / "file1.j2k").string();
  const std::string jp2 = (dir / "file1.jp2").string();
  for (const auto& [from, to] : {std::pair{source, png}, std::pair{png, j2k}, std::pair{j2k, jp2}}) {
    SCOPED_TRACE(from + " to " + to);
    const auto run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", from, to});
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  const auto info = RunTool(SNAPHOOK_IMG_TOOL, {"info", j2k, jp2});
  EXPECT_NE(info.out.find("14 JPEG2000 Code Stream"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("13 JPEG2000"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("768 x 512"), std::string::npos) << info.out;

  // file1 is lossless 8-bit RGB and the default rate is lossless: every
  // step keeps every sample.
  const std::optional<Raster> original = ReferenceDecode(source);
  const std::optional<Raster> converted = ReferenceDecode(jp2);
  ASSERT_TRUE(original && converted);
  EXPECT_EQ(MaxDifference(*original, *converted), 0);
}

}  // namespace
}  // namespace snaphook::testing
