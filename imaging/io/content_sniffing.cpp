#include "imaging/io/content_sniffing.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "imaging/io/format_probes.h"
#include "imaging/io/format_registry.h"
#include "imaging/io/gif/gif_codec.h"
#include "imaging/io/jpeg/jpeg_probe.h"
#include "imaging/io/png/png_probe.h"
#include "imaging/io/probe_support.h"

namespace snaphook {

using probing::PositionGuard;
using probing::ReadUpTo;

namespace {

// The leading bytes as text, cut at the first zero byte within the first
// `limit` bytes (how a stream-header tag is compared).
std::string_view TagOf(const std::vector<uint8_t>& bytes, size_t limit) {
  const size_t n = std::min(limit, bytes.size());
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const void* zero = std::memchr(text, 0, n);
  return std::string_view(text, zero ? static_cast<const char*>(zero) - text : n);
}

uint16_t WordAt0(const std::vector<uint8_t>& bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// A built-in test: made only when more than `more_than` bytes remain; reads
// `read` bytes (the test itself reads when `read` is 0).
struct SniffRule {
  int64_t more_than;
  int64_t read;
  bool (*matches)(toolkit::TStream& stream, const std::vector<uint8_t>& head);
  TIOFileTypeId result;
};

constexpr int64_t kAlways = -1;

const SniffRule kRules[] = {
    // A JPEG stream header: "JFIF", zero, then the length.
    {12, 12, [](toolkit::TStream&, const std::vector<uint8_t>& h) { return TagOf(h, 5) == "JFIF"; },
     ioftJPEG},
    {13, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return GifProbe(s); }, ioftGIF},
    {12, 12, [](toolkit::TStream&, const std::vector<uint8_t>& h) { return TagOf(h, 5) == "PCX2"; },
     ioftPCX},
    // The legacy 4-byte PCX stream header.
    {4, 4, [](toolkit::TStream&, const std::vector<uint8_t>& h) { return TagOf(h, 4) == "PCX"; },
     ioftPCX},
    {14, 14, [](toolkit::TStream&, const std::vector<uint8_t>& h) { return WordAt0(h) == 0x4D42; },
     ioftBMP},
    // PCX manufacturer byte 10, version 0..5.
    {128, 128, [](toolkit::TStream&, const std::vector<uint8_t>& h) { return h[0] == 10 && h[1] <= 5; },
     ioftPCX},
    {12, 12, [](toolkit::TStream&, const std::vector<uint8_t>& h) { return TagOf(h, 5) == "TIFF"; },
     ioftTIFF},
    {8, 8,
     [](toolkit::TStream&, const std::vector<uint8_t>& h) {
       return WordAt0(h) == 0x4949 || WordAt0(h) == 0x4D4D;
     },
     ioftTIFF},
    {8, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return PngProbe(s); }, ioftPNG},
    {kAlways, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return ProbeIco(s); }, ioftICO},
    {kAlways, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return ProbeCur(s); }, ioftCUR},
    {kAlways, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return ProbeTga(s); }, ioftTGA},
    {kAlways, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return ProbePnm(s); }, ioftPNM},
    {kAlways, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return JpegProbe(s); },
     ioftJPEG},
    {kAlways, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return ProbeJp2(s); }, ioftJP2},
    {kAlways, 0, [](toolkit::TStream& s, const std::vector<uint8_t>&) { return ProbeJ2k(s); }, ioftJ2K},
};

TIOFileTypeId AskRegisteredProbes(toolkit::TStream& stream, int64_t start) {
  for (const TIOFormatEntry& entry : RegisteredFormats()) {
    if (!entry.ProbeProc) continue;
    stream.SetPosition(start);
    const bool matched = entry.ProbeProc(stream);
    stream.SetPosition(start);
    if (matched) return entry.FileType;
  }
  return ioftUnknown;
}

TIOFileTypeId RunBuiltinRules(toolkit::TStream& stream, int64_t start) {
  // Compared with what is left from the starting position, so a test never
  // looks at bytes the stream does not have.
  const int64_t remaining = probing::Remaining(stream);
  for (const SniffRule& rule : kRules) {
    if (remaining <= rule.more_than) continue;
    stream.SetPosition(start);
    std::vector<uint8_t> head;
    if (rule.read > 0) {
      head = ReadUpTo(stream, rule.read);
      stream.SetPosition(start);
      if (static_cast<int64_t>(head.size()) != rule.read) continue;
    }
    if (rule.matches(stream, head)) return rule.result;
  }
  return ioftUnknown;
}

}  // namespace

TIOFileTypeId FindStreamFormat(toolkit::TStream& stream) {
  try {
    PositionGuard guard(stream);
    const TIOFileTypeId registered = AskRegisteredProbes(stream, guard.Start());
    if (registered != ioftUnknown) return registered;
    return RunBuiltinRules(stream, guard.Start());
  } catch (...) {
    // A stream that fails while being looked at is simply not recognised.
    return ioftUnknown;
  }
}

}  // namespace snaphook
