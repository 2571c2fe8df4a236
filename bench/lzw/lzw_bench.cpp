// LZW decoding against the peers, in one process on the same files:
//   GIF  - GifLzwDecode of one image-data block against giflib's DGifGetLine
//          over the same file (both from memory);
//   TIFF - TiffLzwDecode, one row per call, against libtiff's
//          TIFFReadEncodedStrip on the same LZW file (memory-mapped), for the
//          strip size libtiff picks by default and for 64-row strips.
// Runs alternate between us and the peer; the best of N runs (thread CPU
// time) is compared.
// Usage: bench_lzw [--smoke] [--rounds N] [--size WIDTHxHEIGHT]

#include <gif_lib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "imaging/io/lzw/gif_lzw.h"
#include "imaging/io/lzw/tiff_lzw.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;

// ---------------------------------------------------------------------------
// A deterministic "photographic" picture: smooth value noise over several
// octaves, with fine grain on top, so LZW sees what it sees in a photo.

double Lattice(int x, int y, uint32_t seed) { return (Hash(uint32_t(x), uint32_t(y), seed) & 0xFFFF) / 65535.0; }

// Value noise with smoothstep between lattice points, at unit spacing.
double SmoothNoise(double x, double y, uint32_t seed) {
  // std::floor rather than an int cast keeps fx and fy in [0, 1) even for negative coordinates,
  // where a cast would round toward zero and pick the wrong cell.
  const int x0 = int(std::floor(x));
  const int y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  // Smoothstep 3t² − 2t³ runs from 0 to 1 with zero slope at both ends, so neighbouring cells join
  // without creases; fx = 0.25 gives sx = 0.15625, fx = 0.5 gives 0.5.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = Lattice(x0, y0, seed) * (1 - sx) + Lattice(x0 + 1, y0, seed) * sx;
  const double bottom = Lattice(x0, y0 + 1, seed) * (1 - sx) + Lattice(x0 + 1, y0 + 1, seed) * sx;
  // A bilinear blend of four lattice values, each in [0, 1], so the result stays in [0, 1].
  return top * (1 - sy) + bottom * sy;
}

// One plane of 8-bit samples.
Bytes MakePlane(int width, int height, uint32_t seed) {
  Bytes plane(size_t(width) * size_t(height));
  // Dividing by the longer side makes frequency count lattice cells across the picture at any
  // size: at 320x240, scale is 1/320 and the first octave spans 6 cells across the width.
  const double scale = 1.0 / std::max(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Five octaves with halving amplitudes (0.5 down to 0.03125) sum to 0.96875, so v lies in
      // [0, 0.96875]; each octave uses seed + octave, so each has its own lattice.
      double v = 0, amplitude = 0.5, frequency = 6;
      for (int octave = 0; octave < 5; ++octave) {
        v += amplitude * SmoothNoise(x * scale * frequency, y * scale * frequency, seed + octave);
        amplitude *= 0.5;
        frequency *= 2.1;
      }
      // Hash modulo 9, minus 4, gives a grain in [-4, 4].
      const int grain = int(Hash(uint32_t(x), uint32_t(y), seed ^ 0x9e37u) % 9) - 4;
      // v * 300 − 20 maps v onto about [-20, 270], and clamping saturates both ends; for example v
      // = 0.5 gives 130 plus the grain.
      plane[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(int(v * 300) - 20 + grain, 0, 255));
    }
  }
  return plane;
}

// ---------------------------------------------------------------------------
// GIF

int AppendToBytes(GifFileType* gif, const GifByteType* data, int count) {
  // giflib calls this with encoded bytes; UserData is the Bytes given to EGifOpen, and returning
  // count reports a full write.
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

Bytes WriteGifWithGiflib(const Bytes& indexes, int width, int height) {
  Bytes file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, AppendToBytes, &error);
  if (!gif) Fail("EGifOpen failed");
  GifColorType colours[256];
  // Only the indexes are compared after decoding, so the palette values affect nothing but the
  // file's colour table.
  for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i / 2)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  // The image is written non-interlaced, with no local map, so rows come back top to bottom,
  // matching the row loop in DecodeWithGiflib.
  if (EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_OK ||
      EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_OK) {
    Fail("giflib header");
  }
  for (int y = 0; y < height; ++y) {
    // EGifPutLine takes a non-const pointer, hence the cast on the const indexes.
    if (EGifPutLine(gif, const_cast<GifByteType*>(&indexes[size_t(y) * size_t(width)]), width) != GIF_OK) {
      Fail("EGifPutLine");
    }
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) Fail("EGifCloseFile");
  return file;
}

struct MemoryReader {
  const Bytes* file;
  size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  // A read past the end returns a short count rather than failing; at never exceeds the size,
  // because it only advances by n.
  const size_t n = std::min(size_t(count), reader->file->size() - reader->at);
  std::memcpy(out, reader->file->data() + reader->at, n);
  reader->at += n;
  return int(n);
}

// out must hold width × height bytes; only the first image is read, with its height taken from the
// file and its width from the caller.
void DecodeWithGiflib(const Bytes& file, Bytes& out, int width) {
  MemoryReader reader{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (!gif) Fail("DGifOpen failed");
  GifRecordType type;
  // Reads record-type bytes until the image descriptor, since DGifGetImageDesc and DGifGetLine
  // must follow it.
  do {
    if (DGifGetRecordType(gif, &type) != GIF_OK) Fail("DGifGetRecordType");
  } while (type != IMAGE_DESC_RECORD_TYPE);
  if (DGifGetImageDesc(gif) != GIF_OK) Fail("DGifGetImageDesc");
  const int height = gif->Image.Height;
  for (int y = 0; y < height; ++y) {
    if (DGifGetLine(gif, &out[size_t(y) * size_t(width)], width) != GIF_OK) Fail("DGifGetLine");
  }
  // The close result is not checked; every row is already in out.
  DGifCloseFile(gif, &error);
}

// Where the image-data block of the file's only image starts.
size_t GifImageDataOffset(const Bytes& file) {
  // Per the GIF format, a 6-byte signature and a 7-byte logical screen descriptor make 13; bit 7
  // of the packed byte at offset 10 adds a global table of 3 × 2^(n+1) bytes. The 256-entry map
  // above has n = 7, so 768 bytes, and at = 781.
  size_t at = 13 + ((file[10] & 0x80) ? 3u << ((file[10] & 7) + 1) : 0);
  // Each 0x21 extension has introducer and label bytes, then sub-blocks led by length bytes,
  // ending with a zero-length block that ++at steps over.
  while (at < file.size() && file[at] == 0x21) {
    at += 2;
    while (at < file.size() && file[at] != 0) at += file[at] + 1u;
    ++at;
  }
  if (at >= file.size() || file[at] != 0x2C) Fail("no image descriptor");
  // The 10-byte image descriptor keeps its packed flags at offset 9, with a local table sized by
  // the same rule; the returned offset is where the image-data block begins.
  const uint8_t flags = file[at + 9];
  return at + 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0);
}

// ---------------------------------------------------------------------------
// TIFF

Bytes WriteTiffWithLibtiff(const Bytes& rgb, int width, int height, int rows_per_strip) {
  // mkstemp only reserves a unique name; the descriptor is closed at once, since TIFFOpen opens
  // the file by name.
  char name[] = "/tmp/bench-lzw-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) Fail("mkstemp");
  close(fd);
  TIFF* tif = TIFFOpen(name, "w");
  if (!tif) Fail("TIFFOpen for writing");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
               rows_per_strip > 0 ? uint32_t(rows_per_strip) : TIFFDefaultStripSize(tif, 0));
  const size_t row_bytes = size_t(width) * 3;
  Bytes row(row_bytes);
  for (int y = 0; y < height; ++y) {
    // TIFFWriteScanline takes a non-const buffer, so each row goes through a scratch copy rather
    // than a pointer into the const rgb.
    std::memcpy(row.data(), &rgb[size_t(y) * row_bytes], row_bytes);
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) Fail("TIFFWriteScanline");
  }
  // The file is complete only after TIFFClose has written its last strip and directory, so it must
  // precede LoadFromFile.
  TIFFClose(tif);
  snaphook::toolkit::TMemoryStream stream;
  stream.LoadFromFile(name);
  unlink(name);
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

struct MemoryFile {
  const Bytes* file;
  toff_t at;
};

tsize_t TiffRead(thandle_t h, tdata_t out, tsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  // Clamping at to the size keeps left from wrapping when a seek has gone past the end; such a
  // read then returns 0 bytes.
  const toff_t left = m->file->size() - std::min<toff_t>(m->at, m->file->size());
  const toff_t k = std::min<toff_t>(toff_t(n), left);
  std::memcpy(out, m->file->data() + m->at, size_t(k));
  m->at += k;
  return tsize_t(k);
}
// The stream is opened read-only, so writes just report failure.
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  // SEEK_END offsets are relative to the buffer size; nothing bounds the result here, as TiffRead
  // clamps instead.
  m->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->file->size() + offset;
  return m->at;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->file->size(); }
// Returning 1 offers libtiff the caller's buffer as a mapping; nothing is allocated, so TiffUnmap
// does nothing, and the Bytes must outlive the reader.
int TiffMap(thandle_t h, tdata_t* base, toff_t* size) {
  auto* m = static_cast<MemoryFile*>(h);
  *base = tdata_t(m->file->data());
  *size = m->file->size();
  return 1;
}
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// Strip offsets and byte counts are copied out of libtiff so our decoder can read each strip
// straight from the file bytes.
struct StripLayout {
  uint32_t rows_per_strip = 0;
  std::vector<uint64_t> offsets, byte_counts;
};

class LibtiffReader {
public:
  // memory_ points at file, which must outlive this reader.
  explicit LibtiffReader(const Bytes& file) : memory_{&file, 0} {
    tif_ = TIFFClientOpen("memory", "r", &memory_, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                          TiffUnmap);
    if (!tif_) Fail("TIFFClientOpen");
  }
  ~LibtiffReader() { TIFFClose(tif_); }

  StripLayout Layout() const {
    StripLayout layout;
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    // libtiff returns pointers into arrays it owns, so TIFFNumberOfStrips entries are copied
    // before tif_ is closed.
    TIFFGetField(tif_, TIFFTAG_ROWSPERSTRIP, &layout.rows_per_strip);
    TIFFGetField(tif_, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tif_, TIFFTAG_STRIPBYTECOUNTS, &counts);
    const uint32_t strips = TIFFNumberOfStrips(tif_);
    layout.offsets.assign(offsets, offsets + strips);
    layout.byte_counts.assign(counts, counts + strips);
    return layout;
  }

  void DecodeAll(Bytes& out) {
    const uint32_t strips = TIFFNumberOfStrips(tif_);
    size_t at = 0;
    for (uint32_t s = 0; s < strips; ++s) {
      // A size of -1 decodes the whole strip; at advances by the size returned, since the last
      // strip may hold fewer rows.
      const tmsize_t n = TIFFReadEncodedStrip(tif_, s, &out[at], -1);
      if (n < 0) Fail("TIFFReadEncodedStrip");
      at += size_t(n);
    }
  }

private:
  MemoryFile memory_;
  TIFF* tif_ = nullptr;
};

// What the TIFF reader does with each strip: one call per row, each row
// copied out of the decoder's buffer.
void DecodeWithOurs(const Bytes& file, const StripLayout& layout, int height, size_t row_bytes, Bytes& out) {
  size_t row = 0;
  for (size_t s = 0; s < layout.offsets.size(); ++s) {
    // The last strip may be short: height 240 with 64-row strips gives 64, 64, 64, then 48.
    const size_t rows = std::min<size_t>(layout.rows_per_strip, size_t(height) - row);
    // Each strip starts from a null state; each call with the same input and byte count returns
    // that strip's next row_bytes of output, or null on corrupt data.
    snaphook::TTiffLzwDecodeState* state = nullptr;
    const uint8_t* input = file.data() + layout.offsets[s];
    for (size_t r = 0; r < rows; ++r, ++row) {
      const uint8_t* decoded =
          snaphook::TiffLzwDecode(input, int64_t(layout.byte_counts[s]), int(row_bytes), state);
      if (!decoded) Fail("TiffLzwDecode reported corrupt data");
      std::memcpy(&out[row * row_bytes], decoded, row_bytes);
    }
    // A call with null input and zero sizes ends the strip's state before the next strip begins
    // again from null.
    snaphook::TiffLzwDecode(nullptr, 0, 0, state);
  }
}

// ---------------------------------------------------------------------------

struct Duel {
  std::string name;
  std::string peer;
  std::function<void()> ours;
  std::function<void()> theirs;
  // The best times start at 1e300, so the first timed run always replaces them.
  double best_ours = 1e300;
  double best_theirs = 1e300;
};

}  // namespace

int main(int argc, char** argv) {
  RunShape options;
  for (int i = 1; i < argc; ++i) {
    // Defaults of 320x240 and 2 rounds; any argument that is not a run-shape option stops with the
    // usage text.
    if (!TakeRunShapeOption(argc, argv, i, options, {.width = 320, .height = 240, .rounds = 2}))
      Fail("usage: bench_lzw [--smoke] [--rounds N] [--size WIDTHxHEIGHT]");
  }
  const int width = options.width;
  const int height = options.height;
  TIFFSetWarningHandler(nullptr);

  // GIF: indexes from one plane, written by giflib.
  const Bytes indexes = MakePlane(width, height, 1);
  const Bytes gif_file = WriteGifWithGiflib(indexes, width, height);
  snaphook::toolkit::TMemoryStream gif_stream;
  gif_stream.Write(gif_file.data(), int64_t(gif_file.size()));
  // Each run of our GIF decoder seeks back to this offset in gif_stream.
  const int64_t gif_data = int64_t(GifImageDataOffset(gif_file));
  Bytes gif_ours(indexes.size()), gif_theirs(indexes.size());

  // TIFF: three planes interleaved to RGB, written by libtiff twice.
  const Bytes red = MakePlane(width, height, 10), green = MakePlane(width, height, 20),
              blue = MakePlane(width, height, 30);
  // Samples are interleaved R, G, B per pixel, matching the contiguous planar configuration
  // written to the TIFF files.
  Bytes rgb(indexes.size() * 3);
  for (size_t i = 0; i < indexes.size(); ++i) {
    rgb[3 * i] = red[i];
    rgb[3 * i + 1] = green[i];
    rgb[3 * i + 2] = blue[i];
  }
  const size_t row_bytes = size_t(width) * 3;
  const Bytes tiff_default = WriteTiffWithLibtiff(rgb, width, height, 0);
  const Bytes tiff_64 = WriteTiffWithLibtiff(rgb, width, height, 64);
  // Readers and layouts are set up once, outside the timing; both TIFF duels write into the same
  // tiff_ours and tiff_theirs.
  LibtiffReader libtiff_default(tiff_default), libtiff_64(tiff_64);
  const StripLayout layout_default = libtiff_default.Layout(), layout_64 = libtiff_64.Layout();
  Bytes tiff_ours(rgb.size()), tiff_theirs(rgb.size());

  // The closures capture locals by reference; all of them live until main returns.
  std::vector<Duel> duels;
  duels.push_back({"GIF LZW decode", "giflib DGifGetLine",
                   [&] {
                     gif_stream.SetPosition(gif_data);
                     snaphook::GifLzwDecode(gif_stream, height, width, false, gif_ours.data());
                   },
                   [&] { DecodeWithGiflib(gif_file, gif_theirs, width); }});
  duels.push_back({"TIFF LZW strips, " + std::to_string(layout_default.rows_per_strip) + " row(s) each",
                   "libtiff TIFFReadEncodedStrip",
                   [&] { DecodeWithOurs(tiff_default, layout_default, height, row_bytes, tiff_ours); },
                   [&] { libtiff_default.DecodeAll(tiff_theirs); }});
  duels.push_back({"TIFF LZW strips, 64 rows each", "libtiff TIFFReadEncodedStrip",
                   [&] { DecodeWithOurs(tiff_64, layout_64, height, row_bytes, tiff_ours); },
                   [&] { libtiff_64.DecodeAll(tiff_theirs); }});

  std::printf("picture %dx%d, best of %d interleaved runs (thread CPU time); GIF %.1f MB, TIFF %.1f MB (%u rows/strip) and %.1f MB\n",
              width, height, options.rounds, gif_file.size() / 1e6, tiff_default.size() / 1e6,
              layout_default.rows_per_strip, tiff_64.size() / 1e6);
  int status = 0;
  for (auto& duel : duels) {
    // These untimed first calls warm up and fill the output buffers that the GIF check reads.
    duel.ours();  // warm-up, and the outputs to compare
    duel.theirs();
  }
  if (gif_ours != indexes || gif_theirs != indexes) {
    std::fprintf(stderr, "GIF: decoded pixels differ from the picture\n");
    status = 1;
  }
  for (int round = 0; round < options.rounds; ++round) {
    for (auto& duel : duels) {
      // Thread CPU time: the machine is shared, and time spent preempted says
      // nothing about either decoder.
      duel.best_ours = std::min(duel.best_ours, TimeMs(Clock::kThreadCpu, duel.ours));
      duel.best_theirs = std::min(duel.best_theirs, TimeMs(Clock::kThreadCpu, duel.theirs));
    }
    // As both TIFF duels share buffers, this compares what the 64-row duel, the last to run, left
    // there.
    if (round == 0 && (tiff_ours != rgb || tiff_theirs != rgb)) {
      std::fprintf(stderr, "TIFF: decoded samples differ from the picture\n");
      status = 1;
    }
  }
  for (const auto& duel : duels) {
    // Ratio is ours over theirs, so below 1 means ours was faster; the target is only printed.
    std::printf("%-36s ours %8.2f ms  %-30s %8.2f ms  ratio %.2f (target <= 0.80)\n", duel.name.c_str(),
                duel.best_ours, duel.peer.c_str(), duel.best_theirs, duel.best_ours / duel.best_theirs);
  }
  // Only the pixel checks set the exit status; the timings never change it.
  return status;
}
