/*
 * Builds the icon and cursor codec descriptors, each naming its file type, marking transparency
 * and giving a reader that hands the call's stream, bitmap, params, progress, mask and pixel limit
 * to the matching stream reader.
 */
#include "imaging/io/ico/ico_codec.h"

#include "imaging/io/ico/icofilt.h"
#include "imaging/io/params/ioparams.h"

namespace snaphook {

namespace {

void ReadIco(TIOCodecReadCall& call) {
  ReadIcoStream(call.Stream, call.Bitmap, *call.Params, call.ParamsOnly, call.Progress, call.Mask, call.NoAlphaMask,
                call.MaxPixels);
}

void ReadCur(TIOCodecReadCall& call) {
  ReadCurStream(call.Stream, call.Bitmap, *call.Params, call.ParamsOnly, call.Progress, call.Mask, call.NoAlphaMask,
                call.MaxPixels);
}

// Content sniffing asks the icon and cursor probes of format_probes.cpp.
constexpr TIOCodecDescriptor MakeCodec(const char* name, TIOFileTypeId id, TIOCodecReader reader) {
  TIOCodecDescriptor codec;
  codec.Name = name;
  codec.Id = id;
  codec.Reader = reader;
  codec.CarriesTransparency = true;
  return codec;
}

}  // namespace

// constinit requires these to be initialised at compile time, so MakeCodec must stay constexpr;
// both are then ready before any dynamic initialisation reads them.
constinit const TIOCodecDescriptor kIcoCodec = MakeCodec("ICO", ioftICO, ReadIco);
constinit const TIOCodecDescriptor kCurCodec = MakeCodec("CUR", ioftCUR, ReadCur);

}  // namespace snaphook
