// Metafile playback of clip art: 5,000 records (brushes and pens made,
// selected and deleted; polygons, ellipses, rectangles, round rectangles,
// wide polylines, hatched fills) played into a 2800 x 2100 canvas, the
// size a metafile import renders at most. There is no peer to beat: the
// figures are time per record and per canvas pixel. Side by side, the same
// drawing as a WMF is rendered by ImageMagick (libwmf, out of process, so
// its CPU time includes starting convert and writing its output to
// /dev/null) and the ratio printed, as a scale, not a target. Our side is
// timed in this thread's CPU time.
// Usage: bench_metafile [--smoke] [--rounds N] [--size WIDTHxHEIGHT]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/metafile.h"

namespace {

using snaphook::bench::Bytes;
using snaphook::bench::Clock;
using snaphook::bench::Fail;

void Put16(Bytes& out, int v) { out.insert(out.end(), {uint8_t(v), uint8_t(unsigned(v) >> 8)}); }
void Put32(Bytes& out, uint32_t v) {
  Put16(out, int(v & 0xFFFF));
  Put16(out, int(v >> 16));
}

// One drawing, written as EMF or WMF records by the two writers below.
struct Shape {
  enum Kind { kPolygon, kEllipse, kRectangle, kRoundRect, kPolyline } kind;
  std::vector<std::pair<int, int>> points;  // polygon and polyline; else two corners
  uint32_t color;
  int hatch;  // -1 solid
  int pen_width;
};

std::vector<Shape> ClipArt(int records, int width, int height) {
  // Each shape takes five records: create brush, select, draw, select a
  // stock object back (EMF) or pen select (WMF), delete.
  std::vector<Shape> shapes;
  uint32_t state = 0x2545F491;
  const auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  for (int i = 0; i < records / 5; ++i) {
    Shape s;
    s.kind = static_cast<Shape::Kind>(next(5));
    s.color = next(0xFFFFFF);
    s.hatch = next(4) == 0 ? int(next(6)) : -1;
    s.pen_width = next(3) == 0 ? 5 : 1;
    const int cx = int(next(width)), cy = int(next(height)), r = 20 + int(next(180));
    if (s.kind == Shape::kPolygon || s.kind == Shape::kPolyline) {
      const int n = 5 + int(next(20));
      for (int k = 0; k < n; ++k) {
        const double a = 6.283185307 * k / n;
        const double radius = (k % 2 ? r : r / 2.5);
        s.points.push_back({cx + int(radius * std::cos(a)), cy + int(radius * std::sin(a))});
      }
    } else {
      s.points = {{cx - r, cy - r * 2 / 3}, {cx + r, cy + r * 2 / 3}};
    }
    shapes.push_back(std::move(s));
  }
  return shapes;
}

void EmfRecord(Bytes& out, uint32_t type, const Bytes& payload) {
  Put32(out, type);
  Put32(out, uint32_t(8 + payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

Bytes Emf(const std::vector<Shape>& shapes, int width, int height, int& records) {
  Bytes body;
  records = 0;
  for (const Shape& s : shapes) {
    Bytes p;
    Put32(p, 1), Put32(p, s.hatch < 0 ? 0 : 2), Put32(p, s.color), Put32(p, uint32_t(std::max(s.hatch, 0)));
    EmfRecord(body, 39, p);  // CREATEBRUSHINDIRECT
    p.clear();
    Put32(p, 2), Put32(p, 0), Put32(p, uint32_t(s.pen_width)), Put32(p, 0), Put32(p, 0);
    EmfRecord(body, 38, p);  // CREATEPEN
    p.clear(), Put32(p, 1), EmfRecord(body, 37, p);
    p.clear(), Put32(p, 2), EmfRecord(body, 37, p);
    p.clear();
    switch (s.kind) {
      case Shape::kPolygon:
      case Shape::kPolyline:
        for (int k = 0; k < 4; ++k) Put32(p, 0);
        Put32(p, uint32_t(s.points.size()));
        for (const auto& [x, y] : s.points) Put16(p, x), Put16(p, y);
        if (p.size() % 4) Put16(p, 0);
        EmfRecord(body, s.kind == Shape::kPolygon ? 86 : 87, p);
        break;
      default:
        for (const auto& [x, y] : s.points) Put32(p, uint32_t(x)), Put32(p, uint32_t(y));
        if (s.kind == Shape::kRoundRect) Put32(p, 40), Put32(p, 30);
        EmfRecord(body, s.kind == Shape::kEllipse ? 42 : s.kind == Shape::kRectangle ? 43 : 44, p);
    }
    records += 5;
  }
  Bytes eof;
  Put32(eof, 0), Put32(eof, 16), Put32(eof, 20);
  EmfRecord(body, 14, eof);
  // 96 dpi: a frame of width x 2540 / 96 hundredths of a millimetre.
  const uint32_t frame_w = uint32_t((int64_t(width) * 2540 + 95) / 96);
  const uint32_t frame_h = uint32_t((int64_t(height) * 2540 + 95) / 96);
  Bytes out;
  Put32(out, 1), Put32(out, 88);
  for (uint32_t v : {0u, 0u, uint32_t(width - 1), uint32_t(height - 1), 0u, 0u, frame_w, frame_h}) Put32(out, v);
  Put32(out, 0x464D4520), Put32(out, 0x10000), Put32(out, uint32_t(88 + body.size())), Put32(out, uint32_t(records + 2));
  Put16(out, 3), Put16(out, 0);
  for (uint32_t v : {0u, 0u, 0u, 960u, 960u, 254u, 254u}) Put32(out, v);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void WmfRecord(Bytes& out, int function, const std::vector<int>& words) {
  Put32(out, uint32_t(3 + words.size()));
  Put16(out, function);
  for (int w : words) Put16(out, w);
}

Bytes Wmf(const std::vector<Shape>& shapes, int width, int height) {
  Bytes body;
  for (const Shape& s : shapes) {
    WmfRecord(body, 0x02FC, {s.hatch < 0 ? 0 : 2, int(s.color & 0xFFFF), int(s.color >> 16), std::max(s.hatch, 0)});
    WmfRecord(body, 0x02FA, {0, s.pen_width, 0, 0, 0});
    WmfRecord(body, 0x012D, {0});
    WmfRecord(body, 0x012D, {1});
    const int l = s.points[0].first, t = s.points[0].second;
    const int r = s.points.back().first, b = s.points.back().second;
    switch (s.kind) {
      case Shape::kPolygon:
      case Shape::kPolyline: {
        std::vector<int> words{int(s.points.size())};
        for (const auto& [x, y] : s.points) words.push_back(x), words.push_back(y);
        WmfRecord(body, s.kind == Shape::kPolygon ? 0x0324 : 0x0325, words);
        break;
      }
      case Shape::kEllipse: WmfRecord(body, 0x0418, {b, r, t, l}); break;
      case Shape::kRectangle: WmfRecord(body, 0x041B, {b, r, t, l}); break;
      case Shape::kRoundRect: WmfRecord(body, 0x061C, {30, 40, b, r, t, l}); break;
    }
    WmfRecord(body, 0x01F0, {0});
    WmfRecord(body, 0x01F0, {1});
  }
  WmfRecord(body, 0x0000, {});
  Bytes out;
  Put32(out, 0x9AC6CDD7), Put16(out, 0);
  for (int v : {0, 0, width, height, 96}) Put16(out, v);
  Put32(out, 0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < out.size(); i += 2) checksum ^= uint16_t(out[i] | (out[i + 1] << 8));
  Put16(out, checksum);
  // The largest record, in words, as readers like libwmf insist.
  uint32_t largest = 0;
  for (size_t at = 0; at + 4 <= body.size();) {
    const uint32_t words = body[at] | body[at + 1] << 8 | body[at + 2] << 16 | uint32_t(body[at + 3]) << 24;
    largest = std::max(largest, words);
    at += size_t(words) * 2;
  }
  Put16(out, 1), Put16(out, 9), Put16(out, 0x0300), Put32(out, uint32_t((18 + body.size()) / 2)), Put16(out, 2);
  Put32(out, largest), Put16(out, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// This thread's CPU time, best of `rounds`: other work on a shared machine
// does not count.
double BestPlayMs(const snaphook::gdi::TMetafile& metafile, int width, int height, int rounds) {
  using namespace snaphook::gdi;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  TCanvas& canvas = bitmap.Canvas();
  bool complete = true;
  const double best = snaphook::bench::BestOfMs(rounds, Clock::kThreadCpu, [&] {
    canvas.Brush.Color = snaphook::toolkit::clWhite;
    canvas.FillRect({0, 0, width, height});
    complete &= metafile.Draw(canvas, {0, 0, width, height}) == TMetafilePlayResult::kComplete;
  });
  if (!complete) Fail("playback did not complete");
  return best;
}

// ImageMagick in its own process: the CPU time its children used (user and
// system), best of `rounds`; -1 when it cannot run.
double BestConvertMs(const std::string& file, int rounds) {
  const std::string command = "/usr/bin/convert -density 96 '" + file + "' ppm:/dev/null 2>/dev/null";
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    if (std::system(command.c_str()) != 0) return -1;
    getrusage(RUSAGE_CHILDREN, &after);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    best = std::min(best, ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const snaphook::bench::RunShape o = snaphook::bench::ParseRunShape(
      argc, argv, {2800, 2100, 5, false}, "bench_metafile [--smoke] [--rounds N] [--size WIDTHxHEIGHT]");
  // Clip art scales its record count with the canvas: 5,000 at 2800 x 2100.
  const int record_target = o.smoke ? 500 : 5000;
  const std::vector<Shape> shapes = ClipArt(record_target, o.width, o.height);
  int records = 0;
  snaphook::gdi::TMetafile emf, wmf;
  if (!emf.LoadFromBytes(Emf(shapes, o.width, o.height, records))) Fail("the EMF did not load");
  const Bytes wmf_bytes = Wmf(shapes, o.width, o.height);
  if (!wmf.LoadFromBytes(wmf_bytes)) Fail("the WMF did not load");
  if (emf.Width() != o.width || emf.Height() != o.height) Fail("the EMF's frame is not the canvas size");

  const double emf_ms = BestPlayMs(emf, o.width, o.height, o.rounds);
  const double wmf_ms = BestPlayMs(wmf, o.width, o.height, o.rounds);
  const double pixels = double(o.width) * o.height;
  std::printf("metafile playback, %d records at %d x %d, best of %d (CPU time)\n", records, o.width, o.height, o.rounds);
  std::printf("  EMF  %8.1f ms  %7.2f us/record  %6.2f ns/pixel\n", emf_ms, emf_ms * 1e3 / records,
              emf_ms * 1e6 / pixels);
  std::printf("  WMF  %8.1f ms  %7.2f us/record  %6.2f ns/pixel\n", wmf_ms, wmf_ms * 1e3 / records,
              wmf_ms * 1e6 / pixels);
  if (!o.smoke) {
    const std::string file = (std::filesystem::temp_directory_path() / ("bench_metafile_" + std::to_string(getpid()) + ".wmf")).string();
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(wmf_bytes.data(), 1, wmf_bytes.size(), f);
      std::fclose(f);
    }
    const double im_ms = BestConvertMs(file, o.rounds);
    std::filesystem::remove(file);
    if (im_ms < 0) {
      std::printf("  ImageMagick (libwmf): convert failed or is missing\n");
    } else {
      std::printf("  ImageMagick (libwmf) convert of the WMF: %8.1f ms; ours / ImageMagick = %.2f\n", im_ms,
                  wmf_ms / im_ms);
    }
  }
  return 0;
}
