// The WMF twin against an independent renderer: ImageMagick, which draws
// WMF through libwmf, at 96 dpi. The two rasterise edges differently
// (libwmf anti-aliases, the platform and our player do not), so pixels
// within two pixels of a colour edge are not compared; everywhere else,
// bar the areas named below, the renderings must agree closely.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/metafile.h"
#include "tests/support/test_paths.h"

namespace snaphook::gdi {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The reference rendering as a binary PPM; empty when the tool failed.
std::vector<Rgb> ReferenceRendering(const std::string& file, int& width, int& height) {
  const std::string command = std::string(SNAPHOOK_CONVERT) + " -density 96 -background white '" + file +
                              "' -depth 8 ppm:- 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  int maxval = 0, consumed = 0;
  if (std::sscanf(out.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 || maxval != 255)
    return {};
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (out.size() < start + size_t(width) * height * 3) return {};
  std::vector<Rgb> pixels(size_t(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(out.data() + start + i * 3);
    pixels[i] = {p[0], p[1], p[2]};
  }
  return pixels;
}

TEST(TMetafileReferenceTest, WmfTwinMatchesImageMagickAwayFromEdges) {
  const std::string file = testing::FixturePath("metafile/twins_without_rle.wmf").string();
  int width = 0, height = 0;
  const std::vector<Rgb> reference = ReferenceRendering(file, width, height);
  ASSERT_FALSE(reference.empty()) << "ImageMagick with its WMF coder is needed (scripts/bootstrap installs it)";
  ASSERT_EQ(width, 240);
  ASSERT_EQ(height, 192);

  TMetafile metafile;
  metafile.LoadFromFile(file);
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = toolkit::clWhite;
  canvas.FillRect({0, 0, width, height});
  ASSERT_EQ(metafile.Draw(canvas, {0, 0, width, height}), TMetafilePlayResult::kComplete);

  // A pixel is on an edge when our rendering changes colour within two
  // pixels of it.
  const auto ours = [&](int x, int y) { return canvas.Pixel(x, y); };
  const auto on_edge = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < width && ny < height && ours(nx, ny) != ours(x, y)) return true;
      }
    }
    return false;
  };
  int compared = 0, close = 0;
  // Where libwmf is known to draw differently, on purpose or not: it
  // smooths stretched DIBs and places them lower than their records say,
  // and anchors hatch patterns at the shape rather than at the device's
  // origin. Those areas are left out (they are pinned by exact pixels in
  // metafile_test.cpp instead).
  const TRect differently_drawn[] = {{10, 60, 70, 100}, {0, 105, 125, 192}, {200, 155, 240, 192}};
  const auto left_out = [&](int x, int y) {
    for (const TRect& r : differently_drawn) {
      if (r.Contains(x, y)) return true;
    }
    return false;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (left_out(x, y) || on_edge(x, y)) continue;
      ++compared;
      const toolkit::TColor c = ours(x, y);
      const Rgb& r = reference[size_t(y) * width + x];
      const int worst = std::max({std::abs(r.r - toolkit::GetRValue(c)), std::abs(r.g - toolkit::GetGValue(c)),
                                  std::abs(r.b - toolkit::GetBValue(c))});
      close += worst <= 8;
    }
  }
  // Well over half of the picture is compared; of that, 99 % must agree
  // within 8 levels per channel.
  EXPECT_GT(compared, width * height / 2);
  EXPECT_GE(close, compared * 99 / 100) << close << " of " << compared << " away from edges agree";
}

}  // namespace
}  // namespace snaphook::gdi
