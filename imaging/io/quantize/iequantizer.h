#pragma once
// TIEQuantizer: the one colour quantizer of the image library. Writers of
// paletted formats, the conversion to ieplPalette8 and the colour reductions
// all use it the same way: create it over the picture, take the palette it
// filled, ask PaletteIndexOf for each pixel, free it.
//
// Below 128 colours it splits boxes of a 5-bit-per-component histogram; from
// 128 colours up it trains a neural network on a sample of the pixels. A
// 24-bit toolkit bitmap whose every pixel is gray, asked for 256 colours,
// takes a fixed gray ramp instead.
//
// The picture is read only while the quantizer is constructed. PaletteIndexOf
// remembers recent answers, so one quantizer must not be asked from two
// threads at once.

#include <cstdint>
#include <memory>

#include "imaging/core/types.h"
#include "imaging/io/quantize/pixel_source.h"
#include "platform/toolkit/component.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}  // namespace gdi

class BoxSplitEngine;
class NeuralEngine;
class TIEBitmap;

class TIEQuantizer : public toolkit::TObject {
public:
  // Palettes below this size use box splitting, others the neural network.
  static constexpr int kNeuralMinColors = 128;
  // The palette size for which an all-gray toolkit bitmap takes the gray ramp.
  static constexpr int kGrayRampColors = 256;

  // Builds a palette of at most `colours` entries into palette[0 ..]; entries
  // past ColorCount() keep what the caller had there. With `colours` below 1
  // nothing is written and every colour maps to 0.
  TIEQuantizer(QuantizerPixelSource& source, TIEColorTriple* palette, int colours);
  // A picture in ieplRGB24 is read as it is; other layouts are read as the
  // colours their pixels show (as GetPixelRGB gives them).
  TIEQuantizer(TIEBitmap& bitmap, TIEColorTriple* palette, int colours);
  // A 24-bit toolkit bitmap is read as it is (and may take the gray ramp);
  // other pixel formats are read as the colours their pixels show.
  TIEQuantizer(gdi::TBitmap& bitmap, TIEColorTriple* palette, int colours);
  ~TIEQuantizer() override;
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // The palette index for a colour given in pixel byte order (blue, green, red).
  int PaletteIndexOf(TIEColorTriple colour) const;
  // True when the gray shortcut was taken (no engine).
  bool GrayScale() const { return gray_scale_; }
  // Palette entries written.
  int ColorCount() const { return color_count_; }

private:
  void Build(QuantizerPixelSource& source, TIEColorTriple* palette, int colours);
  void UseGrayRamp(TIEColorTriple* palette);

  std::unique_ptr<BoxSplitEngine> boxes_;
  std::unique_ptr<NeuralEngine> network_;
  bool gray_scale_ = false;
  int color_count_ = 0;
};

}  // namespace snaphook
