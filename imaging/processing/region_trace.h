#pragma once
// Tracing the outer boundary of a region given as bits relative to its box.
//
// The region is looked at on a grid four times finer than the picture, with
// a margin of two cells: region pixel (i, j) covers cells 4i + 2 .. 4i + 5 by
// 4j + 2 .. 4j + 5. Boundary cells are the cells outside the region that
// touch a region cell across a side. The trace starts at the boundary cell
// nearest to the grid's top-left boundary corner, and from there always takes
// an unvisited boundary cell among the eight neighbours: first straight on,
// then right, up, left, down and the four diagonals. Its chain codes become
// the outline's vertices on pixel corners, so the outline, filled even-odd,
// covers the region with its holes.
//
// Nothing of the grid is stored but one "visited" bit per cell of the
// boundary's 64 x 64-cell tiles: whether a cell is inside or on the boundary
// is read from the region bits, so memory follows the length of the boundary
// rather than the area of the box.

#include <cstdint>
#include <vector>

#include "imaging/processing/region_fill.h"
#include "imaging/storage/iemask.h"

namespace snaphook::region {

// Outline vertices in picture coordinates (the box's corner is (min_x,
// min_y)); empty when `bits` holds nothing. Raises std::bad_alloc when the
// work memory cannot be had.
std::vector<TIEMaskPoint> TraceRegionOutline(const TBitRows& bits, int min_x, int min_y);

}  // namespace snaphook::region
