#pragma once
// What the benchmarks share, so that every one of them measures the same way:
//   - the synthetic "photographic" picture both sides of a comparison decode;
//   - the clocks, best-of-N timing, and the duel that alternates which side
//     runs first so that neither always meets a warm cache;
//   - the line that prints two timings and their ratio;
//   - the command-line options every benchmark takes (--smoke, --rounds N,
//     --size WIDTHxHEIGHT);
//   - Pillow's decoder, timed inside its own process.
// A benchmark that cannot go on (a peer refuses a file, the sides disagree
// on a pixel) stops through Fail: a message on standard error, exit status 2.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace snaphook::bench {

using Bytes = std::vector<uint8_t>;

// Prints "<program>: <message>" to standard error and exits with status 2.
[[noreturn]] void Fail(const std::string& message);

// --- pictures -----------------------------------------------------------------

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed);

// Bilinear value noise in 0..1 with lattice spacing `cell`.
double ValueNoise(int x, int y, int cell, uint32_t seed);

// One sample of the synthetic photograph: value noise over three octaves in
// each colour channel (0..2), with grain of at most +-`grain` on top.
uint8_t PhotoSample(int x, int y, int channel, int grain);

// The synthetic photograph as top-down rows of width x 3 samples (channel 0
// first), unpadded.
Bytes MakePhoto(int width, int height, int grain);

// Index of the first pixel where `bgr` (our rows: blue, green, red) and `rgb`
// (a peer's: red, green, blue) differ, or -1 when the `width` pixels agree.
int FirstBgrRgbMismatch(const uint8_t* bgr, const uint8_t* rgb, int width);

// --- timing ---------------------------------------------------------------------

enum class Clock {
  kThreadCpu,   // this thread's CPU time: preemption on a shared machine is not counted
  kProcessCpu,  // every thread's CPU time, for decoders with worker threads of their own
  kWall,        // steady wall-clock time, for what runs on several threads or processes
};

double NowMs(Clock clock);

template <typename Run>
double TimeMs(Clock clock, Run&& run) {
  const double start = NowMs(clock);
  run();
  return NowMs(clock) - start;
}

template <typename Run>
double BestOfMs(int rounds, Clock clock, Run&& run) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) best = std::min(best, TimeMs(clock, run));
  return best;
}

struct DuelResult {
  double ours = 1e300;
  double peer = 1e300;
};

// Best of `rounds` for each side, alternating who goes first.
template <typename Ours, typename Peer>
DuelResult RunDuel(int rounds, Clock clock, Ours&& ours, Peer&& peer) {
  DuelResult best;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      best.ours = std::min(best.ours, TimeMs(clock, ours));
      best.peer = std::min(best.peer, TimeMs(clock, peer));
    } else {
      best.peer = std::min(best.peer, TimeMs(clock, peer));
      best.ours = std::min(best.ours, TimeMs(clock, ours));
    }
  }
  return best;
}

// --- printing ---------------------------------------------------------------------

// printf into a string.
std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// " (target <= T)", the note a ratio carries when it has a target.
std::string TargetNote(double target);

// "<label> ours <ms> ms  <peer> <ms> ms  ratio <ours/peer><note>": the
// timings `digits` wide. Labels and peer names carry their own padding.
void PrintDuelRow(const std::string& label, double ours, const std::string& peer, double peer_ms,
                  const std::string& note, int digits = 9);

// --- command line -----------------------------------------------------------------

struct RunShape {
  int width = 4000;
  int height = 3000;
  int rounds = 7;
  bool smoke = false;  // the quick run of the test suite: peers in other processes are left out
};

// Takes the option at argv[i] when it is one every benchmark has: --smoke
// (the `smoke` picture size and rounds), --rounds N, --size WIDTHxHEIGHT.
// Moves `i` past the option's value; false, `i` untouched, for any other option.
bool TakeRunShapeOption(int argc, char** argv, int& i, RunShape& shape, RunShape smoke = {320, 240, 1, true});

// For a benchmark that has no options of its own: the shape from the
// command line, or Fail("usage: <usage>").
RunShape ParseRunShape(int argc, char** argv, RunShape defaults, const char* usage);

// --- Pillow -------------------------------------------------------------------------

// The script that times Pillow's decoder, for the message when it cannot run.
const char* PillowDecodeScript();

// Pillow's best of `rounds` decodes of `file`, written to a temporary file
// with `extension` (".bmp") and timed in its own process (wall clock);
// -1 when it cannot run.
double PillowBestDecodeMs(const Bytes& file, const std::string& extension, int rounds);

}  // namespace snaphook::bench
