/*
 * Builds a palette through one of two engines chosen by palette size, or through a fixed gray
 * ramp, then answers palette indices by asking whichever of these was built. Each constructor
 * wraps the picture in a pixel source and passes it to Build. The engines read the pixels while
 * they are constructed, so the source can be a local that ends with the constructor.
 */
#include "imaging/io/quantize/iequantizer.h"

#include "imaging/io/quantize/box_split_engine.h"
#include "imaging/io/quantize/neural_engine.h"
#include "imaging/io/quantize/quantizer_sources.h"

namespace snaphook {

TIEQuantizer::TIEQuantizer(QuantizerPixelSource& source, TIEColorTriple* palette, int colours) {
  Build(source, palette, colours);
}

TIEQuantizer::TIEQuantizer(TIEBitmap& bitmap, TIEColorTriple* palette, int colours) {
  TIEBitmapPixels source(bitmap);
  Build(source, palette, colours);
}

// Only a toolkit bitmap takes the gray ramp; a TIEBitmap of the same pixels
// goes through the engines.
TIEQuantizer::TIEQuantizer(gdi::TBitmap& bitmap, TIEColorTriple* palette, int colours) {
  TBitmapPixels source(bitmap);
  // The colour count is tested first, so the all-gray scan of every pixel runs only when 256
  // colours are asked.
  if (colours == kGrayRampColors && source.AllGray()) {
    UseGrayRamp(palette);
    return;
  }
  Build(source, palette, colours);
}

TIEQuantizer::~TIEQuantizer() = default;

void TIEQuantizer::Build(QuantizerPixelSource& source, TIEColorTriple* palette, int colours) {
  // Without an engine, color_count_ stays 0 and PaletteIndexOf answers 0 for every colour.
  if (colours < 1) return;
  if (colours < kNeuralMinColors) {
    boxes_ = std::make_unique<BoxSplitEngine>(source, palette, colours);
    color_count_ = boxes_->ColorCount();
  } else {
    network_ = std::make_unique<NeuralEngine>(source, palette, colours);
    color_count_ = network_->ColorCount();
  }
}

// The caller's palette must hold 256 entries.
void TIEQuantizer::UseGrayRamp(TIEColorTriple* palette) {
  gray_scale_ = true;
  color_count_ = 256;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    palette[i] = TIEColorTriple{v, v, v};
  }
}

int TIEQuantizer::PaletteIndexOf(TIEColorTriple colour) const {
  // In a gray ramp, entry v is (v, v, v), so any component of a gray colour is its index.
  if (gray_scale_) return colour.r;
  if (boxes_) return boxes_->IndexOf(colour);
  if (network_) return network_->IndexOf(colour);
  return 0;
}

}  // namespace snaphook
