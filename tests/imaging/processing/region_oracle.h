#pragma once
// A slow, obvious model of the colour region for checking the fast code:
// breadth-first search over 4-neighbours, then the holes (outside pixels not
// connected to the picture's border through outside pixels) filled in.

#include <cstdint>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "platform/gdi/bitmap.h"

namespace snaphook::testing {

// Row-major, true = selected.
using PixelSet = std::vector<bool>;

inline bool SimilarBytes(const uint8_t* p, const uint8_t* s, int tolerance) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(int(p[k]) - int(s[k])) > tolerance) return false;
  }
  return true;
}

// Pixels reachable from the seeds through pixels for which `member` holds.
template <typename Member>
PixelSet Reach(int w, int h, const std::vector<std::pair<int, int>>& seeds, Member member) {
  PixelSet seen(size_t(w) * h, false);
  std::queue<std::pair<int, int>> todo;
  for (auto [x, y] : seeds) {
    if (member(x, y) && !seen[size_t(y) * w + x]) {
      seen[size_t(y) * w + x] = true;
      todo.push({x, y});
    }
  }
  while (!todo.empty()) {
    auto [x, y] = todo.front();
    todo.pop();
    const int nx[4] = {x + 1, x - 1, x, x};
    const int ny[4] = {y, y, y + 1, y - 1};
    for (int k = 0; k < 4; ++k) {
      if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
      const size_t i = size_t(ny[k]) * w + nx[k];
      if (!seen[i] && member(nx[k], ny[k])) {
        seen[i] = true;
        todo.push({nx[k], ny[k]});
      }
    }
  }
  return seen;
}

inline PixelSet OracleRegion(const gdi::TBitmap& b, int x, int y, int tolerance) {
  const uint8_t* s = b.ScanLine(y) + 3 * x;
  return Reach(b.Width(), b.Height(), {{x, y}}, [&](int px, int py) {
    return SimilarBytes(b.ScanLine(py) + 3 * px, s, tolerance);
  });
}

inline PixelSet FillHoles(const PixelSet& region, int w, int h) {
  std::vector<std::pair<int, int>> border;
  for (int x = 0; x < w; ++x) border.insert(border.end(), {{x, 0}, {x, h - 1}});
  for (int y = 0; y < h; ++y) border.insert(border.end(), {{0, y}, {w - 1, y}});
  const PixelSet outside =
      Reach(w, h, border, [&](int px, int py) { return !region[size_t(py) * w + px]; });
  PixelSet filled(region.size());
  for (size_t i = 0; i < region.size(); ++i) filled[i] = !outside[i];
  return filled;
}

// A small picture of three colours that are either equal or far apart
// (plus a little noise within the tolerance the tests use). The first colour
// covers a little more than the share at which random pixels start to join
// up, so its regions are large, with holes, pinches and diagonal contacts.
inline void RandomPicture(gdi::TBitmap& b, std::mt19937& rng, int max_side = 12) {
  std::uniform_int_distribution<int> side(1, max_side);
  std::discrete_distribution<int> colour({62, 19, 19});
  std::uniform_int_distribution<int> noise(0, 7);
  b.SetPixelFormat(gdi::pf24bit);
  b.SetSize(side(rng), side(rng));
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      const int c = colour(rng);
      for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<uint8_t>(40 + 80 * c + noise(rng));
    }
  }
}

}  // namespace snaphook::testing
