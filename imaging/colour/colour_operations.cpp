/*
 * Converts between colour forms: a two-colour picture becomes a bilevel one with its darker colour
 * first, bilevel rows are complemented, palettes are searched and have red and blue swapped, and
 * toolkit colours become triples and gray levels. ReduceToTwoColours packs each pixel as 0xRRGGBB
 * into a small set that counts distinct colours, and it sets a bit for every pixel unlike colour
 * 0.
 */
#include "imaging/colour/colour_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "imaging/colour/ordered_dither.h"
#include "imaging/storage/iebitmap.h"

namespace snaphook {

namespace {

int32_t PackedRgb(const TIEColorTriple& c) { return (c.r << 16) | (c.g << 8) | c.b; }

// Gray rounded to the nearest level, halves to even.
uint8_t RoundedGray(const TIEColorTriple& c) {
  return static_cast<uint8_t>(std::nearbyint(GrayWeightSum(c.r, c.g, c.b) / 100.0));
}

// The few colours met so far; the scan stops once there are three.
class ColourSet {
public:
  // True when the colour was not in the set yet.
  bool Insert(int32_t rgb) {
    // Only the first three colours are stored and compared, but the count keeps rising past them.
    for (int i = 0; i < std::min(count_, kCapacity); ++i) {
      if (colours_[i] == rgb) return false;
    }
    if (count_ < kCapacity) colours_[count_] = rgb;
    ++count_;
    return true;
  }
  int Count() const { return count_; }

private:
  static constexpr int kCapacity = 3;
  int32_t colours_[kCapacity] = {};
  int count_ = 0;
};

}  // namespace

std::unique_ptr<TIEBitmap> ReduceToTwoColours(TIEBitmap& image, TIEColorTriple& colour0,
                                              TIEColorTriple& colour1) {
  auto result = std::make_unique<TIEBitmap>();
  result->Allocate(image.Width(), image.Height(), ieplBilevel);
  ColourSet seen;
  // Rows stop once a third colour is seen, but the row where it appeared is finished; that result
  // is then dropped.
  for (int y = 0; y < image.Height() && seen.Count() <= 2; ++y) {
    uint8_t* out = result->RowPointer(y);
    std::fill_n(out, result->RowBytes(), uint8_t{0});
    for (int x = 0; x < image.Width(); ++x) {
      const TIEColorTriple c = image.GetPixelRGB(x, y);
      // The first pixel is always new with a count of 1, so colour 0 is set before the comparison
      // below; the next new colour becomes colour 1.
      if (seen.Insert(PackedRgb(c))) (seen.Count() == 1 ? colour0 : colour1) = c;
      if (!(c == colour0)) IESetBit(out, x, true);
    }
  }
  if (seen.Count() != 2) return nullptr;
  // Equal rounded grays keep the scan order; otherwise the darker colour moves to colour 0 and
  // every bit flips to match.
  if (RoundedGray(colour1) < RoundedGray(colour0)) {
    InvertBilevel(*result);
    std::swap(colour0, colour1);
  }
  return result;
}

void InvertBilevel(TIEBitmap& image) {
  if (image.PixelLayout() != ieplBilevel) return;
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = image.RowPointer(y);
    for (int i = 0; i < image.RowBytes(); ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
}

int NearestPaletteIndex(const TIEColorTriple* palette, int count, int32_t rgb) {
  const int red = (rgb >> 16) & 0xFF;
  const int green = (rgb >> 8) & 0xFF;
  const int blue = rgb & 0xFF;
  int best = 0;
  // 1000 is above the largest possible distance, 3 x 255 = 765, so the first entry is always
  // taken; the strict comparison keeps the earliest of equal distances.
  int best_distance = 1000;
  for (int i = 0; i < count; ++i) {
    const int distance = std::abs(red - palette[i].r) + std::abs(green - palette[i].g) +
                         std::abs(blue - palette[i].b);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

void SwapRedBlue(TIEColorTriple* entries, int count) {
  for (int i = 0; i < count; ++i) std::swap(entries[i].r, entries[i].b);
}

TIEColorTriple ColorToTriple(toolkit::TColor colour) {
  const int32_t rgb = toolkit::ColorToRGB(colour);
  return CreateRGB(toolkit::GetRValue(rgb), toolkit::GetGValue(rgb), toolkit::GetBValue(rgb));
}

toolkit::TColor TripleToColor(TIEColorTriple triple) { return toolkit::RGB(triple.r, triple.g, triple.b); }

int ColorGray(toolkit::TColor colour) {
  const TIEColorTriple c = ColorToTriple(colour);
  return GrayWeightSum(c.r, c.g, c.b) / 100;
}

}  // namespace snaphook
