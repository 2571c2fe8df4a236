#pragma once
// The JPEG 2000 codec: JP2 files and raw code streams through OpenJPEG 2.5.
//
// Reading. One reader serves both kinds; the first bytes decide which of
// OpenJPEG's decoders runs (the library does not detect the kind). Grey
// pictures use their first colour component, RGB and YCbCr (sYCC) pictures
// the first three; alpha channels are skipped. A JP2 palette is expanded by
// the library. OpenJPEG cannot name the colour space of raw code streams and
// of JP2 files with an ICC profile (the profile itself is not applied): one
// or two components are then grey, three or more RGB. CMYK and e-YCC
// pictures are refused. Signed components are lifted by half their range,
// every sample is scaled to 8 bits as trunc(v * 255 / (2^precision - 1)),
// and YCbCr goes to RGB through the tables below. Subsampled and offset
// components are sampled per pixel from the sample covering it; pixels
// before a component's first sample are black. One-bit
// grey pictures load as ieplBilevel (1 = white), everything else as
// ieplRGB24. BitsPerSample is the precision of the first component used,
// SamplesPerPixel 1 or 3; the resolution is the screen's (resolution boxes
// are not read).
//
// A parameter-only read decodes a 1 x 1 area: enough for OpenJPEG to report
// the colour space and the component count after the palette, without
// decoding the picture.
//
// Writing. The kind argument picks a JP2 file (0) or a code stream (1).
// J2kColorSpace 0 writes one grey component (from the luminance (21, 71, 8) %
// of an RGB picture), 1 or 2 three RGB components; a bilevel picture always
// writes one 1-bit grey component and says so in the parameters
// (BitsPerSample 1, J2kColorSpace 0). The precision is BitsPerSample, each
// sample trunc(byte * maxval / 255). J2kRate is a fraction of the raw size
// (0.05 means 20:1); 1 or more, or 0 or less, is lossless (reversible 5/3
// wavelet in either case). J2kProgression 0 is LRCP, 1 RLCP, anything else
// the encoder's default. Pictures smaller than 32 pixels on a side get fewer
// resolution levels, as the code stream requires.
//
// Failure model: the reader and writer never raise. Unrecognised content, a
// header OpenJPEG refuses, a declared size the data could never describe (or
// larger than the caller's pixel budget), a truncated or damaged code stream
// and an unsupported colour space set the abort flag; so do a precision
// outside 1..16, a J2kColorSpace above 2 and any failure of the encoder.

#include <array>
#include <cstdint>

#include "imaging/core/types.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEBitmap;
class TIOParamsVals;

enum class TJpeg2000Kind : uint8_t { kJp2 = 0, kCodeStream = 1 };

// Reads the JP2 file or code stream at the stream's position. `MaxPixels`
// (0: none) is a budget the declared size must keep to.
void ReadJpeg2000Stream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                        TIOProgressContext& Progress, uint64_t MaxPixels = 0);

// Writes an ieplRGB24 or ieplBilevel bitmap as the given kind.
void WriteJpeg2000Stream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TJpeg2000Kind Kind,
                         TIOProgressContext& Progress);

// Threads OpenJPEG may use to decode one picture (1 by default: the program
// usually has other work for the other cores).
void SetJpeg2000DecoderThreads(int threads);
int Jpeg2000DecoderThreads();

// The YCbCr to RGB tables, by 8-bit chroma value: what Cr adds to red and
// green, what Cb adds to blue and green (ITU-R BT.601 weights).
struct TJpeg2000YCbCrTables {
  std::array<int16_t, 256> RedFromCr;
  std::array<int16_t, 256> GreenFromCr;
  std::array<int16_t, 256> GreenFromCb;
  std::array<int16_t, 256> BlueFromCb;
};
const TJpeg2000YCbCrTables& Jpeg2000YCbCrTables();

}  // namespace snaphook
