/*
 * Mirrors, quarter-turns and crops pictures in the two handled layouts: 24-bit blue-green-red and
 * one bit per pixel, most significant bit first. Flip either swaps whole rows end for end or
 * reverses each row, the bit case through a reversal table and CopyBitRun. Rotate reduces an angle
 * to a count of quarter turns and carries it out with the quarter-turn routines or two flips.
 * Quarter turns fill a zeroed band of destination rows from the source rows and copy the band out,
 * using a temporary picture when source and destination are the same. CopyTBitmapRect cuts a
 * clipped rectangle out of a toolkit bitmap row by row.
 */
#include "imaging/processing/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/storage/ierows.h"
#include "platform/gdi/bitmap.h"

namespace snaphook {

namespace {

// Gives each byte with its bit order reversed; for example 0x01 becomes 0x80, and 0x0B (00001011)
// becomes 0xD0 (11010000).
constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (i & (1 << bit)) reversed |= 0x80 >> bit;
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(reversed);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

bool IsTurnable(TIEPixelLayout layout) { return layout == ieplRGB24 || layout == ieplBilevel; }

// Counts the bytes of a row that hold pixels, leaving out the padding: a bilevel row of width 10
// uses 2 bytes, and an RGB24 row of width 10 uses 30.
size_t UsedRowBytes(const TIEBitmap& bitmap) {
  const size_t width = static_cast<size_t>(bitmap.Width());
  return bitmap.PixelLayout() == ieplBilevel ? (width + 7) / 8 : width * 3;
}

void MirrorRgbRow(uint8_t* row, int width) {
  for (int left = 0, right = width - 1; left < right; ++left, --right) {
    uint8_t* a = row + 3 * static_cast<size_t>(left);
    uint8_t* b = row + 3 * static_cast<size_t>(right);
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
  }
}

// The c bytes in reverse order, each byte's bits reversed, then shifted
// left by s = 8 - width mod 8 bits so the row starts at bit 0 again.
void MirrorBitRow(uint8_t* row, int width, std::vector<uint8_t>& scratch) {
  const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
  scratch.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) scratch[i] = kBitReversal[row[bytes - 1 - i]];
  // With width 10 there are 2 bytes, and after reversal the pixels sit at bits 6..15 of scratch,
  // so s = 6 brings them back to bits 0..9. Scratch is needed because the copy writes over row.
  const int s = width % 8 ? 8 - width % 8 : 0;
  CopyBitRun(row, scratch.data(), s, width);
}

// Pictures whose rows may be mapped windows: a row pointer holds only until
// the next RowPointer call, so rows are copied out before the next one.
void MirrorRows(TIEBitmap& bitmap) {
  const size_t bytes = UsedRowBytes(bitmap);
  std::vector<uint8_t> top(bytes);
  std::vector<uint8_t> bottom(bytes);
  // The two indices meet in the middle, so an odd height leaves the middle row where it is.
  for (int y = 0, other = bitmap.Height() - 1; y < other; ++y, --other) {
    std::memcpy(top.data(), bitmap.RowPointer(y), bytes);
    std::memcpy(bottom.data(), bitmap.RowPointer(other), bytes);
    std::memcpy(bitmap.RowPointer(other), top.data(), bytes);
    std::memcpy(bitmap.RowPointer(y), bottom.data(), bytes);
  }
}

// Pixel access of the two layouts, for the quarter turns.
struct RgbPixels {
  static void Copy(uint8_t* dest, int dest_x, const uint8_t* source, int source_x) {
    std::memcpy(dest + 3 * static_cast<size_t>(dest_x), source + 3 * static_cast<size_t>(source_x), 3);
  }
};
struct BitPixels {
  static void Copy(uint8_t* dest, int dest_x, const uint8_t* source, int source_x) {
    // This only sets bits, so the band must start zeroed.
    if (IEGetBit(source, source_x)) dest[dest_x >> 3] |= kIEBitMask[dest_x & 7];
  }
};

// Turns `source` a quarter into `dest` (already of the turned size), a band
// of destination rows at a time: each source row is fetched once per band
// and the band is written out row by row.
template <typename Pixels>
void TurnQuarter(TIEBitmap& source, TIEBitmap& dest, bool left) {
  const int width = source.Width();
  const int height = source.Height();
  const size_t dest_row_bytes = UsedRowBytes(dest);
  constexpr int kBand = 32;
  std::vector<uint8_t> band(dest_row_bytes * kBand);
  // y0 walks the destination rows, which number the source width; the last band may be shorter, so
  // width 70 gives bands of 32, 32 and 6 rows.
  for (int y0 = 0; y0 < width; y0 += kBand) {
    const int rows = std::min(kBand, width - y0);
    std::fill(band.begin(), band.end(), 0);
    for (int x = 0; x < height; ++x) {
      // left: dest (x, y) = source (W - 1 - y, x); right: source (y, H - 1 - x).
      const uint8_t* row = source.RowPointer(left ? x : height - 1 - x);
      for (int b = 0; b < rows; ++b) {
        const int y = y0 + b;
        Pixels::Copy(band.data() + dest_row_bytes * static_cast<size_t>(b), x, row, left ? width - 1 - y : y);
      }
    }
    for (int b = 0; b < rows; ++b)
      std::memcpy(dest.RowPointer(y0 + b), band.data() + dest_row_bytes * static_cast<size_t>(b), dest_row_bytes);
  }
}

void TurnQuarter(TIEBitmap& source, TIEBitmap& dest, bool left) {
  const TIEPixelLayout layout = source.PixelLayout();
  if (!IsTurnable(layout)) return;
  // Turning in place would overwrite pixels still to be read, so the turn goes into a temporary
  // with the same memory threshold, and its contents then go into source.
  if (&source == &dest) {
    TIEBitmap turned(source.MemoryThreshold());
    TurnQuarter(source, turned, left);
    turned.TransferTo(source);
    return;
  }
  dest.Allocate(source.Height(), source.Width(), layout);
  if (layout == ieplRGB24) {
    TurnQuarter<RgbPixels>(source, dest, left);
  } else {
    TurnQuarter<BitPixels>(source, dest, left);
  }
}

}  // namespace

// Worked case with source_bit 6 and count 10: from = source, shift is 6 and there are 2 output
// bytes. Byte 0 is from[0] << 6 | from[1] >> 2, and byte 1 is from[1] << 6 alone, because the
// run's last 2 bits are in from[1]. The final mask 0xC0 clears the 6 bits after the run.
void CopyBitRun(uint8_t* dest, const uint8_t* source, int64_t source_bit, int64_t count) {
  if (count <= 0) return;
  const uint8_t* from = source + (source_bit >> 3);
  const int shift = static_cast<int>(source_bit & 7);
  const int64_t bytes = (count + 7) / 8;
  for (int64_t j = 0; j < bytes; ++j) {
    unsigned value = static_cast<unsigned>(from[j]) << shift;
    // The next byte is read only when some of the run's bits are in it.
    if (shift != 0 && 8 * j + (8 - shift) < count) value |= from[j + 1] >> (8 - shift);
    dest[j] = static_cast<uint8_t>(value);
  }
  if (count & 7) dest[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (count & 7)));
}

void Flip(TIEBitmap& Bitmap, int Direction) {
  if (!IsTurnable(Bitmap.PixelLayout()) || Bitmap.Width() <= 0 || Bitmap.Height() <= 0) return;
  // Any Direction other than kFlipUpsideDown mirrors left to right.
  if (Direction == kFlipUpsideDown) {
    MirrorRows(Bitmap);
    return;
  }
  std::vector<uint8_t> scratch;
  for (int y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* row = Bitmap.RowPointer(y);
    if (Bitmap.PixelLayout() == ieplRGB24) {
      MirrorRgbRow(row, Bitmap.Width());
    } else {
      MirrorBitRow(row, Bitmap.Width(), scratch);
    }
  }
}

bool Rotate(TIEBitmap& Bitmap, bool /*AntiAlias*/, uint32_t /*Background*/, double Angle) {
  // A zero angle succeeds at once, whatever the layout.
  if (Angle == 0) return true;
  if (!std::isfinite(Angle) || !IsTurnable(Bitmap.PixelLayout())) return false;
  // Thousandths of a degree, modulo a full turn, sign kept.
  double d = std::trunc(std::fmod(Angle, 360.0) * 1000.0) / 1000.0;
  int left_turns = 0;
  while (d > 45) {
    d -= 90;
    ++left_turns;
  }
  while (d < -45) {
    d += 90;
    --left_turns;
  }
  // A remainder such as 30 degrees is refused before the picture is touched.
  if (d != 0) return false;
  switch (((left_turns % 4) + 4) % 4) {
    case 1:
      RotateQuarterLeft(Bitmap, Bitmap);
      break;
    case 2:
      Flip(Bitmap, kFlipUpsideDown);
      Flip(Bitmap, kFlipLeftRight);
      break;
    case 3:
      RotateQuarterRight(Bitmap, Bitmap);
      break;
    default:
      break;
  }
  return true;
}

void RotateQuarterLeft(TIEBitmap& Source, TIEBitmap& Destination) { TurnQuarter(Source, Destination, true); }

void RotateQuarterRight(TIEBitmap& Source, TIEBitmap& Destination) { TurnQuarter(Source, Destination, false); }

void CopyTBitmapRect(gdi::TBitmap& Source, gdi::TBitmap& Destination, int x0, int y1, int x1, int y0) {
  // When source and destination are the same bitmap, the source is copied first, because resizing
  // the destination would change the pixels still to be read.
  if (&Source == &Destination) {
    gdi::TBitmap copy;
    copy.Assign(Source);
    CopyTBitmapRect(copy, Destination, x0, y1, x1, y0);
    return;
  }
  // An x1 or y1 of 0, or one past the source, means the source's edge, and a negative x0 or y0
  // becomes 0. For example, x0 = -5 and x1 = 0 on width 100 take columns 0..99.
  if (x1 == 0 || x1 > Source.Width()) x1 = Source.Width();
  if (y1 == 0 || y1 > Source.Height()) y1 = Source.Height();
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  // An inverted rectangle gives a size of 0, and the function returns once the destination has
  // been sized.
  const int width = std::max(x1 - x0, 0);
  const int height = std::max(y1 - y0, 0);
  Destination.SetSize(1, 1);
  Destination.SetPixelFormat(Source.PixelFormat());
  if (Source.PixelFormat() == gdi::pf1bit && Source.PaletteSize() == 2) {
    std::array<gdi::TPaletteEntry, 2> palette;
    Source.GetPaletteEntries(0, 2, palette.data());
    Destination.SetPaletteEntries(0, 2, palette.data());
  }
  Destination.SetSize(width, height);
  if (width == 0 || height == 0) return;
  for (int row = 0; row < height; ++row) {
    const uint8_t* from = Source.ScanLine(y0 + row);
    uint8_t* to = Destination.ScanLine(row);
    if (Source.PixelFormat() == gdi::pf24bit) {
      std::memcpy(to, from + 3 * static_cast<size_t>(x0), 3 * static_cast<size_t>(width));
    } else if (Source.PixelFormat() == gdi::pf1bit) {
      CopyBitRun(to, from, x0, width);
    }
  }
}

}  // namespace snaphook
