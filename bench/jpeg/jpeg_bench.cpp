// JPEG decoding and encoding through the I/O component (VUdezaZeDE with our
// codec) against a plain libjpeg-turbo loop, in one process on the same
// picture:
//   decode - LoadJpegStream from a memory stream (filled once, untimed) into
//            the component's TIEBitmap, allocated anew by every load, against
//            jpeg_read_scanlines from memory, one row per call, JCS_EXT_BGR,
//            into a newly allocated buffer;
//   encode - SaveJpegStream of a caller's TIEBitmap into a memory stream, against
//            jpeg_write_scanlines from a BGR buffer into jpeg_mem_dest.
// Both sides use the accurate integer DCT, quality 90 and 4:2:0 sampling, so
// they must produce the same pixels and the same file, which is checked.
// Runs alternate between us and the plain loop; the best of N runs (thread
// CPU time) is compared. With --callgrind the bench also runs each side once
// under valgrind and compares instruction counts, which are free of noise.
// Usage: bench_jpeg [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--callgrind]
//        bench_jpeg --only ours-decode|plain-decode|ours-encode|plain-encode

#include <csetjmp>
#include <cstdio>
#include <ctime>

#include <malloc.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
constexpr int kQuality = 90;
constexpr double kTarget = 1.05;

struct Options : RunShape {
  Options() : RunShape{.width = 6000, .height = 4000} {}
  bool callgrind = false;
  std::string only;
};

// ---------------------------------------------------------------------------
// The plain libjpeg-turbo loops.

struct PlainError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void PlainErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<PlainError*>(cinfo->err)->jump, 1); }

struct State {
  int width = 0;
  int height = 0;
  Bytes picture;  // the synthetic photograph as BGR rows, top down
  Bytes file;     // the picture encoded once
  snaphook::toolkit::TMemoryStream file_stream;  // the same bytes, for our reader
  Bytes plain_output;
  std::unique_ptr<snaphook::TIEBitmap> source_bitmap;  // the picture for our writer
  std::unique_ptr<snaphook::TIEBitmap> decoded;        // our last decode
  Bytes plain_decoded;
  Bytes our_file;
};

State g_state;

// Top-down rows of a BGR buffer, or the rows of a TIEBitmap.
using RowSource = std::function<uint8_t*(int y)>;

Bytes PlainEncode(const RowSource& row_of, int width, int height) {
  jpeg_compress_struct cinfo;
  PlainError error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = PlainErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump) != 0) Fail("plain encode failed");
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = 96;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = row_of(int(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

extern "C" __attribute__((noinline)) void bench_plain_decode() {
  State& s = g_state;
  jpeg_decompress_struct cinfo;
  PlainError error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = PlainErrorExit;
  if (setjmp(error.jump) != 0) Fail("plain decode failed");
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, s.file.data(), (unsigned long)s.file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  const size_t stride = size_t(cinfo.output_width) * 3;
  // A new picture each time, as a load gives one.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * cinfo.output_height]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.get() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  s.plain_decoded.assign(pixels.get(), pixels.get() + std::min<size_t>(stride * 8, stride * cinfo.output_height));
}

RowSource PictureRows() {
  return [](int y) { return g_state.picture.data() + size_t(y) * size_t(g_state.width) * 3; };
}

extern "C" __attribute__((noinline)) void bench_plain_encode() {
  g_state.plain_output = PlainEncode(PictureRows(), g_state.width, g_state.height);
}

// The plain loop fed from the same TIEBitmap rows our writer reads: in memory
// storage they lie bottom up, which costs the encoder a little by itself.
void PlainEncodeFromBitmapRows() {
  g_state.plain_output =
      PlainEncode([](int y) { return g_state.source_bitmap->RowPointer(y); }, g_state.width, g_state.height);
}

// ---------------------------------------------------------------------------
// Our codec.

extern "C" __attribute__((noinline)) void bench_ours_decode() {
  State& s = g_state;
  s.file_stream.SetPosition(0);
  snaphook::VUdezaZeDE io;
  io.LoadJpegStream(s.file_stream);
  if (io.Aborted) Fail("our decode failed");
  // The picture the load made is handed over, as a view would keep it.
  s.decoded = std::make_unique<snaphook::TIEBitmap>();
  io.IEBitmap()->TransferTo(*s.decoded);
}

extern "C" __attribute__((noinline)) void bench_ours_encode() {
  State& s = g_state;
  snaphook::toolkit::TMemoryStream stream;
  snaphook::VUdezaZeDE io;
  io.SetAttachedIEBitmap(s.source_bitmap.get());
  io.Params().JpegQuality = kQuality;
  io.Params().DpiX = io.Params().DpiY = 96;
  io.SaveJpegStream(stream);
  if (io.Aborted) Fail("our encode failed");
  s.our_file.assign(stream.Memory(), stream.Memory() + stream.Size());
}

// ---------------------------------------------------------------------------

struct Duel {
  const char* name;
  void (*ours)();
  void (*plain)();
  const char* plain_name;
  bool counted;  // also compared under callgrind (functions bench_ours_<name>, bench_plain_<name>)
};

const Duel kDuels[] = {
    {"decode", bench_ours_decode, bench_plain_decode, "plain libjpeg-turbo", true},
    {"encode", bench_ours_encode, bench_plain_encode, "plain libjpeg-turbo", true},
    {"encode", bench_ours_encode, PlainEncodeFromBitmapRows, "plain, same rows  ", false},
};

void Prepare(const Options& options) {
  State& s = g_state;
  s.width = options.width;
  s.height = options.height;
  s.picture = MakePhoto(s.width, s.height, 6);
  s.file = PlainEncode(PictureRows(), s.width, s.height);
  s.file_stream.WriteBuffer(s.file.data(), int64_t(s.file.size()));
  s.source_bitmap = std::make_unique<snaphook::TIEBitmap>();
  s.source_bitmap->Allocate(s.width, s.height, snaphook::ieplRGB24);
  for (int y = 0; y < s.height; ++y) {
    std::memcpy(s.source_bitmap->RowPointer(y), s.picture.data() + size_t(y) * size_t(s.width) * 3,
                size_t(s.width) * 3);
  }
}

void CheckSameResults() {
  State& s = g_state;
  bench_ours_decode();
  bench_plain_decode();
  if (s.decoded->Width() != s.width || s.decoded->Height() != s.height) Fail("our decode has the wrong size");
  const size_t stride = size_t(s.width) * 3;
  for (size_t y = 0; y * stride < s.plain_decoded.size(); ++y) {
    if (std::memcmp(s.decoded->RowPointer(int(y)), s.plain_decoded.data() + y * stride, stride) != 0) {
      Fail("decoded rows differ from the plain loop's");
    }
  }
  bench_ours_encode();
  bench_plain_encode();
  if (s.our_file != s.plain_output) Fail("our file differs from the plain loop's");
}

// Instructions counted by callgrind inside `function` when this program runs `only` once.
long long CallgrindCount(const char* self, const Options& options, const std::string& only, const char* function) {
  const std::string command = "valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=" +
                              std::string(function) + " " + self + " --only " + only + " --size " +
                              std::to_string(options.width) + "x" + std::to_string(options.height) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long long count = -1;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* found = std::strstr(line, "Collected :");
    if (found != nullptr) count = std::atoll(found + std::strlen("Collected :"));
  }
  pclose(pipe);
  return count;
}

void RunCallgrind(const char* self, const Options& options) {
  if (std::system("valgrind --version > /dev/null 2>&1") != 0) {
    std::printf("callgrind: valgrind not found, skipped\n");
    return;
  }
  for (const Duel& duel : kDuels) {
    if (!duel.counted) continue;
    const std::string name = duel.name;
    const long long ours = CallgrindCount(self, options, "ours-" + name, ("bench_ours_" + name).c_str());
    const long long plain = CallgrindCount(self, options, "plain-" + name, ("bench_plain_" + name).c_str());
    std::printf("callgrind %-7s ours %14lld instr  plain %14lld instr  ratio %.4f (target <= %.2f)\n", duel.name, ours,
                plain, plain > 0 ? double(ours) / double(plain) : 0.0, kTarget);
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (TakeRunShapeOption(argc, argv, i, options)) continue;
    const std::string arg = argv[i];
    if (arg == "--callgrind") {
      options.callgrind = true;
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
    } else {
      Fail("usage: bench_jpeg [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--callgrind] [--only WHAT]");
    }
  }
  return options;
}

int RunOnly(const std::string& only) {
  for (const Duel& duel : kDuels) {
    if (!duel.counted) continue;
    if (only == std::string("ours-") + duel.name) return duel.ours(), 0;
    if (only == std::string("plain-") + duel.name) return duel.plain(), 0;
  }
  Fail("unknown --only " + only);
}

}  // namespace

int main(int argc, char** argv) {
  // Fixed allocator thresholds: glibc otherwise moves its mmap and trim
  // thresholds as blocks are freed, so whether a run's output buffers come
  // from fresh pages would depend on what ran before it.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1024 << 20);
  const Options options = ParseOptions(argc, argv);
  Prepare(options);
  if (!options.only.empty()) return RunOnly(options.only);
  CheckSameResults();
  std::printf("through VUdezaZeDE; picture %dx%d (%.1f MP), file %.1f MB at quality %d, best of %d interleaved runs "
              "(thread CPU time)\n",
              options.width, options.height, options.width * double(options.height) / 1e6,
              g_state.file.size() / 1e6, kQuality, options.rounds);
  for (const Duel& duel : kDuels) {
    const auto [ours, plain] = RunDuel(options.rounds, Clock::kThreadCpu, duel.ours, duel.plain);
    PrintDuelRow(Formatted("%-7s", duel.name), ours, duel.plain_name, plain, TargetNote(kTarget));
  }
  if (options.callgrind) RunCallgrind(argv[0], options);
  return 0;
}
