// snaphook-view: shows one picture in the image view.
//
//   snaphook-view FILE [options]
//     --background NAME|N background style (solid, horizontal, vertical, fdiagonal,
//                        bdiagonal, cross, diagcross, chessboard, diagonals,
//                        cropped, cropshadow)
//     --filter NAME      zoom filter (none, triangle, hermite, bell, bspline,
//                        lanczos3, mitchell, nearest, linear, fastlinear)
//     --zoom Z           initial zoom in percent
//     --origin X,Y       initial view origin
//     --size WxH         window (or screenshot) size, default 800x600
//     --fit              fit the picture into the window
//     --center           centre a picture smaller than the window
//     --screenshot OUT   render the client area to OUT (PNG) and exit
//
// In the window: wheel zooms, left click zooms in, right click zooms out,
// dragging scrolls, the arrows and page keys scroll, Home/End jump, F fits,
// 1 returns to 100 %.
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/view/RavadIvView.h"
#include "platform/ui/qt_view_widget.h"

namespace {

using snaphook::VEzazaZeDare;

struct Options {
  std::string file;
  std::string screenshot;
  int width = 800;
  int height = 600;
  std::optional<double> zoom;
  std::optional<std::pair<int, int>> origin;
  snaphook::TIEBackgroundStyle style = snaphook::iebsSolid;
  snaphook::TResampleFilter filter = snaphook::rfNone;
  bool fit = false;
  bool center = false;
};

constexpr const char* kStyles[] = {"solid",     "horizontal", "vertical",  "fdiagonal",
                                   "bdiagonal", "cross",      "diagcross", "chessboard",
                                   "diagonals", "cropped",    "cropshadow"};
constexpr const char* kFilters[] = {"none",     "triangle", "hermite", "bell",   "bspline",
                                    "lanczos3", "mitchell", "nearest", "linear", "fastlinear"};

template <size_t N>
std::optional<int> IndexOf(const char* const (&names)[N], const std::string& text) {
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<int>(i);
  }
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && *end == '\0' && n >= 0 && n < static_cast<long>(N)) return static_cast<int>(n);
  return std::nullopt;
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "snaphook-view: %s\n", message.c_str());
  return false;
}

constexpr const char* kUsage =
    "usage: snaphook-view FILE [--background STYLE] [--filter FILTER] [--zoom Z] [--origin X,Y]\n"
    "                      [--size WxH] [--fit] [--center] [--screenshot OUT.png]\n"
    "  STYLE: solid horizontal vertical fdiagonal bdiagonal cross diagcross chessboard\n"
    "         diagonals cropped cropshadow (or 0..10)\n"
    "  FILTER: none triangle hermite bell bspline lanczos3 mitchell nearest linear\n"
    "          fastlinear (or 0..9)\n"
    "  In the window: wheel and clicks zoom (left in, right out), dragging scrolls,\n"
    "  arrows and page keys scroll, Home/End jump, F fits, 1 shows 100 %.\n";

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    const bool has_value = i + 1 < argc;
    const std::string value = has_value ? argv[i + 1] : "";
    auto need = [&] { return has_value ? (++i, true) : Fail(arg + " needs a value"); };
    if (arg == "--fit") {
      o.fit = true;
    } else if (arg == "--center") {
      o.center = true;
    } else if (arg == "--background") {
      if (!need()) return false;
      const auto n = IndexOf(kStyles, value);
      if (!n) return Fail("unknown background style " + value);
      o.style = static_cast<snaphook::TIEBackgroundStyle>(*n);
    } else if (arg == "--filter") {
      if (!need()) return false;
      const auto n = IndexOf(kFilters, value);
      if (!n) return Fail("unknown zoom filter " + value);
      o.filter = static_cast<snaphook::TResampleFilter>(*n);
    } else if (arg == "--zoom") {
      if (!need()) return false;
      o.zoom = std::atof(value.c_str());
      if (*o.zoom <= 0) return Fail("zoom must be positive");
    } else if (arg == "--origin") {
      int x = 0;
      int y = 0;
      if (!need() || std::sscanf(value.c_str(), "%d,%d", &x, &y) != 2) return Fail("--origin X,Y");
      o.origin = {x, y};
    } else if (arg == "--size") {
      if (!need() || std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height) != 2 ||
          o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384)
        return Fail("--size WxH with sides of 1 to 16384");
    } else if (arg == "--screenshot") {
      if (!need()) return false;
      o.screenshot = value;
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail("unknown option " + arg);
    } else if (o.file.empty()) {
      o.file = arg;
    } else {
      return Fail("only one file can be shown");
    }
  }
  if (o.file.empty()) {
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

// Formats our own codecs do not read yet come through Qt's image readers.
bool LoadWithQt(VEzazaZeDare& view, const std::string& file) {
  QImage image(QString::fromStdString(file));
  if (image.isNull()) return false;
  image = image.convertToFormat(QImage::Format_BGR888);
  snaphook::gdi::TBitmap& bitmap = view.Bitmap();
  bitmap.SetPixelFormat(snaphook::gdi::pf24bit);
  bitmap.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), 3 * static_cast<size_t>(image.width()));
  }
  view.Update();
  view.ImageChange();
  return true;
}

bool Load(VEzazaZeDare& view, const std::string& file) {
  snaphook::VUdezaZeDE& io = view.IOComponent();
  try {
    io.LoadFromFile(file);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (!io.Aborted && view.Bitmap().Width() > 0 && view.Bitmap().Height() > 0) return true;
  if (LoadWithQt(view, file)) {
    std::fprintf(stderr, "snaphook-view: %s read through Qt's image reader\n", file.c_str());
    return true;
  }
  return Fail("cannot read " + file);
}

// Keys: the arrows and page keys become the scroll bars' requests.
void HandleKey(VEzazaZeDare& view, int key) {
  using namespace snaphook::ui;
  switch (key) {
    case kVkLeft: view.WindowScroll(sbHorizontal, scLineUp, 0); break;
    case kVkRight: view.WindowScroll(sbHorizontal, scLineDown, 0); break;
    case kVkUp: view.WindowScroll(sbVertical, scLineUp, 0); break;
    case kVkDown: view.WindowScroll(sbVertical, scLineDown, 0); break;
    case kVkPrior: view.WindowScroll(sbVertical, scPageUp, 0); break;
    case kVkNext: view.WindowScroll(sbVertical, scPageDown, 0); break;
    case kVkHome: view.SetViewOrigin(0, 0); break;
    case kVkEnd: {
      int x = 0;
      int y = 0;
      view.GetMaxViewOrigin(x, y);
      view.SetViewOrigin(x, y);
      break;
    }
    case 'F': view.FitToClient(); break;
    case '1': view.SetZoom(100); break;
    default: break;
  }
}

void Configure(VEzazaZeDare& view, const Options& o) {
  view.SetBackgroundStyle(o.style);
  view.SetZoomFilter(o.filter);
  view.SetCenter(o.center);
  view.SetScrollBars(snaphook::ssBoth);
  view.SetMouseInteract(snaphook::MouseInteractOf({snaphook::miZoom, snaphook::miScroll}));
  view.MouseWheelParams().ZoomAtPointer = true;
  if (o.fit) view.FitToClient();
  if (o.zoom) view.SetZoom(*o.zoom);
  if (o.origin) view.SetViewOrigin(o.origin->first, o.origin->second);
  view.OnKeyDown = [&view](snaphook::toolkit::TObject*, int& key, snaphook::ui::TShiftState) {
    HandleKey(view, key);
  };
}

int Screenshot(VEzazaZeDare& view, snaphook::ui::TQtViewWidget& widget, const std::string& out) {
  // Let the delayed filter finish as the timer would.
  while (view.FilterDelay() > 0) view.WindowTimer();
  view.Paint();
  if (!widget.ScreenImage().save(QString::fromStdString(out), "PNG")) {
    Fail("cannot write " + out);
    return 1;
  }
  std::printf("%s: %dx%d, zoom %.2f%%, origin %d,%d\n", out.c_str(), widget.ScreenImage().width(),
              widget.ScreenImage().height(), view.Zoom(), view.ViewOriginX(), view.ViewOriginY());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  snaphook::InstallLzwHooks();
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  if (!options.screenshot.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  int result = 0;
  {
    snaphook::ui::TQtViewWidget widget;
    widget.resize(options.width, options.height);
    widget.setWindowTitle(QString::fromStdString("snaphook-view - " + options.file));
    VEzazaZeDare view;
    view.SetHost(&widget);
    if (!Load(view, options.file)) return 1;
    Configure(view, options);
    if (!options.screenshot.empty()) {
      result = Screenshot(view, widget, options.screenshot);
    } else {
      widget.show();
      result = QApplication::exec();
    }
  }
  return result;
}
