#include "platform/gdi/drawdib.h"

#include <cstdlib>

namespace snaphook::gdi {

bool TDrawDib::Open() {
  open_ = true;
  return true;
}

void TDrawDib::Close() { open_ = false; }

int TDrawDib::Realize(TCanvas&, bool) const { return 0; }

bool TDrawDib::Draw(TCanvas& canvas, int xDst, int yDst, int wDst, int hDst,
                    const TDibHeader& header, const uint8_t* bits, int xSrc, int ySrc, int wSrc,
                    int hSrc) const {
  if (!open_ || bits == nullptr) return false;
  if (header.biBitCount != 1 && header.biBitCount != 24) return false;
  TDibSource source;
  source.Bits = bits;
  source.Width = header.biWidth;
  source.Height = header.biHeight;
  source.BitCount = header.biBitCount;
  source.Colors[0] = header.Colors[0];
  source.Colors[1] = header.Colors[1];
  // StretchDIBits counts the source rectangle from the bottom row of a
  // bottom-up block; the engine counts it from the top.
  const int rows = std::abs(header.biHeight);
  const int y = header.biHeight > 0 ? rows - ySrc - hSrc : ySrc;
  canvas.StretchDIBits(xDst, yDst, wDst, hDst, xSrc, y, wSrc, hSrc, source, cmSrcCopy);
  return true;
}

}  // namespace snaphook::gdi
