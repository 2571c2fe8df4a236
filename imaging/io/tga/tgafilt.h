#pragma once
// The Targa codec.
//
// ReadTgaStream reads the file that starts at the stream's position (to the
// stream's end): colour-mapped, true-colour and grey images (types 1, 2, 3
// and their run-length forms 9, 10, 11) of depth 1 and 8 (indexes or grey),
// 4 (two indexes per byte, as the writer makes them), 16 (5-5-5 colour, or
// grey plus alpha in grey images), 24 and 32; rows bottom-up or top-down,
// right-to-left when the descriptor says so. Depth 1 loads as ieplBilevel,
// every other depth as ieplRGB24. The alpha of 32-bit images (descriptor
// bit 3) and of grey-plus-alpha images goes into an 8-bit mask (created
// when null) unless NoAlphaMask. The TGA 2.0 extension area gives author,
// job, date, key colour, aspect ratio and gamma when the footer points at
// one inside the file.
//
// Failure model: never raises. An image type or depth outside those lists,
// run-length data of depth 1 or 4, a width or height of 0, more pixels than
// MaxPixels or than the data could describe set the abort flag (the header's
// fields are in Params); data that ends early sets it and keeps the rows
// read.
//
// WriteTgaStream writes ieplRGB24 and ieplBilevel bitmaps at depth 1, 4, 8
// (colour-mapped, or grey with TgaGrayscale), 24, or 32 when AlphaMask is
// given and not full; run-length encoded at 8 and 24 bits when TgaRle; then
// the image ID, a 495-byte extension area and the 26-byte footer. Other
// layouts, sizes above 65535 and short writes set the abort flag.

#include <cstdint>

#include "imaging/core/types.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

void ReadTgaStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool NoAlphaMask,
                   TIEMask*& AlphaMask, bool ParamsOnly, TIOProgressContext& Progress, uint64_t MaxPixels = 0);

void WriteTgaStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TIEMask* AlphaMask,
                    TIOProgressContext& Progress);

}  // namespace snaphook
