// snaphook-view --screenshot end to end: a picture file in, a PNG of the
// client area out.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

// A binary PPM whose pixel (x, y) is red x, green y, blue 77.
std::string Ppm(int w, int h) {
  std::string bytes = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bytes += static_cast<char>(x);
      bytes += static_cast<char>(y);
      bytes += static_cast<char>(77);
    }
  }
  return bytes;
}

TEST(ViewToolTest, ScreenshotRendersTheZoomedClientArea) {
  testing::ScratchDir dir;
  const std::string picture = dir.WriteFile("p.ppm", Ppm(90, 70)).string();
  const std::string shot = (dir / "shot.png").string();
  const testing::ToolRun run = testing::RunTool(
      SNAPHOOK_VIEW_TOOL, {picture, "--size", "80x60", "--zoom", "200", "--origin", "10,6",
                           "--background", "chessboard", "--screenshot", shot});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  // Both scroll bars show, so the client is smaller than the window.
  EXPECT_LT(image.width(), 80);
  EXPECT_LT(image.height(), 60);
  for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {2, 2}, {7, 3}}) {
    const QColor c = image.pixelColor(x, y);
    EXPECT_EQ(c.red(), 5 + x / 2) << x << "," << y;
    EXPECT_EQ(c.green(), 3 + y / 2) << x << "," << y;
    EXPECT_EQ(c.blue(), 77);
  }
}

TEST(ViewToolTest, BadInputFailsWithAMessage) {
  testing::ScratchDir dir;
  const std::string shot = (dir / "shot.png").string();
  const testing::ToolRun missing =
      testing::RunTool(SNAPHOOK_VIEW_TOOL, {(dir / "none.ppm").string(), "--screenshot", shot});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("none.ppm"), std::string::npos) << missing.err;
  const testing::ToolRun bad = testing::RunTool(SNAPHOOK_VIEW_TOOL, {"x.ppm", "--zoom", "-3"});
  EXPECT_EQ(bad.exit_code, 2);
  const testing::ToolRun style =
      testing::RunTool(SNAPHOOK_VIEW_TOOL, {"x.ppm", "--background", "plaid"});
  EXPECT_EQ(style.exit_code, 2);
  EXPECT_NE(style.err.find("plaid"), std::string::npos);
}

}  // namespace
}  // namespace snaphook
