// snaphook-view --screenshot end to end: a picture file in, a PNG of the
// client area out; pictures come through the image library only.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook {
namespace {

// A best-quality JPEG whose pixel (x, y) is red x, green y, blue 77 (a
// gradient that survives the compression to within a few levels).
std::string GradientJpeg(const testing::ScratchDir& dir, int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixelColor(x, y, QColor(x, y, 77));
  const std::string path = (dir / "gradient.jpg").string();
  EXPECT_TRUE(image.save(QString::fromStdString(path), "JPG", 100));
  return path;
}

// Two flat halves: dark on the left, light on the right.
std::string HalvesJpeg(const testing::ScratchDir& dir, int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(230, 230, 230));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, QColor(40, 40, 40));
  const std::string path = (dir / "halves.jpg").string();
  EXPECT_TRUE(image.save(QString::fromStdString(path), "JPG", 100));
  return path;
}

TEST(ViewToolTest, ScreenshotRendersTheZoomedClientArea) {
  testing::ScratchDir dir;
  const std::string picture = GradientJpeg(dir, 90, 70);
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
    EXPECT_NEAR(c.red(), 5 + x / 2, 3) << x << "," << y;
    EXPECT_NEAR(c.green(), 3 + y / 2, 3) << x << "," << y;
    EXPECT_NEAR(c.blue(), 77, 3);
  }
}

TEST(ViewToolTest, WandClickSelectsTheRegionAndShowsItsOutline) {
  testing::ScratchDir dir;
  const std::string picture = HalvesJpeg(dir, 40, 30);
  const std::string shot = (dir / "wand.png").string();
  const testing::ToolRun run = testing::RunTool(
      SNAPHOOK_VIEW_TOOL, {picture, "--size", "120x90", "--zoom", "200", "--tool", "wand",
                           "--click", "10,10", "--screenshot", shot});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("selection 0,0-19,29"), std::string::npos) << run.out;
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  // The marching ants run along the border between the halves (client x 38
  // or 39), in black and white, where the picture itself is neither.
  int ants = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x : {38, 39}) {
      const QColor c = image.pixelColor(x, y);
      ants += (c.red() == 0 && c.green() == 0) || (c.red() == 255 && c.green() == 255);
    }
  }
  EXPECT_GT(ants, 40);
}

// WebP and AVIF come through the image library's format registry like any
// other picture. These fixtures are lossless: pixel (x, y) is red 7x, green
// 11y, blue 5(x + y), each modulo 256.
TEST(ViewToolTest, ShowsWebpAndAvifPictures) {
  testing::ScratchDir dir;
  for (const char* fixture : {"webp/lossless.webp", "avif/lossless-8bit.avif"}) {
    SCOPED_TRACE(fixture);
    const std::string shot = (dir / "shot.png").string();
    const testing::ToolRun run = testing::RunTool(
        SNAPHOOK_VIEW_TOOL, {testing::FixturePath(fixture).string(), "--size", "80x60", "--screenshot", shot});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const QImage image(QString::fromStdString(shot));
    ASSERT_GE(image.width(), 37);
    ASSERT_GE(image.height(), 23);
    for (int y = 0; y < 23; y += 5) {
      for (int x = 0; x < 37; x += 6) {
        EXPECT_EQ(image.pixelColor(x, y), QColor((x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256)) << x << "," << y;
      }
    }
  }
}

TEST(ViewToolTest, BadInputFailsWithAMessage) {
  testing::ScratchDir dir;
  const std::string shot = (dir / "shot.png").string();
  const testing::ToolRun missing =
      testing::RunTool(SNAPHOOK_VIEW_TOOL, {(dir / "none.jpg").string(), "--screenshot", shot});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("none.jpg"), std::string::npos) << missing.err;
  // A format the image library does not read (Qt's own reader would show
  // this bitmap) is not shown some other way.
  const std::string xbm =
      dir.WriteFile("p.xbm", "#define p_width 2\n#define p_height 2\nstatic char p_bits[] = {0x01, 0x02};\n").string();
  const testing::ToolRun unsupported = testing::RunTool(SNAPHOOK_VIEW_TOOL, {xbm, "--screenshot", shot});
  EXPECT_EQ(unsupported.exit_code, 1);
  EXPECT_NE(unsupported.err.find(xbm + ": the image library cannot read this picture"),
            std::string::npos)
      << unsupported.err;
  EXPECT_NE(unsupported.err.find("not supported, or the file is damaged"), std::string::npos);
  EXPECT_TRUE(QImage(QString::fromStdString(shot)).isNull());  // nothing written
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {{{"x.jpg", "--zoom", "-3"}, "zoom"},
                        {{"x.jpg", "--background", "plaid"}, "plaid"},
                        {{"x.jpg", "--tool", "brush"}, "brush"},
                        {{"x.jpg", "--click", "3"}, "--click"}};
  for (const Case& c : cases) {
    const testing::ToolRun bad = testing::RunTool(SNAPHOOK_VIEW_TOOL, c.args);
    EXPECT_EQ(bad.exit_code, 2) << c.named;
    EXPECT_NE(bad.err.find(c.named), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace snaphook
