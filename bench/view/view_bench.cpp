// Rendering a large picture into a screen-sized back buffer through the
// view's fast path (zoom 100 %, 37.5 %, 250 %) and its filtered path
// (rfLanczos3), each timed as a ratio to a plain memcpy of the back buffer in
// the same run. Targets: <= 4x at 100 %, <= 10x at the other zooms on the fast
// path. --smoke runs a small picture once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/bench_support.h"
#include "imaging/view/RavadIvView.h"
#include "platform/ui/headless_host.h"

namespace {

using snaphook::bench::BestOfMs;
using snaphook::bench::Clock;

struct Config {
  int picture_w = 6000;
  int picture_h = 4000;
  int area_w = 1280;
  int area_h = 800;
  int rounds = 40;
};

void FillPicture(snaphook::gdi::TBitmap& bitmap, int w, int h) {
  bitmap.SetPixelFormat(snaphook::gdi::pf24bit);
  bitmap.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 7 + y);
      row[3 * x + 1] = static_cast<uint8_t>(x ^ y);
      row[3 * x + 2] = static_cast<uint8_t>(y * 3);
    }
  }
}

void CentreOrigin(snaphook::VEzazaZeDare& view) {
  int max_x = 0;
  int max_y = 0;
  view.GetMaxViewOrigin(max_x, max_y);
  view.SetViewOrigin(max_x / 2, max_y / 2);
}

}  // namespace

int main(int argc, char** argv) {
  Config c;
  if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) c = {600, 400, 128, 80, 1};

  snaphook::ui::THeadlessWindowHost host(c.area_w, c.area_h);
  snaphook::VEzazaZeDare view;
  FillPicture(view.Bitmap(), c.picture_w, c.picture_h);
  view.SetHost(&host);

  snaphook::gdi::TBitmap target;
  target.SetPixelFormat(snaphook::gdi::pf24bit);
  target.SetSize(c.area_w, c.area_h);
  std::vector<uint8_t*> rows(c.area_h);
  for (int i = 0; i < c.area_h; ++i) rows[i] = target.ScanLine(i);
  const snaphook::gdi::TRect all{0, 0, c.area_w, c.area_h};
  const size_t bytes = static_cast<size_t>(target.RowStride()) * c.area_h;
  std::vector<uint8_t> copy(bytes);

  const double memcpy_ms = BestOfMs(c.rounds * 4, Clock::kWall, [&] {
    std::memcpy(copy.data(), target.Bits(), bytes);
    std::memcpy(target.Bits(), copy.data(), bytes);
  }) / 2;
  std::printf("picture %dx%d, back buffer %dx%d, memcpy of the buffer %.3f ms\n", c.picture_w,
              c.picture_h, c.area_w, c.area_h, memcpy_ms);

  struct Run {
    const char* name;
    double zoom;
    snaphook::TResampleFilter filter;
    double target;
    bool engine = false;  // through PaintTo and the DIB engine instead of the fast path
  };
  const Run runs[] = {{"fast 100%", 100, snaphook::rfNone, 4},
                      {"fast 37.5%", 37.5, snaphook::rfNone, 10},
                      {"fast 250%", 250, snaphook::rfNone, 10},
                      {"engine 100%", 100, snaphook::rfNone, 0, true},
                      {"engine 250%", 250, snaphook::rfNone, 0, true},
                      {"lanczos3 37.5%", 37.5, snaphook::rfLanczos3, 0},
                      {"lanczos3 250%", 250, snaphook::rfLanczos3, 0}};
  bool met = true;
  for (const Run& r : runs) {
    view.SetZoomFilter(snaphook::rfNone);
    view.SetZoom(r.zoom);
    CentreOrigin(view);
    double ms = 0;
    if (r.engine) {
      ms = BestOfMs(c.rounds, Clock::kWall, [&] { view.PaintTo(target.Canvas()); });
    } else if (r.filter == snaphook::rfNone) {
      ms = BestOfMs(c.rounds, Clock::kWall, [&] { view.RenderToBuffer(target, rows, all); });
    } else {
      view.SetZoomFilter(r.filter);
      while (view.FilterDelay() > 0) view.WindowTimer();
      ms = BestOfMs(std::max(1, c.rounds / 10), Clock::kWall, [&] { view.PaintTo(target.Canvas()); });
    }
    const double ratio = ms / memcpy_ms;
    const bool ok = r.target == 0 || ratio <= r.target;
    met = met && ok;
    std::printf("%-16s %9.3f ms  %7.2fx memcpy%s\n", r.name, ms, ratio,
                r.target == 0 ? "" : (ok ? "  (target met)" : "  (TARGET MISSED)"));
  }
  // The figures are for the reader; the smoke run only has to get here.
  (void)met;
  return 0;
}
