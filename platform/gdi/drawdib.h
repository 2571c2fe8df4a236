#pragma once
// TDrawDib: the platform's device-independent-bitmap drawing engine (open,
// draw, realize, close) as the views use it: a nearest-neighbour stretch of
// a rectangle of a bottom-up 24-bit or 1-bit block onto a canvas rectangle.

#include <cstdint>

#include "platform/gdi/canvas.h"

namespace snaphook::gdi {

// The 40-byte information header plus the two-entry colour table of a
// 1-bit block (entry 0 black, entry 1 white unless changed).
struct TDibHeader {
  int32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // > 0: bottom-up rows
  int16_t biPlanes = 1;
  int16_t biBitCount = 24;
  int32_t biCompression = 0;
  TPaletteEntry Colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
};

class TDrawDib {
public:
  bool Open();
  void Close();
  bool IsOpen() const { return open_; }
  // Nothing to realize in a true-colour software raster; kept for the call order.
  int Realize(TCanvas& canvas, bool background) const;
  // Stretches (xSrc, ySrc, wSrc, hSrc) of the block, ySrc counted from the
  // top row as the engine does, onto (xDst, yDst, wDst, hDst). False when
  // the engine is closed or the block is not 1 or 24 bits.
  bool Draw(TCanvas& canvas, int xDst, int yDst, int wDst, int hDst, const TDibHeader& header,
            const uint8_t* bits, int xSrc, int ySrc, int wSrc, int hSrc) const;

private:
  bool open_ = false;
};

}  // namespace snaphook::gdi
