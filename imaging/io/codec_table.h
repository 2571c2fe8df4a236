#pragma once
// The built-in codecs as the I/O component calls them: one reader and one
// writer per file type id behind a uniform call record, so the load and save
// sequences are written once. A format whose codec is not part of the build
// has no reader or writer here; its loads and saves end with Aborted set.

#include <cstdint>
#include <string>

#include "imaging/core/types.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

struct TIOCodecReadCall {
  TIOCodecReadCall(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals*& params, bool params_only,
                   TIOProgressContext& progress, TIEMask*& mask, bool no_alpha_mask)
      : Stream(stream), Bitmap(bitmap), Params(params), ParamsOnly(params_only), Progress(progress),
        Mask(mask), NoAlphaMask(no_alpha_mask) {}

  toolkit::TStream& Stream;
  TIEBitmap& Bitmap;
  TIOParamsVals*& Params;
  bool ParamsOnly;
  TIOProgressContext& Progress;
  // Transparency-capable readers create the mask when it is null.
  TIEMask*& Mask;
  bool NoAlphaMask;
  // Bytes the image occupies (PCX, BMP); 0 when unknown.
  int64_t DataLength = 0;
  // The file being read (GIF and PCX file variants), else empty.
  std::string FileName;
  // TIFF: file offsets count from the start of the stream (a stream load
  // with stream headers) rather than from the image start.
  bool OffsetsFromStreamStart = false;
  // Frames (GIF) or pages (TIFF) the reader found.
  int32_t Count = 0;
};

struct TIOCodecWriteCall {
  toolkit::TStream& Stream;
  TIEBitmap& Bitmap;
  TIOParamsVals*& Params;
  TIOProgressContext& Progress;
  // The transparency to write (PNG, TGA), or null.
  TIEMask* Mask = nullptr;
};

using TIOCodecReader = void (*)(TIOCodecReadCall& call);
using TIOCodecWriter = void (*)(TIOCodecWriteCall& call);

struct TIOBuiltinCodec {
  TIOFileTypeId Id = ioftUnknown;
  TIOCodecReader Reader = nullptr;
  TIOCodecWriter Writer = nullptr;
  // The format can deliver transparency (the mask steps of a load run).
  bool CarriesTransparency = false;
  // Loads set the attached view's resolution (file and stream variants).
  bool FileLoadSetsViewDpi = true;
  bool StreamLoadSetsViewDpi = false;
};

// The entry of a built-in id (1..14); an empty entry for any other id.
const TIOBuiltinCodec& BuiltinCodec(TIOFileTypeId id);
// Puts `codec` in place of the entry with its id and returns the entry it
// replaced (ids outside 1..14 are ignored). For wiring and for tests that
// stand in a codec; call it before any load or save runs, not during one.
TIOBuiltinCodec ReplaceBuiltinCodec(const TIOBuiltinCodec& codec);

}  // namespace snaphook
