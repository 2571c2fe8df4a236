/*
 * Provides what the benchmarks share: a deterministic synthetic photo built from hashed value
 * noise, a channel-order check, millisecond clocks, printf-style formatting and the duel row,
 * parsing of the common options, and a Pillow timing run in a separate Python process. Picture
 * bytes come from Hash inside ValueNoise inside PhotoSample inside MakePhoto, so the same size and
 * grain always give the same bytes. Fatal errors go through Fail, which exits with status 2.
 */
#include "bench/support/bench_support.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace snaphook::bench {

void Fail(const std::string& message) {
  // program_invocation_short_name is glibc's name for the running program, so each benchmark's
  // messages carry its own name.
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  std::exit(2);
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  // The final xor-shift folds high bits into the low ones, which ValueNoise's & 0xFFFF and
  // PhotoSample's modulo use.
  return h ^ (h >> 15);
}

double ValueNoise(int x, int y, int cell, uint32_t seed) {
  // Integer division picks the lattice cell and the remainder the position inside it: x = 300 with
  // cell 257 gives x0 = 1 and fx = 43/257 ≈ 0.167.
  const int x0 = x / cell, y0 = y / cell;
  const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
  auto lattice = [&](int lx, int ly) { return (Hash(uint32_t(lx), uint32_t(ly), seed) & 0xFFFF) / 65535.0; };
  // Interpolates along the top and bottom edges of the cell, then between them; each step is a
  // convex mix, so the result stays in 0..1.
  const double top = lattice(x0, y0) * (1 - fx) + lattice(x0 + 1, y0) * fx;
  const double bottom = lattice(x0, y0 + 1) * (1 - fx) + lattice(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

uint8_t PhotoSample(int x, int y, int channel, int grain) {
  // Seeds 3c, 3c+1 and 3c+2 keep the three channels' octaves from ever sharing a seed.
  const uint32_t seed = uint32_t(channel) * 3;
  // The weights sum to 1, so value stays in 0..1; cells 257, 41 and 7 run from coarse to fine.
  const double value = 0.55 * ValueNoise(x, y, 257, seed) + 0.3 * ValueNoise(x, y, 41, seed + 1) +
                       0.15 * ValueNoise(x, y, 7, seed + 2);
  // Grain 4 gives a remainder of 0..8 and so noise of -4..4; grain 0 always gives 0.
  const int noise = int(Hash(uint32_t(x), uint32_t(y), 99 + uint32_t(channel)) % uint32_t(2 * grain + 1)) - grain;
  // Clamping before narrowing makes bright grain saturate at 255 instead of wrapping.
  return uint8_t(std::clamp(int(value * 255) + noise, 0, 255));
}

Bytes MakePhoto(int width, int height, int grain) {
  Bytes samples(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = samples.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x)
      for (int channel = 0; channel < 3; ++channel) row[3 * x + channel] = PhotoSample(x, y, channel, grain);
  }
  return samples;
}

int FirstBgrRgbMismatch(const uint8_t* bgr, const uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x) {
    // Returns a pixel index, not a byte offset.
    if (bgr[3 * x] != rgb[3 * x + 2] || bgr[3 * x + 1] != rgb[3 * x + 1] || bgr[3 * x + 2] != rgb[3 * x]) return x;
  }
  return -1;
}

double NowMs(Clock clock) {
  if (clock == Clock::kWall)
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  timespec ts{};
  clock_gettime(clock == Clock::kThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string Formatted(const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  // Output longer than 511 characters is cut short; vsnprintf always terminates the buffer.
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  return line;
}

std::string TargetNote(double target) { return Formatted(" (target <= %.2f)", target); }

void PrintDuelRow(const std::string& label, double ours, const std::string& peer, double peer_ms,
                  const std::string& note, int digits) {
  std::printf("%s ours %*.2f ms  %s %*.2f ms  ratio %.3f%s\n", label.c_str(), digits, ours, peer.c_str(), digits,
              peer_ms, ours / peer_ms, note.c_str());
}

bool TakeRunShapeOption(int argc, char** argv, int& i, RunShape& shape, RunShape smoke) {
  const std::string option = argv[i];
  // Tested before the value check because --smoke takes no value; it replaces the whole shape, so
  // a later --size or --rounds still overrides it.
  if (option == "--smoke") {
    shape = smoke;
    shape.smoke = true;
    return true;
  }
  if (i + 1 >= argc) return false;
  if (option == "--rounds") {
    // atoi gives 0 for text that is not a number, which the max turns into 1 round.
    shape.rounds = std::max(1, std::atoi(argv[++i]));
    return true;
  }
  if (option == "--size") {
    int width = 0, height = 0;
    // "4000" or "0x10" is rejected; `i` moves only after a valid value, so a failure leaves it
    // untouched.
    if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return false;
    shape.width = width;
    shape.height = height;
    ++i;
    return true;
  }
  return false;
}

RunShape ParseRunShape(int argc, char** argv, RunShape defaults, const char* usage) {
  RunShape shape = defaults;
  for (int i = 1; i < argc; ++i) {
    if (!TakeRunShapeOption(argc, argv, i, shape)) Fail(std::string("usage: ") + usage);
  }
  return shape;
}

const char* PillowDecodeScript() { return PILLOW_DECODE_SCRIPT; }

double PillowBestDecodeMs(const Bytes& file, const std::string& extension, int rounds) {
  // The program name and pid keep concurrent runs from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string(program_invocation_short_name) + "-" + std::to_string(getpid()) + extension);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return -1;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // The close is checked too, because buffered data can fail to reach the file there; a failed
  // file is removed.
  if (std::fclose(out) != 0 || !written) {
    std::filesystem::remove(path);
    return -1;
  }
  const std::string command =
      std::string("/usr/bin/python3 ") + PILLOW_DECODE_SCRIPT + " " + path.string() + " " + std::to_string(rounds);
  FILE* pipe = popen(command.c_str(), "r");
  double best = -1;
  if (pipe != nullptr) {
    double ms = 0;
    while (std::fscanf(pipe, "%lf", &ms) == 1) best = best < 0 ? ms : std::min(best, ms);
    // A nonzero exit status discards whatever times were read.
    if (pclose(pipe) != 0) best = -1;
  }
  std::filesystem::remove(path);
  return best;
}

}  // namespace snaphook::bench
