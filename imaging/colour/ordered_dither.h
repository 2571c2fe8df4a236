#pragma once
// The 8 x 8 ordered dither that every conversion to black and white uses:
// a pixel is white when its level (0..63) is above the matrix cell, so a
// level of 32 whitens exactly half of the cells. The top level is white
// everywhere: the matrix's largest cell (63) would otherwise leave one black
// dot in every 8 x 8 block of a white picture.

#include <cstdint>

namespace snaphook {

// Rows are indexed by x mod 8, columns by y mod 8.
inline constexpr uint8_t kOrderedDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

inline constexpr int kTopDitherLevel = 63;

// `level` is a gray level shifted down to 0..63.
constexpr bool DitheredWhite(int level, int x, int y) {
  return level > kOrderedDither[x & 7][y & 7] || level >= kTopDitherLevel;
}

// The sum of the gray weights; gray 8 = sum div 100, the dither level = sum div 400.
constexpr int GrayWeightSum(int red, int green, int blue) { return 21 * red + 71 * green + 8 * blue; }

}  // namespace snaphook
