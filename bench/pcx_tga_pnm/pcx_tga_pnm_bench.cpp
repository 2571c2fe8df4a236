// PCX (24 bits, run-length), Targa (24 bits, run-length) and PPM (P6)
// decoding of one 12-megapixel picture, in one run:
//   ours     - VUdezaZeDE::LoadPcxStream / LoadTgaStream / LoadPnmStream from
//              a memory stream (filled once, untimed) into one attached
//              in-memory TIEBitmap reused by every load;
//   stb      - stbi_load_from_memory (Targa and PNM readers) into the buffer
//              it allocates, freed after each call;
//   Pillow   - Image.open on the file's bytes plus load(), timed inside its
//              own process (python3-pil) with the same best-of-N rule.
// The files are written by our writers from a noisy plasma (smooth colour
// with a little noise, as a photograph gives: few long runs). Every peer
// that reads a file must give our pixels, which is checked. The best of N
// wall-clock times is compared; the ratio to each format's named peer is
// printed against its target.
// Usage: bench_pcx_tga_pnm [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--format pcx|tga|ppm]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/component_load.h"
#include "bench/support/stb_image_peer.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/pcx/pcxfilt.h"
#include "imaging/io/pnm/pnmfilt.h"
#include "imaging/io/tga/tgafilt.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
using snaphook::TIEBitmap;
using snaphook::toolkit::TMemoryStream;

struct Options : RunShape {
  Options() : RunShape{.rounds = 9} {}
  std::string only;  // a format's extension ("pcx", "tga", "ppm"); empty for all
};

// Smooth colour waves plus noise of +-6.
void MakePlasma(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, snaphook::ieplRGB24);
  uint32_t state = 0x12345678;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        const double wave = std::sin(x * (0.004 + 0.001 * c) + c) + std::cos(y * (0.003 + 0.002 * c) - x * 0.001);
        const int value = static_cast<int>(128 + 60 * wave) + static_cast<int>(state >> 28) - 6;
        row[3 * x + c] = static_cast<uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
}

Bytes Encode(TIEBitmap& bitmap, void (*writer)(snaphook::toolkit::TStream&, TIEBitmap&, snaphook::TIOParamsVals&,
                                               snaphook::TIOProgressContext&)) {
  TMemoryStream stream;
  snaphook::TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  bool aborted = false;
  snaphook::TIOProgressContext progress;
  progress.AbortFlag = &aborted;
  writer(stream, bitmap, params, progress);
  if (aborted) Fail("our writer failed");
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

void WriteTga(snaphook::toolkit::TStream& stream, TIEBitmap& bitmap, snaphook::TIOParamsVals& params,
              snaphook::TIOProgressContext& progress) {
  snaphook::WriteTgaStream(stream, bitmap, params, nullptr, progress);
}

void CheckSamePixels(TIEBitmap& source, ComponentLoad& ours, const Bytes* file_for_stb) {
  ours.Decode();
  Bytes rgb;
  if (file_for_stb) StbDecodeRgb(*file_for_stb, &rgb);
  const int width = source.Width();
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* want = source.RowPointer(y);
    const uint8_t* row = ours.bitmap().RowPointer(y);
    if (!std::equal(want, want + 3 * width, row)) Fail("our pixels differ from the source at row " + std::to_string(y));
    if (!file_for_stb) continue;
    const int x = FirstBgrRgbMismatch(row, rgb.data() + size_t(y) * size_t(width) * 3, width);
    if (x >= 0) Fail("stb_image's pixels differ from ours at " + std::to_string(x) + "," + std::to_string(y));
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (TakeRunShapeOption(argc, argv, i, options)) continue;
    if (std::string(argv[i]) == "--format" && i + 1 < argc) {
      options.only = argv[++i];
    } else {
      Fail("usage: bench_pcx_tga_pnm [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--format pcx|tga|ppm]");
    }
  }
  return options;
}

struct Format {
  const char* name;
  const char* extension;
  Bytes file;
  void (snaphook::VUdezaZeDE::*load)(snaphook::toolkit::TStream&);
  bool stb;            // stb_image reads it
  const char* target;  // the named peer
  double limit;        // the ratio to it we aim at
};

void Run(Format& format, TIEBitmap& source, const Options& options) {
  ComponentLoad ours(format.file, format.load);
  CheckSamePixels(source, ours, format.stb ? &format.file : nullptr);
  const auto decode_ours = [&] { ours.Decode(); };
  const auto [ours_ms, stb_ms] = format.stb
      ? RunDuel(options.rounds, Clock::kWall, decode_ours, [&] { StbDecodeRgb(format.file); })
      : DuelResult{BestOfMs(options.rounds, Clock::kWall, decode_ours)};
  std::printf("%s %dx%d (%.1f MB), best of %d (wall clock): ours %.2f ms\n", format.name, options.width,
              options.height, format.file.size() / 1e6, options.rounds, ours_ms);
  double named = -1;
  if (format.stb) {
    PrintDuelRow(" ", ours_ms, "stb_image", stb_ms, "", 8);
    if (std::string(format.target) == "stb_image") named = stb_ms;
  }
  if (!options.smoke) {
    const double pillow_ms = PillowBestDecodeMs(format.file, format.extension, options.rounds);
    if (pillow_ms > 0) {
      PrintDuelRow(" ", ours_ms, "Pillow   ", pillow_ms, " (Pillow in its own process)", 8);
      if (std::string(format.target) == "Pillow") named = pillow_ms;
    } else {
      std::printf("  Pillow: could not run %s\n", PillowDecodeScript());
    }
  }
  if (named > 0)
    std::printf("  ratio to %s %.3f (target <= %.2f)\n", format.target, ours_ms / named, format.limit);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  TIEBitmap source{UINT64_MAX};
  MakePlasma(source, options.width, options.height);
  Format formats[] = {
      {"PCX 24-bit RLE", ".pcx", Encode(source, snaphook::WritePcxStream), &snaphook::VUdezaZeDE::LoadPcxStream,
       false, "Pillow", 0.5},
      {"Targa 24-bit RLE", ".tga", Encode(source, WriteTga), &snaphook::VUdezaZeDE::LoadTgaStream, true, "Pillow",
       1.0},
      {"PPM (P6)", ".ppm", Encode(source, snaphook::WritePnmStream), &snaphook::VUdezaZeDE::LoadPnmStream, true,
       "stb_image", 1.0},
  };
  for (Format& format : formats)
    if (options.only.empty() || "." + options.only == format.extension) Run(format, source, options);
  return 0;
}
