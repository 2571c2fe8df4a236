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
//     --tool NAME        what the left button does: scroll (drag, click zoom; the
//                        default), select, circle, polygon, lasso, wand, zoom
//     --click X,Y        a left click at client point X,Y with the tool before
//                        showing (repeatable; --shift-click adds to a selection)
//     --screenshot OUT   render the client area to OUT (PNG) and exit
//
// In the window: wheel zooms; with the scroll tool left click zooms in, right
// click zooms out and dragging scrolls; the arrows and page keys scroll,
// Home/End jump, F fits, 1 returns to 100 %. Keys D, S, C, P, L, W and Z pick
// the scroll, select, circle, polygon, lasso, wand and zoom tools, T the next
// one. Pictures are read by the image library only.
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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
  int tool = 0;
  struct Click {
    int x;
    int y;
    bool shift;
  };
  std::vector<Click> clicks;
};

// The tools of --tool and of their keys.
struct Tool {
  const char* name;
  int key;
  snaphook::TIEMouseInteract interact;
};
constexpr Tool kTools[] = {
    {"scroll", 'D', snaphook::MouseInteractOf({snaphook::miZoom, snaphook::miScroll})},
    {"select", 'S', snaphook::MouseInteractOf({snaphook::miSelect})},
    {"circle", 'C', snaphook::MouseInteractOf({snaphook::miSelectCircle})},
    {"polygon", 'P', snaphook::MouseInteractOf({snaphook::miSelectPolygon})},
    {"lasso", 'L', snaphook::MouseInteractOf({snaphook::miSelectLasso})},
    {"wand", 'W', snaphook::MouseInteractOf({snaphook::miSelectMagicWand})},
    {"zoom", 'Z', snaphook::MouseInteractOf({snaphook::miSelectZoom})},
};
constexpr int kToolCount = static_cast<int>(std::size(kTools));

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
    "                      [--size WxH] [--fit] [--center] [--tool TOOL] [--click X,Y]\n"
    "                      [--shift-click X,Y] [--screenshot OUT.png]\n"
    "  TOOL: scroll (the default) select circle polygon lasso wand zoom\n"
    "  STYLE: solid horizontal vertical fdiagonal bdiagonal cross diagcross chessboard\n"
    "         diagonals cropped cropshadow (or 0..10)\n"
    "  FILTER: none triangle hermite bell bspline lanczos3 mitchell nearest linear\n"
    "          fastlinear (or 0..9)\n"
    "  In the window: the wheel zooms; with the scroll tool clicks zoom (left in,\n"
    "  right out) and dragging scrolls; arrows and page keys scroll, Home/End jump,\n"
    "  F fits, 1 shows 100 %; D S C P L W Z pick a tool, T the next one.\n";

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
    } else if (arg == "--tool") {
      if (!need()) return false;
      const auto* t = std::find_if(std::begin(kTools), std::end(kTools),
                                   [&](const Tool& tool) { return value == tool.name; });
      if (t == std::end(kTools)) return Fail("unknown tool " + value);
      o.tool = static_cast<int>(t - std::begin(kTools));
    } else if (arg == "--click" || arg == "--shift-click") {
      int x = 0;
      int y = 0;
      if (!need() || std::sscanf(value.c_str(), "%d,%d", &x, &y) != 2) return Fail(arg + " X,Y");
      o.clicks.push_back({x, y, arg == "--shift-click"});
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

bool Load(VEzazaZeDare& view, const std::string& file) {
  snaphook::VUdezaZeDE& io = view.IOComponent();
  try {
    io.LoadFromFile(file);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (!io.Aborted && view.Bitmap().Width() > 0 && view.Bitmap().Height() > 0) return true;
  return Fail(file + ": the image library cannot read this picture: its format is not "
                     "supported, or the file is damaged");
}

void SetTool(VEzazaZeDare& view, QWidget& window, Options& o, int tool) {
  o.tool = tool;
  view.SetMouseInteract(kTools[tool].interact);
  window.setWindowTitle(
      QString::fromStdString("snaphook-view - " + o.file + " [" + kTools[tool].name + "]"));
}

// Keys: the arrows and page keys become the scroll bars' requests; letters
// pick tools.
void HandleKey(VEzazaZeDare& view, QWidget& window, Options& o, int key) {
  using namespace snaphook::ui;
  for (int t = 0; t < kToolCount; ++t) {
    if (key == kTools[t].key) {
      SetTool(view, window, o, t);
      return;
    }
  }
  switch (key) {
    case 'T': SetTool(view, window, o, (o.tool + 1) % kToolCount); break;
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

void Configure(VEzazaZeDare& view, QWidget& window, Options& o) {
  view.SetBackgroundStyle(o.style);
  view.SetZoomFilter(o.filter);
  view.SetCenter(o.center);
  view.SetScrollBars(snaphook::ssBoth);
  SetTool(view, window, o, o.tool);
  view.MouseWheelParams().ZoomAtPointer = true;
  if (o.fit) view.FitToClient();
  if (o.zoom) view.SetZoom(*o.zoom);
  if (o.origin) view.SetViewOrigin(o.origin->first, o.origin->second);
  view.OnKeyDown = [&view, &window, &o](snaphook::toolkit::TObject*, int& key,
                                        snaphook::ui::TShiftState) {
    HandleKey(view, window, o, key);
  };
}

// The clicks of the command line, as the window would deliver them.
void Click(VEzazaZeDare& view, const Options& o) {
  using namespace snaphook::ui;
  view.Paint();  // the geometry of the first paint places the clicks
  for (const Options::Click& c : o.clicks) {
    const TShiftState shift = c.shift ? ssShift : 0;
    view.WindowMouseDown(mbLeft, shift | ssLeft, c.x, c.y);
    view.WindowMouseUp(mbLeft, shift, c.x, c.y);
  }
}

int Screenshot(VEzazaZeDare& view, snaphook::ui::TQtViewWidget& widget, const std::string& out) {
  // Let the delayed filter and the overlay's pause finish as the timer would.
  while (view.FilterDelay() > 0 || view.OverlayPause() > 0) view.WindowTimer();
  view.Paint();
  if (!widget.ScreenImage().save(QString::fromStdString(out), "PNG")) {
    Fail("cannot write " + out);
    return 1;
  }
  const snaphook::TIEMask& mask = view.SelectionMask();
  std::printf("%s: %dx%d, zoom %.2f%%, origin %d,%d", out.c_str(), widget.ScreenImage().width(),
              widget.ScreenImage().height(), view.Zoom(), view.ViewOriginX(), view.ViewOriginY());
  if (!mask.IsEmpty()) std::printf(", selection %d,%d-%d,%d", mask.X1, mask.Y1, mask.X2, mask.Y2);
  std::printf("\n");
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
    VEzazaZeDare view;
    view.SetHost(&widget);
    if (!Load(view, options.file)) return 1;
    Configure(view, widget, options);
    Click(view, options);
    if (!options.screenshot.empty()) {
      result = Screenshot(view, widget, options.screenshot);
    } else {
      widget.show();
      result = QApplication::exec();
    }
  }
  return result;
}
