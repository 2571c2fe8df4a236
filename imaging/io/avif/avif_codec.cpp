/*
 * Builds the AVIF entry of the codec table at compile time, tying reader, writer and probe to
 * ioftAVIF and setting its transparency, writer-mask and view-DPI flags.
 */
#include "imaging/io/avif/avif_codec.h"

namespace snaphook {

namespace {

constexpr TIOCodecDescriptor MakeAvifCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "AVIF";
  codec.Id = ioftAVIF;
  codec.Reader = ReadAvif;
  codec.Writer = WriteAvif;
  codec.Probe = AvifProbe;
  codec.CarriesTransparency = true;
  codec.WriterTakesMask = true;
  codec.StreamLoadSetsViewDpi = true;
  return codec;
}

}  // namespace

constinit const TIOCodecDescriptor kAvifCodec = MakeAvifCodec();

}  // namespace snaphook
