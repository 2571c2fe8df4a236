/*
 * Encodes one row of palette indexes as BMP RLE8 or RLE4. Each pair of equal neighbours starts an
 * encoded run of up to 255 pixels; the pixels between runs go out as absolute pieces of up to 255,
 * and the row ends with the 0, 0 end-of-line code.
 */
#include "imaging/io/bmp/bmp_rle_encode.h"

#include <algorithm>

namespace snaphook::bmp {

namespace {

constexpr size_t kMaxRun = 255;

void AppendLiteralPiece(std::span<const uint8_t> pixels, RleKind kind, std::vector<uint8_t>& out) {
  const auto count = static_cast<uint8_t>(pixels.size());
  if (kind == RleKind::kRle8) {
    // Absolute counts 0 to 2 are escape codes, so one or two pixels are written as runs instead.
    // RLE8 writes a run of 1 for each pixel, and RLE4 writes one run whose nibbles hold both
    // pixels.
    if (count < 3) {
      for (uint8_t pixel : pixels) out.insert(out.end(), {1, pixel});
      return;
    }
    out.insert(out.end(), {0, count});
    out.insert(out.end(), pixels.begin(), pixels.end());
    if (count % 2) out.push_back(0);
    return;
  }
  if (count < 3) {
    const uint8_t second = count == 2 ? pixels[1] : 0;
    out.insert(out.end(), {count, static_cast<uint8_t>(pixels[0] << 4 | second)});
    return;
  }
  out.insert(out.end(), {0, count});
  for (size_t i = 0; i < pixels.size(); i += 2) {
    const uint8_t low = i + 1 < pixels.size() ? pixels[i + 1] : 0;
    out.push_back(static_cast<uint8_t>(pixels[i] << 4 | low));
  }
  // RLE4 packs two pixels per byte, and the data is padded to an even byte count. For example, 5
  // pixels take 3 bytes plus one pad byte.
  if ((pixels.size() + 1) / 2 % 2) out.push_back(0);
}

void AppendLiteral(std::span<const uint8_t> pixels, RleKind kind, std::vector<uint8_t>& out) {
  while (!pixels.empty()) {
    const size_t piece = std::min(pixels.size(), kMaxRun);
    AppendLiteralPiece(pixels.first(piece), kind, out);
    pixels = pixels.subspan(piece);
  }
}

}  // namespace

void AppendRleRow(std::span<const uint8_t> indexes, RleKind kind, std::vector<uint8_t>& out) {
  size_t literal_start = 0;
  size_t i = 0;
  while (i < indexes.size()) {
    // A pixel whose next neighbour differs stays in the pending absolute piece.
    if (i + 1 == indexes.size() || indexes[i] != indexes[i + 1]) {
      ++i;
      continue;
    }
    AppendLiteral(indexes.subspan(literal_start, i - literal_start), kind, out);
    size_t end = i;
    while (end < indexes.size() && indexes[end] == indexes[i] && end - i < kMaxRun) ++end;
    const uint8_t value = indexes[i];
    // An RLE4 run alternates the byte's two nibbles, so the value fills both of them.
    out.insert(out.end(), {static_cast<uint8_t>(end - i),
                           kind == RleKind::kRle4 ? static_cast<uint8_t>(value << 4 | value) : value});
    i = literal_start = end;
  }
  AppendLiteral(indexes.subspan(literal_start), kind, out);
  out.insert(out.end(), {0, 0});
}

}  // namespace snaphook::bmp
