/*
 * Builds the synthetic RGB24 picture for lossy writer round trips and scores a reference decoder's
 * reading of the written file against it. PSNR is taken over the three colour channels of each
 * pixel whose original alpha is not 0. ExpectCloseLossyReading converts the decoded raster to RGB
 * first, checks PSNR, and for a four-channel original also compares every alpha sample exactly.
 */
#include "tests/support/round_trip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "imaging/storage/iebitmap.h"

namespace snaphook::testing {

void FillRoundTripPicture(TIEBitmap& bitmap, int width, int height, bool alpha) {
  bitmap.Allocate(width, height, ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      // Red is 128 plus at most 100 either way, so it stays within 28 to 228.
      row[3 * x] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.07) * std::cos(y * 0.05));
      // Green wraps through the uint8_t cast, adding sharp steps: x 130, y 10 gives 270, stored as
      // 14.
      row[3 * x + 1] = static_cast<uint8_t>(x * 2 + y);
      row[3 * x + 2] = static_cast<uint8_t>(x > 40 && y > 20 ? 220 : 40 + y);
    }
  }
  if (!alpha) return;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.AlphaChannel()->RowPointer(y);
    // Alpha is 0 for x below 8, 255 up to x 80, then 255 - x, so x 100 gives 155.
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x < 8 ? 0 : x > 80 ? 255 - x : 255);
  }
}

double PsnrOverShownPixels(const Raster& original, const Raster& decoded) {
  double squared = 0;
  size_t count = 0;
  for (int y = 0; y < original.height; ++y)
    for (int x = 0; x < original.width; ++x)
      for (int c = 0; c < 3 && !(original.channels == 4 && original.At(x, y, 3) == 0); ++c, ++count) {
        const double d = double(original.At(x, y, c)) - double(decoded.At(x, y, c));
        squared += d * d;
      }
  // squared / count is the mean squared error; equal colours, or no shown pixels at all, give 99
  // instead of a division by zero.
  return squared == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(count) / squared);
}

void ExpectCloseLossyReading(const std::string& label, const Raster& original, const Raster& theirs, double min_psnr,
                             uintmax_t file_bytes) {
  const Raster rgb = ToRgb(theirs);
  const double psnr = PsnrOverShownPixels(original, rgb);
  std::printf("%s: PSNR %.2f dB, %llu bytes\n", label.c_str(), psnr, static_cast<unsigned long long>(file_bytes));
  EXPECT_GE(psnr, min_psnr);
  if (original.channels != 4) return;
  // The alpha loop below reads channel 3 of rgb, so the test stops here if it has none.
  ASSERT_EQ(rgb.channels, 4);
  for (int y = 0; y < original.height; ++y)
    for (int x = 0; x < original.width; ++x) ASSERT_EQ(rgb.At(x, y, 3), original.At(x, y, 3)) << x << "," << y;
}

}  // namespace snaphook::testing
