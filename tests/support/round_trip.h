#pragma once
// Writer round trips for lossy codecs: the picture our writer encodes, and
// how close a reference decoder's reading of the file has to come to it.

#include <cstdint>
#include <string>

#include "tests/support/codec_harness.h"

namespace snaphook::testing {

// Smooth shading with a few edges, like a photograph more than a chart, as
// RGB24; with `alpha`, an alpha channel that is clear on the left, opaque in
// the middle and fades on the right.
void FillRoundTripPicture(TIEBitmap& bitmap, int width, int height, bool alpha);

// PSNR in dB over the colour of the pixels `original` shows (what lies under
// fully transparent ones is the encoder's to choose); 99 when they agree.
double PsnrOverShownPixels(const Raster& original, const Raster& decoded);

// A lossy file's reading by the reference decoder (`theirs`): prints its
// PSNR and size under `label`, expects at least `min_psnr`, and alpha
// exactly as `original` has it (lossy files code alpha losslessly).
void ExpectCloseLossyReading(const std::string& label, const Raster& original, const Raster& theirs, double min_psnr,
                             uintmax_t file_bytes);

}  // namespace snaphook::testing
