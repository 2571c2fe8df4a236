#include "imaging/processing/region_trace.h"

#include <limits>
#include <memory>
#include <new>

#include "imaging/core/checked_size.h"

namespace snaphook::region {

namespace {

// Steps in the order the trace tries them, with their chain codes
// (x to the right, y downward).
struct Step {
  int dx;
  int dy;
  uint8_t code;
};
constexpr Step kSteps[8] = {{+1, 0, 0},  {0, -1, 2},  {-1, 0, 4}, {0, +1, 6},
                            {+1, -1, 1}, {-1, -1, 3}, {-1, +1, 5}, {+1, +1, 7}};
// The step of each chain code, for turning codes back into moves.
constexpr int kCodeDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kCodeDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// The trace starts as if it had last moved up and to the right.
constexpr int kFirstStep = 4;

constexpr int kTileShift = 6;  // 64 x 64 cells per tile of visited bits

struct Cell {
  int64_t c;
  int64_t r;
};

class BoundaryGrid {
public:
  explicit BoundaryGrid(const TBitRows& bits)
      : bits_(bits), cols_(4 * bits.Width() + 4), rows_(4 * bits.Height() + 4),
        tiles_x_((cols_ >> kTileShift) + 1) {
    const auto tiles = CheckedMul(tiles_x_, (rows_ >> kTileShift) + 1,
                                  kMaxImageBytes / sizeof(void*));
    if (!tiles) throw std::bad_alloc();
    tiles_.resize(static_cast<size_t>(*tiles));
  }

  // A cell of the region: inside the 4 x 4 block of a region pixel.
  bool Inside(int64_t c, int64_t r) const {
    return c >= 2 && r >= 2 && bits_.GetOrFalse((c - 2) >> 2, (r - 2) >> 2);
  }
  bool Boundary(int64_t c, int64_t r) const {
    return !Inside(c, r) &&
           (Inside(c - 1, r) || Inside(c + 1, r) || Inside(c, r - 1) || Inside(c, r + 1));
  }
  // A boundary cell the trace has not been to yet.
  bool Open(Cell k) const { return Boundary(k.c, k.r) && !Visited(k); }

  bool Visited(Cell k) const {
    const uint64_t* tile = tiles_[TileIndex(k)].get();
    return tile != nullptr && ((tile[k.r & 63] >> (k.c & 63)) & 1u) != 0;
  }
  void Visit(Cell k) {
    std::unique_ptr<uint64_t[]>& tile = tiles_[TileIndex(k)];
    if (!tile) tile = std::make_unique<uint64_t[]>(64);  // zeroed
    tile[k.r & 63] |= uint64_t{1} << (k.c & 63);
  }

private:
  size_t TileIndex(Cell k) const {
    return static_cast<size_t>((k.r >> kTileShift) * tiles_x_ + (k.c >> kTileShift));
  }

  const TBitRows& bits_;
  const int64_t cols_;
  const int64_t rows_;
  const int64_t tiles_x_;
  std::vector<std::unique_ptr<uint64_t[]>> tiles_;
};

// The boundary cell nearest to (1, 1), the corner of the smallest boundary
// column and row; the first in row order on ties. Only the left and top
// boundary cells of each row's first region pixel can be nearest: any other
// boundary cell has one of those strictly closer to (1, 1).
Cell StartCell(const TBitRows& bits) {
  struct Best {
    int64_t d = std::numeric_limits<int64_t>::max();
    Cell cell{0, 0};
  } best;
  const auto consider = [&](int64_t c, int64_t r) {
    const int64_t d = (c - 1) * (c - 1) + (r - 1) * (r - 1);
    if (d < best.d || (d == best.d && (r < best.cell.r || (r == best.cell.r && c < best.cell.c)))) {
      best = {d, {c, r}};
    }
  };
  for (int64_t j = 0; j < bits.Height() && 16 * j * j < best.d; ++j) {
    const int64_t i = bits.FirstSet(j);
    if (i < 0) continue;
    consider(4 * i + 1, 4 * j + 2);                              // left of the pixel
    if (!bits.GetOrFalse(i, j - 1)) consider(4 * i + 2, 4 * j + 1);  // above it
  }
  return best.cell;
}

std::vector<uint8_t> ChainCodes(BoundaryGrid& grid, Cell start, Cell& last) {
  std::vector<uint8_t> codes;
  Cell cur = start;
  grid.Visit(cur);
  int previous = kFirstStep;
  for (;;) {
    const Step& straight = kSteps[previous];
    if (const Cell next{cur.c + straight.dx, cur.r + straight.dy}; grid.Open(next)) {
      cur = next;
      grid.Visit(cur);
      codes.push_back(straight.code);
    }
    int taken = -1;
    for (int k = 0; k < 8 && taken < 0; ++k) {
      const Cell next{cur.c + kSteps[k].dx, cur.r + kSteps[k].dy};
      if (grid.Open(next)) taken = k;
    }
    if (taken < 0) break;
    cur = {cur.c + kSteps[taken].dx, cur.r + kSteps[taken].dy};
    grid.Visit(cur);
    codes.push_back(kSteps[taken].code);
    previous = taken;
  }
  // Close the chain when it ended next to where it began.
  const int64_t dx = start.c - cur.c;
  const int64_t dy = start.r - cur.r;
  if ((dx != 0 || dy != 0) && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
    for (const Step& s : kSteps) {
      if (s.dx == dx && s.dy == dy) codes.push_back(s.code);
    }
  }
  last = cur;
  return codes;
}

}  // namespace

std::vector<TIEMaskPoint> TraceRegionOutline(const TBitRows& bits, int min_x, int min_y) {
  if (bits.Width() <= 0 || bits.Height() <= 0) return {};
  BoundaryGrid grid(bits);
  const Cell start = StartCell(bits);
  if (start.c == 0) return {};  // no region pixel at all
  Cell last{};
  const std::vector<uint8_t> codes = ChainCodes(grid, start, last);
  // Vertices where the chain turns, in fine-grid units, then brought onto
  // pixel corners; a cell's fine position is one less than its grid index.
  int64_t x = start.c + 4 * int64_t{min_x} - 1;
  int64_t y = start.r + 4 * int64_t{min_y} - 1;
  std::vector<TIEMaskPoint> points;
  const auto emit = [&] {
    points.push_back({static_cast<int32_t>(x / 4), static_cast<int32_t>(y / 4)});
  };
  emit();
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0 && codes[i] != codes[i - 1]) emit();
    x += kCodeDx[codes[i]];
    y += kCodeDy[codes[i]];
  }
  return points;
}

}  // namespace snaphook::region
