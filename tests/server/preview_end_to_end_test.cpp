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
#include "tests/server/modal_script.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook {
namespace {

using namespace com;
using testing::FixturePath;
using testing::ModalScript;
using testing::RunTool;
using testing::ScratchDir;
using testing::ToolRun;

constexpr const char* kZorvekKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek";

int app_argc = 1;
char app_name[] = "preview_end_to_end_tests";
char* app_argv[] = {app_name, nullptr};

template <typename Widget>
Widget* Child(QWidget* dialog, const char* name) {
  auto* widget = dialog->findChild<Widget*>(QString::fromUtf8(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// A cached picture and the reference command that decodes it to PNM.
struct PreviewCase {
  const char* name;
  const char* fixture;
  const char* url;
  const char* cached_name;
  const char* reference_tool;
  std::vector<std::string> reference_options;
};

class PreviewEndToEndTest : public ::testing::TestWithParam<PreviewCase> {
protected:
  void SetUp() override {
    root_ = (dir_ / "library").string() + "/";
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    setenv("SNAPHOOK_URLCACHE", (dir_ / "urlcache").c_str(), 1);
    setenv("SNAPHOOK_INETCACHE_LIB", SNAPHOOK_INETCACHE_LIBRARY, 1);
    ASSERT_EQ(RunTool(SNAPHOOK_REG_TOOL, {"set", kZorvekKey, "path_id", root_}).exit_code, 0);
    dir_.WriteFile("library/workplace/Album.alb", root_ + "workplace/Home\r\n");
    dir_.WriteFile("library/workplace/Home/.keep", "");
    const ToolRun registered = RunTool(SNAPHOOK_REGSVR_TOOL, {SNAPHOOK_SERVER_MODULE});
    ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
  }
  void TearDown() override {
    unsetenv("SNAPHOOK_REGISTRY");
    unsetenv("SNAPHOOK_URLCACHE");
    unsetenv("SNAPHOOK_INETCACHE_LIB");
  }

  void Cache(const std::string& url, const std::string& name, const std::string& bytes) {
    const auto file = dir_.WriteFile("downloads/" + name, bytes);
    const ToolRun run = RunTool(SNAPHOOK_CACHE_TOOL, {"add", url, file.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }

  // What the menu script does: create by ProgID, look the method up by
  // name, call it with the URL list.
  HRESULT SendToFernhollow(const std::string& url_list) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"Snaphook.IEMenu1", &clsid);
    if (FAILED(hr)) return hr;
    IDispatch* menu = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&menu));
    if (FAILED(hr)) return hr;
    LPOLESTR name = const_cast<LPOLESTR>(u"Send_to_Fernhollow");
    DISPID id = DISPID_UNKNOWN;
    hr = menu->GetIDsOfNames(GUID_NULL, &name, 1, 0x409, &id);
    if (SUCCEEDED(hr)) {
      TBstr urls(url_list);
      VARIANT arg;
      VariantInit(&arg);
      arg.vt = VT_BSTR;
      arg.bstrVal = urls.Get();
      DISPPARAMS params;
      params.rgvarg = &arg;
      params.cArgs = 1;
      EXCEPINFO excep;
      hr = menu->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, nullptr, &excep,
                        nullptr);
      if (hr == DISP_E_EXCEPTION) ADD_FAILURE() << Utf8FromBstr(excep.bstrDescription);
      ClearExcepInfo(&excep);
    }
    menu->Release();
    return hr;
  }

  ScratchDir dir_;
  std::string root_;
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
