#include "imaging/io/codec_table.h"

#include "imaging/io/jpeg/jpegfilt.h"

namespace snaphook {

namespace {

void ReadJpeg(TIOCodecReadCall& call) {
  ReadJpegStream(call.Stream, call.Bitmap, *call.Params, call.ParamsOnly, call.Progress);
}
void WriteJpeg(TIOCodecWriteCall& call) { WriteJpegStream(call.Stream, call.Bitmap, *call.Params, call.Progress); }

// Readers and writers join this table as their codecs are built.
TIOBuiltinCodec kCodecs[] = {
    // id, reader, writer, transparency, file load sets view DPI, stream load sets view DPI
    {ioftTIFF, nullptr, nullptr, true, true, true},
    {ioftGIF, nullptr, nullptr, true, true, false},
    {ioftJPEG, ReadJpeg, WriteJpeg, false, true, true},
    {ioftPCX, nullptr, nullptr, false, true, true},
    {ioftBMP, nullptr, nullptr, false, true, false},
    {ioftICO, nullptr, nullptr, true, true, false},
    {ioftCUR, nullptr, nullptr, true, true, false},
    {ioftPNG, nullptr, nullptr, true, true, true},
    {ioftWMF, nullptr, nullptr, false, true, false},
    {ioftEMF, nullptr, nullptr, false, true, false},
    {ioftTGA, nullptr, nullptr, true, true, false},
    {ioftPNM, nullptr, nullptr, false, false, false},
    {ioftJP2, nullptr, nullptr, false, true, true},
    {ioftJ2K, nullptr, nullptr, false, true, true},
};

}  // namespace

const TIOBuiltinCodec& BuiltinCodec(TIOFileTypeId id) {
  static const TIOBuiltinCodec kNone{};
  for (const TIOBuiltinCodec& codec : kCodecs)
    if (codec.Id == id) return codec;
  return kNone;
}

TIOBuiltinCodec ReplaceBuiltinCodec(const TIOBuiltinCodec& codec) {
  for (TIOBuiltinCodec& entry : kCodecs) {
    if (entry.Id != codec.Id) continue;
    const TIOBuiltinCodec previous = entry;
    entry = codec;
    return previous;
  }
  return {};
}

}  // namespace snaphook
