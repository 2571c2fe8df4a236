/*
 * Binds the PNM stream reader and writer to a codec descriptor. Each adapter unpacks a read or
 * write call into the stream function's arguments. The descriptor, built at compile time, also
 * names the shared header parse as the content probe.
 */
#include "imaging/io/pnm/pnm_codec.h"

#include "imaging/io/params/ioparams.h"
#include "imaging/io/pnm/pnm_tokens.h"
#include "imaging/io/pnm/pnmfilt.h"

namespace snaphook {

namespace {

void ReadPnm(TIOCodecReadCall& call) {
  ReadPnmStream(call.Stream, call.Bitmap, *call.Params, call.ParamsOnly, call.Progress, call.MaxPixels);
}

void WritePnm(TIOCodecWriteCall& call) { WritePnmStream(call.Stream, call.Bitmap, *call.Params, call.Progress); }

// File loads keep the view's resolution: the format states none.
constexpr TIOCodecDescriptor MakePnmCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "PNM";
  codec.Id = ioftPNM;
  codec.Reader = ReadPnm;
  codec.Writer = WritePnm;
  codec.Probe = pnm::ProbePnmHeader;
  codec.FileLoadSetsViewDpi = false;
  return codec;
}

}  // namespace

// constinit makes the descriptor constant-initialized, so it is complete before any dynamic
// initializer can look it up.
constinit const TIOCodecDescriptor kPnmCodec = MakePnmCodec();

}  // namespace snaphook
