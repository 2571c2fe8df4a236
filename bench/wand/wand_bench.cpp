// The magic wand's outline trace (TraceSimilarRegion) on a 24-megapixel
// photograph-like picture, next to a plain 4-connected flood fill of the same
// region (a stack of pixel indices and a byte per pixel) in the same run:
// best time of several rounds and peak heap, with their ratios. Targets: at
// most 3x the flood fill's time, and work memory far below the 16 bytes per
// pixel of the region's box that a byte-per-cell fine grid would take.
//
//   bench_wand [--smoke] [--rounds N] [--tolerance T]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/resample/synthetic_photo.h"
#include "bench/support/bench_support.h"
#include "bench/wand/heap_meter.h"
#include "imaging/processing/colour_region.h"
#include "imaging/storage/iemask.h"
#include "platform/gdi/bitmap.h"

namespace {

using snaphook::bench::Clock;
using snaphook::bench::TimeMs;
using snaphook::gdi::TBitmap;

struct Config {
  int width = 6000;
  int height = 4000;
  int rounds = 5;
  int tolerance = 110;  // a region over three quarters of the picture, its box all of it
};

struct Result {
  double best_ms = 1e300;
  uint64_t peak_bytes = 0;
};

Result Measure(int rounds, const std::function<void()>& run) {
  Result r;
  for (int i = 0; i < rounds; ++i) {
    snaphook::bench::HeapMeter meter;
    r.best_ms = std::min(r.best_ms, TimeMs(Clock::kWall, run));
    r.peak_bytes = std::max(r.peak_bytes, meter.PeakBytes());
  }
  return r;
}

// The textbook fill: push the seed, pop a pixel, push its unvisited similar
// neighbours. Returns the region's pixel count and box.
struct Flood {
  uint64_t pixels = 0;
  int min_x, min_y, max_x, max_y;
};

Flood PlainFloodFill(const TBitmap& b, int sx, int sy, int tolerance) {
  const int w = b.Width();
  const int h = b.Height();
  std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
  std::vector<uint32_t> stack;
  const uint8_t* s = b.ScanLine(sy) + 3 * sx;
  const uint8_t seed[3] = {s[0], s[1], s[2]};
  const auto similar = [&](int x, int y) {
    const uint8_t* p = b.ScanLine(y) + 3 * x;
    return std::abs(p[0] - seed[0]) <= tolerance && std::abs(p[1] - seed[1]) <= tolerance &&
           std::abs(p[2] - seed[2]) <= tolerance;
  };
  Flood f{0, sx, sy, sx, sy};
  const auto visit = [&](int x, int y) {
    const size_t i = static_cast<size_t>(y) * w + x;
    if (seen[i] == 0 && similar(x, y)) {
      seen[i] = 1;
      stack.push_back(static_cast<uint32_t>(i));
    }
  };
  visit(sx, sy);
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    stack.pop_back();
    const int x = static_cast<int>(i % w);
    const int y = static_cast<int>(i / w);
    ++f.pixels;
    f.min_x = std::min(f.min_x, x);
    f.max_x = std::max(f.max_x, x);
    f.min_y = std::min(f.min_y, y);
    f.max_y = std::max(f.max_y, y);
    if (x > 0) visit(x - 1, y);
    if (x + 1 < w) visit(x + 1, y);
    if (y > 0) visit(x, y - 1);
    if (y + 1 < h) visit(x, y + 1);
  }
  return f;
}

bool ParseArgs(int argc, char** argv, Config& c) {
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--smoke") == 0) {
      c.width = 600;
      c.height = 400;
      c.rounds = 1;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && value) {
      c.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--tolerance") == 0 && value) {
      c.tolerance = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_wand [--smoke] [--rounds N] [--tolerance T]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Config c;
  if (!ParseArgs(argc, argv, c)) return 2;
  TBitmap picture;
  picture.SetPixelFormat(snaphook::gdi::pf24bit);
  picture.SetSize(c.width, c.height);
  {
    const std::vector<uint8_t> photo = snaphook::bench::SyntheticPhoto(c.width, c.height, 7);
    for (int y = 0; y < c.height; ++y) {
      std::memcpy(picture.ScanLine(y), photo.data() + static_cast<size_t>(y) * c.width * 3,
                  static_cast<size_t>(c.width) * 3);
    }
  }
  const int sx = c.width / 2;
  const int sy = c.height / 2;

  Flood flood;
  const Result plain = Measure(c.rounds, [&] { flood = PlainFloodFill(picture, sx, sy, c.tolerance); });
  std::vector<snaphook::TIEMaskPoint> outline;
  const Result wand = Measure(c.rounds, [&] {
    outline = snaphook::TraceSimilarRegion(picture, sx, sy, c.tolerance, false);
  });

  const double box_pixels =
      double(flood.max_x - flood.min_x + 1) * double(flood.max_y - flood.min_y + 1);
  const double total = double(c.width) * c.height;
  std::printf("picture %dx%d (%.1f MP), seed %d,%d, tolerance %d\n", c.width, c.height, total / 1e6,
              sx, sy, c.tolerance);
  std::printf("region: %llu pixels (%.0f %% of the picture), box %dx%d (%.0f %%), outline %zu points\n",
              static_cast<unsigned long long>(flood.pixels), 100.0 * flood.pixels / total,
              flood.max_x - flood.min_x + 1, flood.max_y - flood.min_y + 1,
              100.0 * box_pixels / total, outline.size());
  std::printf("%-28s %10s %12s %14s\n", "", "best ms", "peak MB", "bytes/box px");
  const auto row = [&](const char* name, const Result& r) {
    std::printf("%-28s %10.1f %12.1f %14.2f\n", name, r.best_ms, r.peak_bytes / 1048576.0,
                r.peak_bytes / box_pixels);
  };
  row("plain 4-connected flood fill", plain);
  row("TraceSimilarRegion", wand);
  std::printf("ratio time %.2fx (target <= 3x), memory %.2fx; fine grid of a byte per cell: %.0f MB\n",
              wand.best_ms / plain.best_ms, double(wand.peak_bytes) / double(plain.peak_bytes),
              16.0 * box_pixels / 1048576.0);
  return outline.empty() ? 1 : 0;
}
