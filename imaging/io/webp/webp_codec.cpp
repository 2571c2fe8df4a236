/*
 * Fills the WebP codec descriptor at compile time: name, id ioftWebP, probe, reader and writer,
 * plus flags for transparency, the writer's mask and a stream load's view DPI.
 */
#include "imaging/io/webp/webp_codec.h"

namespace snaphook {

namespace {

constexpr TIOCodecDescriptor MakeWebpCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "WebP";
  codec.Id = ioftWebP;
  codec.Reader = ReadWebp;
  codec.Writer = WriteWebp;
  codec.Probe = WebpProbe;
  codec.CarriesTransparency = true;
  codec.WriterTakesMask = true;
  codec.StreamLoadSetsViewDpi = true;
  return codec;
}

}  // namespace

constinit const TIOCodecDescriptor kWebpCodec = MakeWebpCodec();

}  // namespace snaphook
