// PNG decoding and encoding through the I/O component (VUdezaZeDE with our
// codec) against a plain libpng 1.6 row loop, in one process on the same
// 12-megapixel picture:
//   decode - LoadPngStream from a memory stream (filled once, untimed) into a
//            caller's in-memory TIEBitmap, reused by every load, against
//            png_read_row from the same bytes, one row per call, with the
//            transforms our reader sets for an 8-bit RGB file (BGR order),
//            into a reused buffer;
//   encode - SavePngStream of that TIEBitmap into a memory stream, against
//            png_write_row from the same rows into a memory buffer, both at
//            the same compression level and row filter.
// Both sides must produce the same pixels and the same file, which is
// checked. Runs alternate between us and the plain loop; the best of N runs
// (thread CPU time) is compared. The component's own cost per call (opening
// a 1 x 1 file) is printed on its own line.
// Usage: bench_png [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--level L] [--filter F]

#include <csetjmp>
#include <ctime>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
constexpr double kTarget = 1.05;

struct Options : RunShape {
  int level = 5;       // PngCompressionLevel's default
  uint8_t filter = 1;  // PngFilter: 1 is sub
};

// The synthetic photograph, grain +-6, in a TIEBitmap.
void FillPicture(snaphook::TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, snaphook::ieplRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x)
      for (int channel = 0; channel < 3; ++channel) row[3 * x + channel] = PhotoSample(x, y, channel, 6);
  }
}

// ---------------------------------------------------------------------------
// The plain libpng loops.

struct MemoryReader {
  const Bytes* bytes;
  size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
  auto& reader = *static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader.at + length > reader.bytes->size()) png_error(png, "short");
  std::memcpy(data, reader.bytes->data() + reader.at, length);
  reader.at += length;
}

void WriteToMemory(png_structp png, png_bytep data, size_t length) {
  auto& out = *static_cast<Bytes*>(png_get_io_ptr(png));
  out.insert(out.end(), data, data + length);
}

void FlushNothing(png_structp) {}

constexpr int kFilterMasks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH};

struct State {
  Options options;
  std::unique_ptr<snaphook::TIEBitmap> picture;  // the source for both encoders, and our decoder's target
  Bytes file;                                     // the picture encoded once by the plain loop
  snaphook::toolkit::TMemoryStream file_stream;   // the same bytes, for our reader
  Bytes tiny_file;                                // a 1 x 1 picture, for the per-call cost
  snaphook::toolkit::TMemoryStream tiny_stream;
  Bytes plain_pixels;                             // the plain loop's reused decode buffer
  Bytes plain_output;
  Bytes our_output;
  std::unique_ptr<snaphook::TIEBitmap> decoded;  // our reused decode target
  std::unique_ptr<snaphook::TIEBitmap> tiny_decoded;
};

State g_state;

// Encodes the rows `row_of` gives at the given level and filter.
template <typename RowOf>
Bytes PlainEncode(RowOf row_of, int width, int height, int level, uint8_t filter) {
  Bytes out;
  out.reserve(size_t(width) * size_t(height) * 3 / 2);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) Fail("plain encode failed");
  png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_16 background{};
  png_set_bKGD(png, info, &background);
  png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);  // 96 dpi, as our writer puts it
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter < 3 ? kFilterMasks[filter] : PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  png_set_bgr(png);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, row_of(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

extern "C" __attribute__((noinline)) void bench_plain_decode() {
  State& s = g_state;
  MemoryReader reader{&s.file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) Fail("plain decode failed");
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  png_set_bgr(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  s.plain_pixels.resize(stride * height);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, s.plain_pixels.data() + stride * y, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

extern "C" __attribute__((noinline)) void bench_plain_encode() {
  State& s = g_state;
  const size_t stride = size_t(s.options.width) * 3;
  s.plain_output = PlainEncode([&](int y) { return s.plain_pixels.data() + stride * size_t(y); }, s.options.width,
                               s.options.height, s.options.level, s.options.filter);
}

// ---------------------------------------------------------------------------
// Our codec, through the component, on a caller's bitmap kept in memory.

void OurLoad(snaphook::toolkit::TMemoryStream& stream, snaphook::TIEBitmap& target) {
  stream.SetPosition(0);
  snaphook::VUdezaZeDE io;
  io.SetAttachedIEBitmap(&target);
  io.LoadPngStream(stream);
  if (io.Aborted) Fail("our decode failed");
}

extern "C" __attribute__((noinline)) void bench_ours_decode() { OurLoad(g_state.file_stream, *g_state.decoded); }

extern "C" __attribute__((noinline)) void bench_ours_encode() {
  State& s = g_state;
  snaphook::toolkit::TMemoryStream stream;
  snaphook::VUdezaZeDE io;
  io.SetAttachedIEBitmap(s.picture.get());
  io.Params().PngCompressionLevel = s.options.level;
  io.Params().PngFilter = s.options.filter;
  io.Params().DpiX = io.Params().DpiY = 96;
  io.SavePngStream(stream);
  if (io.Aborted) Fail("our encode failed");
  s.our_output.assign(stream.Memory(), stream.Memory() + stream.Size());
}

void OursTinyDecode() { OurLoad(g_state.tiny_stream, *g_state.tiny_decoded); }

void PlainTinyDecode() {
  State& s = g_state;
  MemoryReader reader{&s.tiny_file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) Fail("plain tiny decode failed");
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  png_set_bgr(png);
  png_read_update_info(png, info);
  uint8_t row[4];
  png_read_row(png, row, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

// ---------------------------------------------------------------------------

snaphook::TIEBitmap* InMemoryBitmap() {
  auto* bitmap = new snaphook::TIEBitmap;
  bitmap->SetLocation(snaphook::ieblMemory);
  return bitmap;
}

void Prepare(const Options& options) {
  State& s = g_state;
  s.options = options;
  s.picture.reset(InMemoryBitmap());
  FillPicture(*s.picture, options.width, options.height);
  s.file = PlainEncode([&](int y) { return s.picture->RowPointer(y); }, options.width, options.height, options.level,
                       options.filter);
  s.file_stream.WriteBuffer(s.file.data(), int64_t(s.file.size()));
  s.decoded.reset(InMemoryBitmap());
  s.tiny_decoded.reset(InMemoryBitmap());
  const uint8_t pixel[3] = {1, 2, 3};
  s.tiny_file = PlainEncode([&](int) { return pixel; }, 1, 1, options.level, options.filter);
  s.tiny_stream.WriteBuffer(s.tiny_file.data(), int64_t(s.tiny_file.size()));
}

void CheckSameResults() {
  State& s = g_state;
  bench_ours_decode();
  bench_plain_decode();
  const size_t stride = size_t(s.options.width) * 3;
  if (s.decoded->Width() != s.options.width || s.decoded->Height() != s.options.height) Fail("wrong decoded size");
  for (int y = 0; y < s.options.height; ++y) {
    if (std::memcmp(s.decoded->RowPointer(y), s.plain_pixels.data() + stride * size_t(y), stride) != 0 ||
        std::memcmp(s.picture->RowPointer(y), s.plain_pixels.data() + stride * size_t(y), stride) != 0) {
      Fail("decoded rows differ");
    }
  }
  bench_ours_encode();
  bench_plain_encode();
  if (s.our_output != s.plain_output) Fail("our file differs from the plain loop's");
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (TakeRunShapeOption(argc, argv, i, options)) continue;
    const std::string arg = argv[i];
    if (arg == "--level" && i + 1 < argc) {
      options.level = std::clamp(std::atoi(argv[++i]), 0, 9);
    } else if (arg == "--filter" && i + 1 < argc) {
      options.filter = uint8_t(std::clamp(std::atoi(argv[++i]), 0, 3));
    } else {
      Fail("usage: bench_png [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--level 0..9] [--filter 0..3]");
    }
  }
  return options;
}

struct Duel {
  const char* name;
  void (*ours)();
  void (*plain)();
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  Prepare(options);
  CheckSameResults();
  std::printf("through VUdezaZeDE; picture %dx%d (%.1f MP) RGB 8-bit, file %.1f MB at level %d, filter %d; best of %d "
              "interleaved runs (thread CPU time)\n",
              options.width, options.height, options.width * double(options.height) / 1e6, g_state.file.size() / 1e6,
              options.level, options.filter, options.rounds);
  const Duel duels[] = {{"decode", bench_ours_decode, bench_plain_decode},
                        {"encode", bench_ours_encode, bench_plain_encode}};
  for (const Duel& duel : duels) {
    const auto [ours, plain] = RunDuel(options.rounds, Clock::kThreadCpu, duel.ours, duel.plain);
    PrintDuelRow(Formatted("%-7s", duel.name), ours, "plain libpng", plain, TargetNote(kTarget));
  }
  const auto [ours, plain] =
      RunDuel(std::max(options.rounds, 50), Clock::kThreadCpu, OursTinyDecode, PlainTinyDecode);
  std::printf("per call: a 1x1 load costs ours %.3f ms, plain libpng %.3f ms: the component adds %.3f ms\n", ours, plain,
              ours - plain);
  return 0;
}
