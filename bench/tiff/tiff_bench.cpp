// TIFF decoding of one 12-megapixel picture per compression, in one run:
//   ours    - VUdezaZeDE::LoadTiffStream from a memory stream (filled once,
//             untimed) into one attached in-memory TIEBitmap reused by every
//             load (RGB24, or bilevel for the fax files);
//   reader  - ReadTiffStream alone on the same stream, for the component's
//             share (not compared);
//   libtiff - TIFFClientOpen on the same bytes in memory and TIFFReadScanline
//             row by row into one reused buffer in the file's own layout
//             (RGB8 or packed 1-bit), as the peer harness measures it.
// The pictures are made here, like the peer harness's images: a seeded
// plasma, blurred, with mild noise (the "photo", written with LZW, LZW with
// predictor 2 and PackBits); its blurred threshold plus ruled lines (line
// art, Group 4) and the threshold of the unblurred noisy picture (Group 4's
// worst realistic case). libtiff writes every file with its default strips.
// Both sides must give the same pixels, which is checked. Runs alternate;
// the best of N wall-clock times is compared and the ratio printed against
// its target.
// Usage: bench_tiff [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--only NAME]

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/component_load.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/tiff/tifffilt.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
using snaphook::toolkit::TMemoryStream;

struct Options : RunShape {
  // Only rounds changes, to 9; width and height keep RunShape's 4000 x 3000.
  Options() : RunShape{.rounds = 9} {}
  std::string only;  // run only the case whose name starts with this
};

// --- pictures --------------------------------------------------------------------

// Grey plasma by midpoint displacement on a power-of-two grid, cropped.
std::vector<float> Plasma(int width, int height, unsigned seed) {
  // The grid side is the smallest power of two covering both sizes plus one: 4000 x 3000 gives
  // size 4096 and a 4097 x 4097 grid.
  int size = 1;
  while (size < std::max(width, height)) size *= 2;
  const int n = size + 1;
  std::vector<float> grid(size_t(n) * size_t(n));
  // A fixed seed makes every run build the same plasma.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(-1, 1);
  auto at = [&](int x, int y) -> float& { return grid[size_t(y) * size_t(n) + size_t(x)]; };
  at(0, 0) = at(size, 0) = at(0, size) = at(size, size) = 128;
  // Each halving of the step scales the displacement by 0.55, so detail fades toward fine scales:
  // 96, 52.8, 29.0 and so on.
  float amplitude = 96;
  for (int step = size; step > 1; step /= 2, amplitude *= 0.55f) {
    const int half = step / 2;
    // Diamond step: each square's centre becomes the mean of its four corners plus a random
    // displacement.
    for (int y = half; y < n; y += step)
      for (int x = half; x < n; x += step)
        at(x, y) = (at(x - half, y - half) + at(x + half, y - half) + at(x - half, y + half) + at(x + half, y + half)) / 4 +
                   amplitude * unit(random);
    // Square step: edge midpoints lie on rows that are multiples of half, and odd rows (y / half
    // odd) start at x = 0 while even rows start at half.
    for (int y = 0; y < n; y += half)
      for (int x = (y / half) % 2 ? 0 : half; x < n; x += step) {
        float sum = 0;
        int count = 0;
        // Points on the grid border have only three neighbours inside, so the sum is divided by
        // the actual count.
        for (const auto& [dx, dy] : {std::pair{-half, 0}, {half, 0}, {0, -half}, {0, half}})
          if (x + dx >= 0 && x + dx < n && y + dy >= 0 && y + dy < n) sum += at(x + dx, y + dy), ++count;
        at(x, y) = sum / float(count) + amplitude * unit(random);
      }
  }
  std::vector<float> out(size_t(width) * size_t(height));
  // The crop keeps the top-left width x height corner of the grid.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[size_t(y) * size_t(width) + size_t(x)] = at(x, y);
  return out;
}

// A 3-tap box blur, twice, both directions (roughly a Gaussian of 1.5).
void Blur(std::vector<float>& plane, int width, int height) {
  std::vector<float> tmp(plane.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        // At the edges the offset is 0, so the border sample stands in for the missing neighbour:
        // at x = 0 the taps are plane[i], plane[i], plane[i + 1].
        tmp[i] = (plane[i - (x > 0)] + plane[i] + plane[i + (x + 1 < width)]) / 3;
      }
    // The vertical pass reads the horizontal result in tmp and writes back into plane, so each
    // pass blurs both directions.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        plane[i] = (tmp[i - (y > 0 ? size_t(width) : 0)] + tmp[i] + tmp[i + (y + 1 < height ? size_t(width) : 0)]) / 3;
      }
  }
}

// Clamps first, then truncates toward zero: 254.9 becomes 254 and -3 becomes 0.
uint8_t Clamp(float value) { return uint8_t(std::clamp(value, 0.0f, 255.0f)); }

struct Pictures {
  Bytes rgb;           // width x height x 3
  Bytes line_art;      // packed 1-bit rows, 1 = black (min-is-white)
  // Packed 1-bit rows like line_art, thresholded from the noisy colour samples, with no rules.
  Bytes noisy;
};

Pictures MakePictures(int width, int height) {
  std::vector<float> planes[3];
  for (int c = 0; c < 3; ++c) {
    planes[c] = Plasma(width, height, 4242 + c);
    Blur(planes[c], width, height);
  }
  // The noise has its own fixed seed and a standard deviation of 6 levels per sample.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 6);
  Pictures pictures;
  pictures.rgb.resize(size_t(width) * size_t(height) * 3);
  std::vector<float> grey(size_t(width) * size_t(height));
  std::vector<float> noisy_grey(grey.size());
  for (size_t i = 0; i < grey.size(); ++i) {
    float sum = 0;
    for (int c = 0; c < 3; ++c) {
      // Each channel gets its own noise draw; the unclamped value also feeds the noisy threshold.
      const float value = planes[c][i] + noise(random);
      pictures.rgb[3 * i + size_t(c)] = Clamp(value);
      sum += value;
    }
    noisy_grey[i] = sum / 3;
    // grey averages the noise-free blurred planes and is blurred once more below, so its threshold
    // gives smooth edges.
    grey[i] = (planes[0][i] + planes[1][i] + planes[2][i]) / 3;
  }
  Blur(grey, width, height);
  // Rows are padded to whole bytes: width 4001 needs 501 bytes.
  const size_t row_bytes = (size_t(width) + 7) / 8;
  pictures.line_art.assign(row_bytes * size_t(height), 0);
  pictures.noisy.assign(row_bytes * size_t(height), 0);
  float mean = 0;
  // Dividing each term by the count before adding keeps the running sum near the mean instead of
  // growing with the pixel count.
  for (const float value : grey) mean += value / float(grey.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      // Two horizontal and two vertical rules at 1/30 of the height and 1/40 of the width from
      // each edge: 4000 x 3000 puts them at rows 100 and 2900 and columns 100 and 3900.
      const bool rule = y == height / 30 || y == height - height / 30 || x == width / 40 || x == width - width / 40;
      // Bits run most significant first, so x % 8 == 0 sets 0x80; a set bit is black, matching
      // min-is-white.
      if (grey[i] < mean || rule) pictures.line_art[size_t(y) * row_bytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      if (noisy_grey[i] < mean) pictures.noisy[size_t(y) * row_bytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return pictures;
}

// --- libtiff on memory ---------------------------------------------------------------

struct MemoryFile {
  Bytes bytes;
  toff_t position = 0;
};

tsize_t MemoryRead(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // A seek past the end leaves position beyond the data, so left is clamped to 0 and the read
  // returns 0.
  const toff_t left = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
  const tsize_t count = tsize_t(std::min<toff_t>(toff_t(size), left));
  std::memcpy(buffer, file->bytes.data() + file->position, size_t(count));
  file->position += toff_t(count);
  return count;
}
tsize_t MemoryWrite(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // Writes past the end grow the buffer, which is how the encoded file accumulates.
  if (file->position + toff_t(size) > file->bytes.size()) file->bytes.resize(file->position + toff_t(size));
  std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
  file->position += toff_t(size);
  return size;
}
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  // Offsets are not range-checked; MemoryRead copes with positions past the end.
  const toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
  file->position = base + offset;
  return file->position;
}
// The bytes belong to the MemoryFile, so closing has nothing to release and the encoded file stays
// readable afterwards.
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 declines mapping, so libtiff reads through MemoryRead.
int MemoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* OpenMemory(MemoryFile& file, const char* mode) {
  // Every open starts at the beginning, so one MemoryFile can be reopened for each decode.
  file.position = 0;
  return TIFFClientOpen("memory", mode, &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                        MemoryMap, MemoryUnmap);
}

Bytes WriteRgb(const Pictures& pictures, int width, int height, uint16_t compression, uint16_t predictor) {
  MemoryFile file;
  TIFF* tif = OpenMemory(file, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // A zero predictor leaves the tag unset.
  if (predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
  // Passing uint32_t(-1) lets libtiff choose its default rows per strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, uint32_t(-1)));
  Bytes row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    // Each row is copied into a scratch buffer because TIFFWriteScanline takes a non-const
    // pointer, which keeps pictures.rgb as it was for the other cases.
    std::memcpy(row.data(), pictures.rgb.data() + size_t(y) * row.size(), row.size());
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) Fail("libtiff could not write");
  }
  // The encoded file is complete only after TIFFClose, so the bytes are returned after it.
  TIFFClose(tif);
  return file.bytes;
}

Bytes WriteFax(const Bytes& bits, int width, int height) {
  MemoryFile file;
  TIFF* tif = OpenMemory(file, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, uint32_t(-1)));
  const size_t row_bytes = (size_t(width) + 7) / 8;
  Bytes row(row_bytes);
  for (int y = 0; y < height; ++y) {
    std::memcpy(row.data(), bits.data() + size_t(y) * row_bytes, row_bytes);
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) Fail("libtiff could not write");
  }
  TIFFClose(tif);
  return file.bytes;
}

// --- decoders ---------------------------------------------------------------------------

// The reader alone, without the component around it.
struct Reader {
  TMemoryStream stream;
  snaphook::TIEBitmap bitmap{UINT64_MAX};
  snaphook::TIOParamsVals params;
  // Appends to the stream, so it is called once per Reader.
  void Load(const Bytes& file) { stream.WriteBuffer(file.data(), int64_t(file.size())); }
  void Decode() {
    bool aborted = false;
    snaphook::TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    snaphook::TIEMask* mask = nullptr;
    int32_t pages = 0;
    stream.SetPosition(0);
    // The stream is rewound so that every decode reads the same file from its start.
    snaphook::ReadTiffStream(stream, bitmap, pages, params, progress, false, mask, true, false);
    // Whatever mask the call leaves in `mask` is deleted each time, so repeated decodes do not
    // pile them up.
    delete mask;
    if (aborted) Fail("the reader failed");
  }
};

struct Libtiff {
  MemoryFile file;
  Bytes out;
  void Load(const Bytes& bytes) { file.bytes = bytes; }
  void Decode() {
    // "m" turns off libtiff's memory mapping, and the file is opened again on every decode, so
    // each timing includes parsing the directory.
    TIFF* tif = OpenMemory(file, "rm");
    if (!tif) Fail("libtiff could not open");
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const tmsize_t row = TIFFScanlineSize(tif);
    // After the first decode the resize keeps the same capacity, so timed rounds do not
    // reallocate.
    out.resize(size_t(row) * height);
    for (uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(tif, out.data() + size_t(row) * y, y, 0) < 0) Fail("libtiff could not read");
    TIFFClose(tif);
  }
};

void CheckSamePixels(ComponentLoad& ours, Libtiff& peer, bool bilevel) {
  // Decodes both sides once, untimed, before comparing; this also warms them for the timed rounds.
  ours.Decode();
  peer.Decode();
  const int width = ours.bitmap().Width();
  const size_t row_bytes = bilevel ? (size_t(width) + 7) / 8 : size_t(width) * 3;
  for (int y = 0; y < ours.bitmap().Height(); ++y) {
    const uint8_t* row = ours.bitmap().RowPointer(y);
    const uint8_t* theirs = peer.out.data() + size_t(y) * row_bytes;
    for (size_t i = 0; i < row_bytes; ++i) {
      // Ours: set bits white (min-is-white file: libtiff's set bits black);
      // RGB24 rows blue, green, red.
      const uint8_t expected = bilevel ? uint8_t(~theirs[i]) : theirs[i - i % 3 + 2 - i % 3];
      // Padding bits in a row's last byte are ignored: width 4001 gives 0xFF << 7, narrowed to
      // 0x80, so only the first bit counts.
      const uint8_t mask = bilevel && i + 1 == row_bytes && width % 8 ? uint8_t(0xFF << (8 - width % 8)) : 0xFF;
      if ((row[i] & mask) != (expected & mask))
        Fail("our pixels differ from libtiff's in row " + std::to_string(y) + " byte " + std::to_string(i));
    }
  }
}

struct Case {
  const char* name;
  Bytes file;
  bool bilevel;
  // A case meets its target when ours / libtiff is at or below it.
  double target;  // ours / libtiff
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    // Smoke runs use 160 x 120 and one round; TakeRunShapeOption marks the shape as smoke itself.
    if (TakeRunShapeOption(argc, argv, i, options, {.width = 160, .height = 120, .rounds = 1})) continue;
    if (std::string(argv[i]) == "--only" && i + 1 < argc) {
      options.only = argv[++i];
    } else {
      Fail("usage: bench_tiff [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--only NAME]");
    }
  }
  // Called once, before any file is written or read.
  snaphook::InstallLzwHooks();
  // A null handler silences libtiff's warnings so they do not mix with the table.
  TIFFSetWarningHandler(nullptr);
  const Pictures pictures = MakePictures(options.width, options.height);
  // Every file is encoded up front, even those that --only will skip.
  Case cases[] = {
      {"LZW photo", WriteRgb(pictures, options.width, options.height, COMPRESSION_LZW, 0), false, 0.8},
      {"LZW photo, predictor 2", WriteRgb(pictures, options.width, options.height, COMPRESSION_LZW, 2), false, 0.8},
      {"PackBits photo", WriteRgb(pictures, options.width, options.height, COMPRESSION_PACKBITS, 0), false, 1.0},
      {"G4 line art", WriteFax(pictures.line_art, options.width, options.height), true, 1.0},
      {"G4 noisy", WriteFax(pictures.noisy, options.width, options.height), true, 1.0},
  };
  std::printf("TIFF decode, %d x %d, best of %d (ms)\n", options.width, options.height, options.rounds);
  std::printf("%-24s %9s %9s %9s %9s %7s %7s\n", "file", "bytes", "ours", "reader", "libtiff", "ratio", "target");
  bool all_met = true;
  for (Case& c : cases) {
    // A prefix test: an empty --only matches every case.
    if (std::string(c.name).rfind(options.only, 0) != 0) continue;
    ComponentLoad ours(c.file, &snaphook::VUdezaZeDE::LoadTiffStream);
    Reader reader;
    Libtiff peer;
    reader.Load(c.file);
    peer.Load(c.file);
    // Stops the run through Fail on the first differing byte, before any timing.
    CheckSamePixels(ours, peer, c.bilevel);
    // Gives the reader one untimed decode, as CheckSamePixels did for the other two.
    reader.Decode();
    double best_ours = 1e300, best_reader = 1e300, best_peer = 1e300;
    // Each round times ours, then the reader, then libtiff, always in that order, and each keeps
    // its own best.
    for (int round = 0; round < options.rounds; ++round) {
      best_ours = std::min(best_ours, TimeMs(Clock::kWall, [&] { ours.Decode(); }));
      best_reader = std::min(best_reader, TimeMs(Clock::kWall, [&] { reader.Decode(); }));
      best_peer = std::min(best_peer, TimeMs(Clock::kWall, [&] { peer.Decode(); }));
    }
    const double ratio = best_ours / best_peer;
    all_met = all_met && ratio <= c.target;
    std::printf("%-24s %9zu %9.2f %9.2f %9.2f %7.2f %7.2f%s\n", c.name, c.file.size(), best_ours, best_reader,
                best_peer, ratio,
                c.target, ratio <= c.target ? "" : "  (above target)");
  }
  std::printf("%s\n", all_met ? "all targets met" : "some targets not met");
  // The exit status is 0 whether or not the targets are met.
  return 0;
}
