#include "imaging/io/gif/gif_codec.h"

#include <array>
#include <cstring>

#include "imaging/io/gif/gif_format.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/probe_support.h"

namespace snaphook {

bool GifProbe(toolkit::TStream& stream) {
  try {
    probing::PositionGuard guard(stream);
    const std::vector<uint8_t> head = probing::ReadUpTo(stream, gif::kHeaderBytes);
    return head.size() == gif::kHeaderBytes && std::memcmp(head.data(), gif::kSignature, 3) == 0;
  } catch (...) {
    return false;
  }
}

namespace {

toolkit::TColor ColorOf(const TIEColorTriple& triple) { return toolkit::RGB(triple.r, triple.g, triple.b); }

// A GIF load gives the view the colour behind the picture: the transparent
// colour when the frame has one, else the screen's background.
void GifBackgroundAfterLoad(TIOCodecHost& host) {
  const TIOParamsVals& p = host.HostParams();
  host.SetHostBackground(ColorOf(p.GifTransparent ? p.GifTransparentColor : p.GifBackgroundColor));
}

constexpr TIOCodecDescriptor MakeGifCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "GIF";
  codec.Id = ioftGIF;
  codec.Reader = gif::ReadGif;
  codec.Writer = gif::WriteGif;
  codec.Probe = GifProbe;
  codec.CarriesTransparency = true;
  codec.WantsFileName = true;
  codec.AfterLoad = GifBackgroundAfterLoad;
  return codec;
}

}  // namespace

constinit const TIOCodecDescriptor kGifCodec = MakeGifCodec();

}  // namespace snaphook
