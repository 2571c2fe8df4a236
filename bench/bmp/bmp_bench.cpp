// 24-bit BMP decoding of one 12-megapixel picture, in one run:
//   ours   - VUdezaZeDE::LoadBmpStream from a memory stream (filled once,
//            untimed) into one attached in-memory TIEBitmap reused by every
//            load;
//   stb    - stbi_load_from_memory into the buffer it allocates, freed after
//            each call;
//   Pillow - Image.open on the file's bytes plus load(), timed inside its own
//            process (python3-pil) with the same best-of-N rule.
// Both in-process sides must give the same pixels, which is checked. Runs
// alternate between ours and stb; the best of N wall-clock times is
// compared (Pillow's own timer is wall-clock too). The component's per-call
// overhead is measured on its own line: a 1 x 1 file through LoadBmpStream
// and straight through the reader.
// Usage: bench_bmp [--smoke] [--rounds N] [--size WIDTHxHEIGHT]

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/component_load.h"
#include "bench/support/stb_image_peer.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/bmp/bmpfilt.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
using snaphook::toolkit::TMemoryStream;
constexpr double kTarget = 1.0;

void PutU16(Bytes& out, uint32_t value) { out.insert(out.end(), {uint8_t(value), uint8_t(value >> 8)}); }
void PutU32(Bytes& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// A bottom-up 24-bit file of hashed noise (no run of equal bytes to help anyone).
Bytes MakeFile(int width, int height) {
  const size_t row_bytes = (size_t(width) * 3 + 3) / 4 * 4;
  Bytes file;
  file.reserve(54 + row_bytes * size_t(height));
  PutU16(file, 0x4D42);
  PutU32(file, uint32_t(54 + row_bytes * size_t(height)));
  PutU32(file, 0);
  PutU32(file, 54);
  for (uint32_t field : {40u, uint32_t(width), uint32_t(height)}) PutU32(file, field);
  PutU16(file, 1);
  PutU16(file, 24);
  for (uint32_t field : {0u, uint32_t(row_bytes * size_t(height)), 2835u, 2835u, 0u, 0u}) PutU32(file, field);
  uint32_t state = 0x12345678;
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < row_bytes; ++i) {
      state = state * 1664525u + 1013904223u;
      file.push_back(i < size_t(width) * 3 ? uint8_t(state >> 24) : 0);
    }
  }
  return file;
}

void CheckSamePixels(ComponentLoad& ours, const Bytes& file) {
  Bytes rgb;
  StbDecodeRgb(file, &rgb);
  ours.Decode();
  const int width = ours.bitmap().Width();
  for (int y = 0; y < ours.bitmap().Height(); ++y) {
    const int x = FirstBgrRgbMismatch(ours.bitmap().RowPointer(y), rgb.data() + size_t(y) * size_t(width) * 3, width);
    if (x >= 0) Fail("our pixels differ from stb_image's at " + std::to_string(x) + "," + std::to_string(y));
  }
}

// What a call costs besides decoding: a 1 x 1 file through the component
// and straight through the reader, batches of calls interleaved, best batch.
// Measured before the large decodes, whose freed blocks change what small
// allocations cost afterwards.
std::string PerCallOverhead() {
  const Bytes tiny = MakeFile(1, 1);
  ComponentLoad component(tiny, &snaphook::VUdezaZeDE::LoadBmpStream);
  TMemoryStream stream;
  stream.WriteBuffer(tiny.data(), int64_t(tiny.size()));
  snaphook::TIEBitmap bitmap;
  snaphook::TIOParamsVals params;
  snaphook::TIOProgressContext progress;
  constexpr int kCalls = 1000;
  constexpr int kBatches = 7;
  double through_component = 1e300, straight = 1e300;
  for (int batch = 0; batch < kBatches; ++batch) {
    through_component = std::min(through_component, TimeMs(Clock::kWall, [&] {
      for (int i = 0; i < kCalls; ++i) component.Decode();
    }));
    straight = std::min(straight, TimeMs(Clock::kWall, [&] {
      for (int i = 0; i < kCalls; ++i) {
        stream.SetPosition(0);
        snaphook::ReadBmpStream(stream, bitmap, 0, false, progress, params);
      }
    }));
  }
  return Formatted("per call (1x1 file): LoadBmpStream %.2f us, ReadBmpStream alone %.2f us, component overhead "
                   "%.2f us",
                   through_component * 1e3 / kCalls, straight * 1e3 / kCalls,
                   (through_component - straight) * 1e3 / kCalls);
}

}  // namespace

int main(int argc, char** argv) {
  const RunShape options =
      ParseRunShape(argc, argv, {.rounds = 9}, "bench_bmp [--smoke] [--rounds N] [--size WIDTHxHEIGHT]");
  const std::string overhead = PerCallOverhead();
  const Bytes file = MakeFile(options.width, options.height);
  ComponentLoad ours(file, &snaphook::VUdezaZeDE::LoadBmpStream);
  CheckSamePixels(ours, file);
  const auto [ours_ms, stb_ms] =
      RunDuel(options.rounds, Clock::kWall, [&] { ours.Decode(); }, [&] { StbDecodeRgb(file); });
  std::printf("24-bit BMP %dx%d (%.1f MP, %.1f MB), best of %d (wall clock)\n", options.width, options.height,
              options.width * double(options.height) / 1e6, file.size() / 1e6, options.rounds);
  PrintDuelRow("decode", ours_ms, "stb_image", stb_ms, "", 8);
  double faster = stb_ms;
  if (!options.smoke) {
    const double pillow_ms = PillowBestDecodeMs(file, ".bmp", options.rounds);
    if (pillow_ms > 0) {
      PrintDuelRow("decode", ours_ms, "Pillow   ", pillow_ms, " (Pillow in its own process)", 8);
      faster = std::min(faster, pillow_ms);
    } else {
      std::printf("Pillow: could not run %s\n", PillowDecodeScript());
    }
  }
  std::printf("ratio to the faster peer %.3f (target <= %.2f)\n", ours_ms / faster, kTarget);
  std::printf("%s\n", overhead.c_str());
  return 0;
}
