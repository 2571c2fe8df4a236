/*
 * Registers the Targa codec with the I/O component: a descriptor built at compile time whose
 * reader and writer forward each call's fields unchanged to ReadTgaStream and WriteTgaStream, and
 * which declares transparency support and a mask-taking writer.
 */
#include "imaging/io/tga/tga_codec.h"

#include "imaging/io/params/ioparams.h"
#include "imaging/io/tga/tgafilt.h"

namespace snaphook {

namespace {

void ReadTga(TIOCodecReadCall& call) {
  ReadTgaStream(call.Stream, call.Bitmap, *call.Params, call.NoAlphaMask, call.Mask, call.ParamsOnly, call.Progress,
                call.MaxPixels);
}

void WriteTga(TIOCodecWriteCall& call) {
  WriteTgaStream(call.Stream, call.Bitmap, *call.Params, call.Mask, call.Progress);
}

// Content sniffing asks the Targa probe of format_probes.cpp.
constexpr TIOCodecDescriptor MakeTgaCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "TGA";
  codec.Id = ioftTGA;
  codec.Reader = ReadTga;
  codec.Writer = WriteTga;
  codec.CarriesTransparency = true;
  codec.WriterTakesMask = true;
  return codec;
}

}  // namespace

// constinit makes this descriptor constant-initialised, so it is ready before any dynamic
// initialiser can look it up.
constinit const TIOCodecDescriptor kTgaCodec = MakeTgaCodec();

}  // namespace snaphook
