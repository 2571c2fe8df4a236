// Pictures from the browser cache previewed by the import dialog, through
// public entry points only: the registry, URL cache and album library are set
// up with our tools, Snaphook.so is registered with snaphook-regsvr, created
// by ProgID and called late-bound, and the Preview page's view is compared
// pixel for pixel with a reference decoder's output for the same file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "tests/support/codec_harness.h"
#include "tests/server/end_to_end_world.h"
#include "tests/server/modal_script.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook {
namespace {

using namespace com;
using testing::Child;
using testing::EndToEndWorld;
using testing::FixturePath;
using testing::ModalScript;
using testing::ScratchDir;


int app_argc = 1;
char app_name[] = "preview_end_to_end_tests";
char* app_argv[] = {app_name, nullptr};

// A cached picture and the reference command that decodes it to PNM.
struct PreviewCase {
  const char* name;
  const char* fixture;
  const char* url;
  const char* cached_name;
  const char* reference_tool;
  std::vector<std::string> reference_options;
};

class PreviewEndToEndTest : public ::testing::TestWithParam<PreviewCase>, protected EndToEndWorld {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetUpWorld());
    dir_.WriteFile("library/workplace/Album.alb", root_ + "workplace/Home\r\n");
    dir_.WriteFile("library/workplace/Home/.keep", "");
  }
  void TearDown() override { TearDownWorld(); }
};

// An interlaced 16-colour GIF whose transparent colour the view also takes
// as its background, so every pixel shows its palette colour; a 4-bit grey
// PNG, widened to RGB by the view; a lossy WebP and a 4:2:0 AVIF, which come
// in through the format registry (avifdec writes only files, so a shell
// passes its PNG on to pngtopam).
INSTANTIATE_TEST_SUITE_P(Formats, PreviewEndToEndTest,
                         ::testing::Values(PreviewCase{"Gif", "gif/tiles-64x48-interlaced.gif",
                                                       "http://pictures.example/tiles.gif", "tiles.gif",
                                                       SNAPHOOK_GIFTOPNM, {}},
                                           PreviewCase{"Png", "png/grey4-bkgd-phys.png",
                                                       "http://pictures.example/grey.png", "grey.png",
                                                       SNAPHOOK_PNGTOPAM, {}},
                                           PreviewCase{"Webp", "webp/lossy.webp",
                                                       "http://pictures.example/photo.webp", "photo.webp",
                                                       SNAPHOOK_DWEBP, {"-quiet", "-ppm", "-o", "-"}},
                                           PreviewCase{"Avif", "avif/yuv420-8bit.avif",
                                                       "http://pictures.example/photo.avif", "photo.avif", "/bin/sh",
                                                       {"-c",
                                                        "out=$(mktemp --suffix=.png) && " SNAPHOOK_AVIFDEC
                                                        " --depth 8 \"$1\" \"$out\" >/dev/null && " SNAPHOOK_PNGTOPAM
                                                        " \"$out\"; status=$?; rm -f \"$out\"; exit $status",
                                                        "avifdec-to-pnm"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PreviewEndToEndTest, PreviewShowsThePictureAsTheReferenceDecodesIt) {
  const PreviewCase& preview = GetParam();
  const std::string fixture = FixturePath(preview.fixture).string();
  Cache(preview.url, preview.cached_name, ScratchDir::ReadFile(fixture));
  std::vector<std::string> arguments = preview.reference_options;
  arguments.push_back(fixture);
  std::string error;
  const auto reference = testing::RunReference(preview.reference_tool, arguments, &error);
  ASSERT_TRUE(reference) << error;
  const testing::Raster expected = testing::ToRgb(testing::To8Bit(*reference));

  QApplication app(app_argc, app_argv);
  ModalScript script;
  script.OnDialog([&](QWidget* dialog) {
    Child<QTabWidget>(dialog, "PageControl1")->setCurrentIndex(1);
    // At 100 % from the top-left corner the client area shows the picture one for one.
    const QImage shown = Child<QWidget>(dialog, "RavadIvView1")->grab().toImage();
    ASSERT_GE(shown.width(), expected.width);
    ASSERT_GE(shown.height(), expected.height);
    int differing = 0;
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        const QRgb want = qRgb(expected.At(x, y, 0), expected.At(x, y, 1), expected.At(x, y, 2));
        if (shown.pixel(x, y) != want && differing++ < 5) ADD_FAILURE() << "at " << x << "," << y;
      }
    }
    EXPECT_EQ(differing, 0);
    Child<QPushButton>(dialog, "Button2")->click();
  });
  script.Start();
  EXPECT_EQ(SendToFernhollow(std::string(preview.url) + "|"), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();
}

}  // namespace
}  // namespace snaphook
