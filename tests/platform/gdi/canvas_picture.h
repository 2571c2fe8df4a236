// A canvas as text, so that small drawings can be checked against a
// picture spelled out in the test: one line per row, '#' for black, '.' for
// white and '?' for any other colour.
#pragma once

#include <string>

#include "platform/gdi/canvas.h"

namespace snaphook::gdi {

inline std::string Picture(TCanvas& canvas) {
  std::string text;
  for (int y = 0; y < canvas.Bitmap().Height(); ++y) {
    for (int x = 0; x < canvas.Bitmap().Width(); ++x) {
      const toolkit::TColor c = canvas.Pixel(x, y);
      text += c == toolkit::clBlack ? '#' : c == toolkit::clWhite ? '.' : '?';
    }
    text += '\n';
  }
  return text;
}

}  // namespace snaphook::gdi
