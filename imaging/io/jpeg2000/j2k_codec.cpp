/*
 * Registers JP2 files and raw code streams as two codec descriptors. Both share one reader, which
 * tells the kinds apart from the data. They differ only in name, file type id, writer and probe.
 */
#include "imaging/io/jpeg2000/j2k_codec.h"

#include "imaging/io/jpeg2000/iej2000.h"
#include "imaging/io/jpeg2000/j2k_probe.h"

namespace snaphook {

namespace {

void ReadJpeg2000(TIOCodecReadCall& call) {
  ReadJpeg2000Stream(call.Stream, call.Bitmap, *call.Params, call.ParamsOnly, call.Progress, call.MaxPixels);
}

void WriteJp2(TIOCodecWriteCall& call) {
  WriteJpeg2000Stream(call.Stream, call.Bitmap, *call.Params, TJpeg2000Kind::kJp2, call.Progress);
}

void WriteJ2k(TIOCodecWriteCall& call) {
  WriteJpeg2000Stream(call.Stream, call.Bitmap, *call.Params, TJpeg2000Kind::kCodeStream, call.Progress);
}

constexpr TIOCodecDescriptor MakeJpeg2000Codec(const char* name, TIOFileTypeId id, TIOCodecWriter writer,
                                               TIOCodecProbe probe) {
  TIOCodecDescriptor codec;
  codec.Name = name;
  codec.Id = id;
  codec.Reader = ReadJpeg2000;
  codec.Writer = writer;
  codec.Probe = probe;
  // Both descriptors set these two flags alike, so JP2 and J2K loads behave the same way here.
  codec.StreamLoadSetsViewDpi = true;
  codec.ParamsReadThrough = ioftJP2;
  return codec;
}

}  // namespace

// constinit forces constant initialization, so both descriptors are complete before any dynamic
// initializer can read them.
constinit const TIOCodecDescriptor kJp2Codec = MakeJpeg2000Codec("JP2", ioftJP2, WriteJp2, Jp2Probe);
constinit const TIOCodecDescriptor kJ2kCodec = MakeJpeg2000Codec("J2K", ioftJ2K, WriteJ2k, J2kProbe);

}  // namespace snaphook
