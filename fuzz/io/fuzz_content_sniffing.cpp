// Content sniffing on arbitrary bytes. Input: one byte giving a prefix length
// (0..15), then the stream. The search starts behind the prefix; it must
// answer a known id (a built-in one or one the registry holds, such as WebP
// and AVIF), answer the same twice, and leave the position alone, and
// so must every probe on its own.

#include <cstdint>
#include <cstdlib>

#include "imaging/io/content_sniffing.h"
#include "imaging/io/format_probes.h"
#include "imaging/io/format_registry.h"
#include "imaging/io/jpeg/jpeg_probe.h"
#include "imaging/io/png/png_probe.h"
#include "imaging/io/stream_header.h"
#include "platform/toolkit/stream.h"

using snaphook::toolkit::TMemoryStream;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename Probe>
void ProbeKeepsPosition(TMemoryStream& stream, int64_t start, Probe probe) {
  stream.SetPosition(start);
  probe(stream);
  Check(stream.Position() == start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int64_t prefix = data[0] % 16;
  TMemoryStream stream;
  const uint8_t filler[16] = {};
  stream.Write(filler, prefix);
  stream.Write(data + 1, static_cast<int64_t>(size - 1));
  stream.SetPosition(prefix);

  const snaphook::TIOFileTypeId first = snaphook::FindStreamFormat(stream);
  Check((first >= snaphook::ioftUnknown && first <= snaphook::ioftJ2K) ||
        snaphook::FindFormatByType(first) != nullptr);
  Check(first != snaphook::ioftWMF && first != snaphook::ioftEMF);
  Check(stream.Position() == prefix);
  Check(snaphook::FindStreamFormat(stream) == first);

  ProbeKeepsPosition(stream, prefix, snaphook::PngProbe);
  ProbeKeepsPosition(stream, prefix, snaphook::ProbeIco);
  ProbeKeepsPosition(stream, prefix, snaphook::ProbeCur);
  ProbeKeepsPosition(stream, prefix, snaphook::ProbeTga);
  ProbeKeepsPosition(stream, prefix, snaphook::ProbePnm);
  ProbeKeepsPosition(stream, prefix, snaphook::ProbeJp2);
  ProbeKeepsPosition(stream, prefix, snaphook::ProbeJ2k);
  stream.SetPosition(prefix);
  const int64_t start_of_image = snaphook::JpegFindStart(stream);
  Check(stream.Position() == prefix);
  Check(start_of_image == -1 || (start_of_image >= prefix && start_of_image < prefix + 100));

  stream.SetPosition(prefix);
  const snaphook::TIEStreamHeader header = snaphook::ReadStreamHeader(stream);
  Check(header.Tag.size() <= 5);
  return 0;
}
