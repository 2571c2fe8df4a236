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

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/pcx/pcxfilt.h"
#include "imaging/io/pnm/pnmfilt.h"
#include "imaging/io/tga/tgafilt.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using snaphook::TIEBitmap;
using snaphook::toolkit::TMemoryStream;

struct Options {
  int width = 4000;
  int height = 3000;
  int rounds = 9;
  bool pillow = true;
  std::string only;  // a format's extension ("pcx", "tga", "ppm"); empty for all
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "bench_pcx_tga_pnm: %s\n", message.c_str());
  std::exit(2);
}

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

using Clock = std::chrono::steady_clock;

template <typename Run>
double TimeMs(Run&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Ours {
  TMemoryStream stream;
  TIEBitmap bitmap{UINT64_MAX};  // always in memory
  snaphook::VUdezaZeDE io;
  void (snaphook::VUdezaZeDE::*load)(snaphook::toolkit::TStream&);

  Ours(const Bytes& file, void (snaphook::VUdezaZeDE::*load_stream)(snaphook::toolkit::TStream&))
      : load(load_stream) {
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    io.SetAttachedIEBitmap(&bitmap);
  }
  void Decode() {
    stream.SetPosition(0);
    (io.*load)(stream);
    if (io.Aborted) Fail("our decode failed");
  }
};

void StbDecode(const Bytes& file, Bytes* keep = nullptr) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, 3);
  if (pixels == nullptr) Fail("stb_image refused the file");
  if (keep) keep->assign(pixels, pixels + size_t(width) * size_t(height) * 3);
  stbi_image_free(pixels);
}

void CheckSamePixels(TIEBitmap& source, Ours& ours, const Bytes* file_for_stb) {
  ours.Decode();
  Bytes rgb;
  if (file_for_stb) StbDecode(*file_for_stb, &rgb);
  const int width = source.Width();
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* want = source.RowPointer(y);
    const uint8_t* row = ours.bitmap.RowPointer(y);
    if (!std::equal(want, want + 3 * width, row)) Fail("our pixels differ from the source at row " + std::to_string(y));
    if (!file_for_stb) continue;
    const uint8_t* peer = rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      if (row[3 * x] != peer[3 * x + 2] || row[3 * x + 1] != peer[3 * x + 1] || row[3 * x + 2] != peer[3 * x])
        Fail("stb_image's pixels differ from ours at " + std::to_string(x) + "," + std::to_string(y));
    }
  }
}

// Pillow's best of `rounds` decodes, in its own process; -1 when it cannot run.
double PillowBestMs(const Bytes& file, const char* extension, int rounds) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("bench-pcx-tga-pnm-" + std::to_string(getpid()) + extension);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return -1;
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  const std::string command = "/usr/bin/python3 " PILLOW_SCRIPT " " + path.string() + " " + std::to_string(rounds);
  FILE* pipe = popen(command.c_str(), "r");
  double best = -1;
  if (pipe != nullptr) {
    double ms = 0;
    while (std::fscanf(pipe, "%lf", &ms) == 1) best = best < 0 ? ms : std::min(best, ms);
    if (pclose(pipe) != 0) best = -1;
  }
  std::filesystem::remove(path);
  return best;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      options.width = 320;
      options.height = 240;
      options.rounds = 1;
      options.pillow = false;
    } else if (arg == "--format" && i + 1 < argc) {
      options.only = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--size" && i + 1 < argc &&
               std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) == 2 && options.width > 0 &&
               options.height > 0) {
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
  Ours ours(format.file, format.load);
  CheckSamePixels(source, ours, format.stb ? &format.file : nullptr);
  double ours_ms = 1e300, stb_ms = 1e300;
  for (int round = 0; round < options.rounds; ++round) {
    // Alternate who goes first so that neither always meets a warm cache.
    if (round % 2 == 0 || !format.stb) {
      ours_ms = std::min(ours_ms, TimeMs([&] { ours.Decode(); }));
      if (format.stb) stb_ms = std::min(stb_ms, TimeMs([&] { StbDecode(format.file); }));
    } else {
      stb_ms = std::min(stb_ms, TimeMs([&] { StbDecode(format.file); }));
      ours_ms = std::min(ours_ms, TimeMs([&] { ours.Decode(); }));
    }
  }
  std::printf("%s %dx%d (%.1f MB), best of %d (wall clock): ours %.2f ms\n", format.name, options.width,
              options.height, format.file.size() / 1e6, options.rounds, ours_ms);
  double named = -1;
  if (format.stb) {
    std::printf("  ours %8.2f ms  stb_image %8.2f ms  ratio %.3f\n", ours_ms, stb_ms, ours_ms / stb_ms);
    if (std::string(format.target) == "stb_image") named = stb_ms;
  }
  if (options.pillow) {
    const double pillow_ms = PillowBestMs(format.file, format.extension, options.rounds);
    if (pillow_ms > 0) {
      std::printf("  ours %8.2f ms  Pillow    %8.2f ms  ratio %.3f (Pillow in its own process)\n", ours_ms,
                  pillow_ms, ours_ms / pillow_ms);
      if (std::string(format.target) == "Pillow") named = pillow_ms;
    } else {
      std::printf("  Pillow: could not run %s\n", PILLOW_SCRIPT);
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
