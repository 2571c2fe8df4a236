#pragma once
// TFont: the few font attributes the image library keeps for the dialogs it
// configures (name, height in pixels, style). Nothing is rendered here.

#include <cstdint>
#include <string>

#include "platform/toolkit/color.h"
#include "platform/toolkit/component.h"

namespace snaphook::toolkit {

enum TFontStyle : uint8_t {
  fsBold = 1,
  fsItalic = 2,
  fsUnderline = 4,
  fsStrikeOut = 8,
};
using TFontStyles = uint8_t;  // a set of TFontStyle bits

class TFont : public TObject {
public:
  std::string Name = "MS Sans Serif";
  int32_t Height = -11;  // negative: character height without the internal leading
  TFontStyles Style = 0;
  TColor Color = clWindowText;

  void Assign(const TFont& source) {
    Name = source.Name;
    Height = source.Height;
    Style = source.Style;
    Color = source.Color;
  }
  bool HasStyle(TFontStyle style) const { return (Style & style) != 0; }
};

}  // namespace snaphook::toolkit
