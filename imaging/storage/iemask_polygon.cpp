// Polygon filling of TIEMask: an even-odd scan-line fill with an edge table and
// an active edge list stepped with a Bresenham-style error term. Edges are
// placed in x order when they start and never re-sorted, so crossing edges keep
// their old order; the pixels this selects are part of what stored selections
// and callers expect, hence the exact stepping below.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/storage/iemask.h"

namespace snaphook {

namespace {

struct Edge {
  int64_t x = 0;
  int64_t ymax = 0;
  int64_t dx = 0;
  int64_t dy = 0;
  int64_t err = 0;
};

// Edges grouped by the scan line of their top end, most recently pushed first.
struct EdgeTable {
  int64_t ymin = 0;
  int64_t ymax = 0;
  std::vector<std::pair<int64_t, Edge>> edges;  // (top y, edge), sorted by top y
};

EdgeTable BuildEdgeTable(const TIEMaskPoint* points, int32_t count) {
  EdgeTable table;
  table.ymin = std::numeric_limits<int64_t>::max();
  table.ymax = std::numeric_limits<int64_t>::min();
  for (int32_t i = 0; i < count; ++i) {
    table.ymin = std::min<int64_t>(table.ymin, points[i].y);
    table.ymax = std::max<int64_t>(table.ymax, points[i].y);
    TIEMaskPoint top = points[i];
    TIEMaskPoint bottom = points[(i + 1) % count];
    if (top.y == bottom.y) continue;
    if (top.y > bottom.y) std::swap(top, bottom);
    Edge edge;
    edge.x = top.x;
    edge.ymax = bottom.y;
    edge.dx = int64_t{bottom.x} - top.x;
    edge.dy = int64_t{bottom.y} - top.y;
    table.edges.emplace_back(top.y, edge);
  }
  // Each scan line's list takes its edges at the head: later sides come first.
  std::reverse(table.edges.begin(), table.edges.end());
  std::stable_sort(table.edges.begin(), table.edges.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return table;
}

void StepActiveEdges(std::vector<Edge>& active, int64_t y) {
  std::erase_if(active, [y](const Edge& e) { return e.ymax == y; });
  for (Edge& e : active) {
    if (e.dx == 0) continue;
    const int64_t whole = e.dx / e.dy;  // truncates toward zero
    e.x += whole;
    e.err += 2 * (e.dx - whole * e.dy);
    if (e.err > e.dy || e.err < -e.dy) {
      if (e.dx > 0) {
        e.x += 1;
        e.err -= 2 * e.dy;
      } else {
        e.x -= 1;
        e.err += 2 * e.dy;
      }
    }
  }
}

// Before the first edge that lies right of the new one, or at the same x with
// a slope that is not smaller.
void InsertSorted(std::vector<Edge>& active, const Edge& edge) {
  auto place = active.begin();
  while (place != active.end() &&
         (place->x < edge.x ||
          (place->x == edge.x && static_cast<__int128>(place->dx) * edge.dy <
                                     static_cast<__int128>(edge.dx) * place->dy))) {
    ++place;
  }
  active.insert(place, edge);
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

void TIEMask::FillPolygon(int32_t value, const TIEMaskPoint* points, int32_t count) {
  if (!points || count <= 0) return;
  const int32_t before[4] = {X1, Y1, X2, Y2};
  if (value != 0) {
    for (int32_t i = 0; i < count; ++i) {
      const auto [x, y] = points[i];
      if (x > X2) X2 = x - 1;
      if (y > Y2) Y2 = y - 1;
      if (x < X1) X1 = x;
      if (y < Y1) Y1 = y;
    }
    ClampBoxIntoMask();
  }
  const EdgeTable table = BuildEdgeTable(points, count);
  std::vector<Edge> active;
  size_t next = 0;
  int64_t filled = 0;
  for (int64_t y = table.ymin; y <= table.ymax; ++y) {
    if (active.empty()) {  // nothing to step or fill until the next edge starts
      if (next == table.edges.size()) break;
      y = table.edges[next].first;
    }
    StepActiveEdges(active, y);
    for (; next < table.edges.size() && table.edges[next].first == y; ++next) {
      InsertSorted(active, table.edges[next].second);
    }
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      const int64_t a = active[i].x;
      const int64_t b = active[i + 1].x;
      if (b - 1 < a) continue;
      // Runs wholly outside the mask report <= 0; they must not cancel real ones.
      filled += std::max(FillRun(value, ClampToInt32(a), ClampToInt32(y), ClampToInt32(b - 1)), 0);
    }
  }
  // A polygon that selects nothing leaves the box as it found it, so pixels
  // selected by earlier polygons stay inside the box.
  if (filled == 0) {
    X1 = before[0];
    Y1 = before[1];
    X2 = before[2];
    Y2 = before[3];
  }
}

void TIEMask::FillPolygons(int32_t value, const TIEMaskPoint* points, int32_t count) {
  if (!points || count <= 0) return;
  int32_t start = 0;
  for (int32_t i = 0; i <= count; ++i) {
    if (i == count || points[i].x == kPolygonSeparator) {
      FillPolygon(value, points + start, i - start);
      start = i + 1;
    }
  }
}

}  // namespace snaphook
