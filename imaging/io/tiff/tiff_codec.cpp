#include "imaging/io/tiff/tiff_codec.h"

#include "imaging/io/params/ioparams.h"
#include "imaging/io/tiff/tifffilt.h"

namespace snaphook {

namespace {

void ReadTiff(TIOCodecReadCall& call) {
  ReadTiffStream(call.Stream, call.Bitmap, call.Count, *call.Params, call.Progress, call.ParamsOnly, call.Mask,
                 !call.OffsetsFromStreamStart, call.NoAlphaMask, call.DataLength, call.MaxPixels);
}

void WriteTiff(TIOCodecWriteCall& call) {
  WriteTiffStream(call.Stream, call.Bitmap, call.Progress, *call.Params, call.OffsetsFromStreamStart);
}

// Content sniffing knows TIFF by its "II*\0" / "MM\0*" header; no probe of
// its own. A stream save with stream headers writes "TIFF" and a file whose
// offsets count from the stream's start.
constexpr TIOCodecDescriptor MakeTiffCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "TIFF";
  codec.Id = ioftTIFF;
  codec.Reader = ReadTiff;
  codec.Writer = WriteTiff;
  codec.StreamHeader = TIOStreamHeader::kRequired;
  codec.StreamTag = "TIFF";
  codec.DataLength = TIODataLength::kHeaderOrNone;
  codec.CarriesTransparency = true;
  codec.OffsetsFromStreamStart = true;
  codec.StreamLoadSetsViewDpi = true;
  return codec;
}

}  // namespace

constinit const TIOCodecDescriptor kTiffCodec = MakeTiffCodec();

}  // namespace snaphook
