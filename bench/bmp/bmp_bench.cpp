// 24-bit BMP decoding of one 12-megapixel picture, in one run:
//   ours   - VUdezaZeDE::LoadBmpStream from a memory stream (filled once,
//            untimed) into one attached in-memory TIEBitmap reused by every
//            load;
//   stb    - stbi_load_from_memory (BMP reader only) into the buffer it
//            allocates, freed after each call;
//   Pillow - Image.open on the file's bytes plus load(), timed inside its own
//            process (python3-pil) with the same best-of-N rule.
// Both in-process sides must give the same pixels, which is checked. Runs
// alternate between ours and stb; the best of N wall-clock times is
// compared (Pillow's own timer is wall-clock too). The component's per-call
// overhead is measured on its own line: a 1 x 1 file through LoadBmpStream
// and straight through the reader.
// Usage: bench_bmp [--smoke] [--rounds N] [--size WIDTHxHEIGHT]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/bmp/bmpfilt.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using snaphook::toolkit::TMemoryStream;
constexpr double kTarget = 1.0;

struct Options {
  int width = 4000;
  int height = 3000;
  int rounds = 9;
  bool pillow = true;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "bench_bmp: %s\n", message.c_str());
  std::exit(2);
}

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

using Clock = std::chrono::steady_clock;

template <typename Run>
double TimeMs(Run&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Ours {
  TMemoryStream stream;
  snaphook::TIEBitmap bitmap{UINT64_MAX};  // always in memory
  snaphook::VUdezaZeDE io;

  explicit Ours(const Bytes& file) {
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    io.SetAttachedIEBitmap(&bitmap);
  }
  void Decode() {
    stream.SetPosition(0);
    io.LoadBmpStream(stream);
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

void CheckSamePixels(Ours& ours, const Bytes& file) {
  Bytes rgb;
  StbDecode(file, &rgb);
  ours.Decode();
  const int width = ours.bitmap.Width();
  for (int y = 0; y < ours.bitmap.Height(); ++y) {
    const uint8_t* row = ours.bitmap.RowPointer(y);
    const uint8_t* peer = rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      if (row[3 * x] != peer[3 * x + 2] || row[3 * x + 1] != peer[3 * x + 1] || row[3 * x + 2] != peer[3 * x]) {
        Fail("our pixels differ from stb_image's at " + std::to_string(x) + "," + std::to_string(y));
      }
    }
  }
}

// Pillow's best of `rounds` decodes, in its own process; -1 when it cannot run.
double PillowBestMs(const Bytes& file, int rounds) {
  const auto path = std::filesystem::temp_directory_path() / ("bench-bmp-" + std::to_string(getpid()) + ".bmp");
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

// What a call costs besides decoding: a 1 x 1 file through the component
// and straight through the reader, batches of calls interleaved, best batch.
// Measured before the large decodes, whose freed blocks change what small
// allocations cost afterwards.
std::string PerCallOverhead() {
  const Bytes tiny = MakeFile(1, 1);
  Ours component(tiny);
  TMemoryStream stream;
  stream.WriteBuffer(tiny.data(), int64_t(tiny.size()));
  snaphook::TIEBitmap bitmap;
  snaphook::TIOParamsVals params;
  snaphook::TIOProgressContext progress;
  constexpr int kCalls = 1000;
  constexpr int kBatches = 7;
  double through_component = 1e300, straight = 1e300;
  for (int batch = 0; batch < kBatches; ++batch) {
    through_component = std::min(through_component, TimeMs([&] {
      for (int i = 0; i < kCalls; ++i) component.Decode();
    }));
    straight = std::min(straight, TimeMs([&] {
      for (int i = 0; i < kCalls; ++i) {
        stream.SetPosition(0);
        snaphook::ReadBmpStream(stream, bitmap, 0, false, progress, params);
      }
    }));
  }
  char line[160];
  std::snprintf(line, sizeof line,
                "per call (1x1 file): LoadBmpStream %.2f us, ReadBmpStream alone %.2f us, component overhead %.2f us",
                through_component * 1e3 / kCalls, straight * 1e3 / kCalls, (through_component - straight) * 1e3 / kCalls);
  return line;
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
    } else if (arg == "--rounds" && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--size" && i + 1 < argc &&
               std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) == 2 && options.width > 0 &&
               options.height > 0) {
    } else {
      Fail("usage: bench_bmp [--smoke] [--rounds N] [--size WIDTHxHEIGHT]");
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::string overhead = PerCallOverhead();
  const Bytes file = MakeFile(options.width, options.height);
  Ours ours(file);
  CheckSamePixels(ours, file);
  double ours_ms = 1e300, stb_ms = 1e300;
  for (int round = 0; round < options.rounds; ++round) {
    // Alternate who goes first so that neither always meets a warm cache.
    if (round % 2 == 0) {
      ours_ms = std::min(ours_ms, TimeMs([&] { ours.Decode(); }));
      stb_ms = std::min(stb_ms, TimeMs([&] { StbDecode(file); }));
    } else {
      stb_ms = std::min(stb_ms, TimeMs([&] { StbDecode(file); }));
      ours_ms = std::min(ours_ms, TimeMs([&] { ours.Decode(); }));
    }
  }
  std::printf("24-bit BMP %dx%d (%.1f MP, %.1f MB), best of %d (wall clock)\n", options.width, options.height,
              options.width * double(options.height) / 1e6, file.size() / 1e6, options.rounds);
  std::printf("decode ours %8.2f ms  stb_image %8.2f ms  ratio %.3f\n", ours_ms, stb_ms, ours_ms / stb_ms);
  double faster = stb_ms;
  if (options.pillow) {
    const double pillow_ms = PillowBestMs(file, options.rounds);
    if (pillow_ms > 0) {
      std::printf("decode ours %8.2f ms  Pillow    %8.2f ms  ratio %.3f (Pillow in its own process)\n", ours_ms,
                  pillow_ms, ours_ms / pillow_ms);
      faster = std::min(faster, pillow_ms);
    } else {
      std::printf("Pillow: could not run %s\n", PILLOW_SCRIPT);
    }
  }
  std::printf("ratio to the faster peer %.3f (target <= %.2f)\n", ours_ms / faster, kTarget);
  std::printf("%s\n", overhead.c_str());
  return 0;
}
