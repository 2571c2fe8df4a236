#include "imaging/io/jpeg2000/j2k_probe.h"

#include <array>
#include <cstring>
#include <vector>

#include "imaging/io/probe_support.h"

namespace snaphook {
namespace {

// Box length 12, box type "jP  ", content CR LF 0x87 LF.
constexpr std::array<uint8_t, 12> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
// Start of code stream, then the image and tile size marker.
constexpr std::array<uint8_t, 4> kCodeStreamSignature = {0xFF, 0x4F, 0xFF, 0x51};

template <size_t N>
bool StartsWith(const std::vector<uint8_t>& bytes, const std::array<uint8_t, N>& signature) {
  return bytes.size() >= N && std::memcmp(bytes.data(), signature.data(), N) == 0;
}

}  // namespace

std::optional<TJpeg2000Kind> Jpeg2000KindOf(toolkit::TStream& stream) {
  probing::PositionGuard guard(stream);
  const std::vector<uint8_t> head = probing::ReadUpTo(stream, kJp2Signature.size());
  if (StartsWith(head, kJp2Signature)) return TJpeg2000Kind::kJp2;
  if (StartsWith(head, kCodeStreamSignature)) return TJpeg2000Kind::kCodeStream;
  return std::nullopt;
}

bool Jp2Probe(toolkit::TStream& stream) { return Jpeg2000KindOf(stream) == TJpeg2000Kind::kJp2; }
bool J2kProbe(toolkit::TStream& stream) { return Jpeg2000KindOf(stream) == TJpeg2000Kind::kCodeStream; }

}  // namespace snaphook
