#include "imaging/io/bmp/bmp_codec.h"

#include "imaging/io/bmp/bmpfilt.h"
#include "imaging/io/params/ioparams.h"

namespace snaphook {

namespace {

void ReadBmp(TIOCodecReadCall& call) {
  ReadBmpStream(call.Stream, call.Bitmap, call.DataLength, call.ParamsOnly, call.Progress, *call.Params,
                call.MaxPixels);
}

void WriteBmp(TIOCodecWriteCall& call) { WriteBmpStream(call.Stream, call.Bitmap, *call.Params, call.Progress); }

// Content sniffing knows BMP by its "BM" word; no probe of its own.
constexpr TIOCodecDescriptor MakeBmpCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "BMP";
  codec.Id = ioftBMP;
  codec.Reader = ReadBmp;
  codec.Writer = WriteBmp;
  codec.DataLength = TIODataLength::kHeaderOrNone;
  return codec;
}

}  // namespace

constinit const TIOCodecDescriptor kBmpCodec = MakeBmpCodec();

}  // namespace snaphook
