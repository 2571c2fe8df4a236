/*
 * Describes the PCX codec to the I/O component as one descriptor built at compile time: ReadPcx
 * and WritePcx unpack a codec call into the PCX stream functions.
 */
#include "imaging/io/pcx/pcx_codec.h"

#include "imaging/io/params/ioparams.h"
#include "imaging/io/pcx/pcxfilt.h"

namespace snaphook {

namespace {

void ReadPcx(TIOCodecReadCall& call) {
  ReadPcxStream(call.Stream, call.Bitmap, *call.Params, call.ParamsOnly, call.Progress, call.DataLength,
                call.MaxPixels);
}

void WritePcx(TIOCodecWriteCall& call) { WritePcxStream(call.Stream, call.Bitmap, *call.Params, call.Progress); }

// Content sniffing knows PCX by its first two bytes; no probe of its own.
constexpr TIOCodecDescriptor MakePcxCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "PCX";
  codec.Id = ioftPCX;
  codec.Reader = ReadPcx;
  codec.Writer = WritePcx;
  codec.StreamHeader = TIOStreamHeader::kRequiredOrLegacy;
  codec.StreamTag = "PCX2";
  codec.DataLength = TIODataLength::kRemainingOrHeader;
  codec.WantsFileName = true;
  codec.NoStreamHeaderAfterFailedSave = true;
  codec.StreamLoadSetsViewDpi = true;
  return codec;
}

}  // namespace

// constinit requires constant initialisation, so the descriptor is ready before any dynamic
// initialiser in another file reads it.
constinit const TIOCodecDescriptor kPcxCodec = MakePcxCodec();

}  // namespace snaphook
