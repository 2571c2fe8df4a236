// JPEG 2000 decoding through the I/O component (VUdezaZeDE with our codec)
// against a plain OpenJPEG 2.5 decode, in one process on the same file: a
// 12-megapixel photograph-like picture, encoded once (untimed) by OpenJPEG
// as a lossy JP2 with the 9/7 wavelet at 20:1 (as opj_compress -I -r 20
// makes it), or a file given with --file.
//   decode - LoadJp2Stream from a memory stream into a caller's in-memory
//            TIEBitmap, reused by every load, against opj_read_header +
//            opj_decode + opj_end_decompress on the same bytes (OpenJPEG's
//            planes, no conversion), with the same number of decoder
//            threads; first with one thread, then with two;
//   params - a parameter-only read of the same file (ReadParamsFromStreamAs),
//            printed beside our full decode.
// Both sides must give the same pixels, which is checked. Runs alternate
// between us and the plain decode; the best of N runs is compared: thread
// CPU time with one thread, wall-clock time with two (the machine's other
// load shows in those).
// Usage: bench_jpeg2000 [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--file F.jp2]

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/jpeg2000/iej2000.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
constexpr double kTarget = 1.05;

struct Options : RunShape {
  Options() : RunShape{.rounds = 5} {}
  std::string file;
};

// --- OpenJPEG on memory ------------------------------------------------------

struct Memory {
  Bytes* bytes;
  size_t at = 0;
};

OPJ_SIZE_T MemoryRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& m = *static_cast<Memory*>(user);
  if (m.at >= m.bytes->size()) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, m.bytes->size() - m.at);
  std::memcpy(buffer, m.bytes->data() + m.at, n);
  m.at += n;
  return n;
}
OPJ_SIZE_T MemoryWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& m = *static_cast<Memory*>(user);
  if (m.bytes->size() < m.at + count) m.bytes->resize(m.at + count);
  std::memcpy(m.bytes->data() + m.at, buffer, count);
  m.at += count;
  return count;
}
OPJ_OFF_T MemorySkip(OPJ_OFF_T count, void* user) {
  auto& m = *static_cast<Memory*>(user);
  m.at = size_t(std::max<int64_t>(0, int64_t(m.at) + count));
  return count;
}
OPJ_BOOL MemorySeek(OPJ_OFF_T offset, void* user) {
  static_cast<Memory*>(user)->at = size_t(offset);
  return OPJ_TRUE;
}

opj_stream_t* MemoryStream(Memory& memory, bool input) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(stream, &memory, nullptr);
  if (input) {
    opj_stream_set_user_data_length(stream, memory.bytes->size());
    opj_stream_set_read_function(stream, MemoryRead);
  } else {
    opj_stream_set_write_function(stream, MemoryWrite);
  }
  opj_stream_set_skip_function(stream, MemorySkip);
  opj_stream_set_seek_function(stream, MemorySeek);
  return stream;
}

void Quiet(const char*, void*) {}

Bytes EncodeLossy(int width, int height) {
  opj_image_cmptparm_t parts[3] = {};
  for (auto& part : parts) {
    part.dx = part.dy = 1;
    part.w = OPJ_UINT32(width);
    part.h = OPJ_UINT32(height);
    part.prec = 8;
  }
  opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
  image->x1 = OPJ_UINT32(width);
  image->y1 = OPJ_UINT32(height);
  // The synthetic photograph (as bench_png), one plane per channel.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int channel = 0; channel < 3; ++channel)
        image->comps[channel].data[size_t(y) * size_t(width) + size_t(x)] = PhotoSample(x, y, channel, 6);
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_rates[0] = 20;
  parameters.irreversible = 1;
  parameters.tcp_mct = 1;
  Bytes out;
  Memory memory{&out};
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_stream_t* stream = MemoryStream(memory, false);
  const bool ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) Fail("encoding the picture failed");
  return out;
}

// --- the two sides -------------------------------------------------------------

struct State {
  Options options;
  int threads = 1;
  Bytes file;
  snaphook::toolkit::TMemoryStream file_stream;
  std::unique_ptr<snaphook::TIEBitmap> decoded;
};
State g_state;

opj_image_t* PlainDecode(int threads) {
  Memory memory{&g_state.file};
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(codec, &parameters);
  if (threads > 1) opj_codec_set_threads(codec, threads);
  opj_stream_t* stream = MemoryStream(memory, true);
  opj_image_t* image = nullptr;
  const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                  opj_end_decompress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  if (!ok) Fail("plain decode failed");
  return image;
}

// Decodes and releases the picture, as our reader does with OpenJPEG's
// planes: neither side keeps a picture's worth of planes alive between runs.
extern "C" __attribute__((noinline)) void bench_plain_decode() { opj_image_destroy(PlainDecode(g_state.threads)); }

extern "C" __attribute__((noinline)) void bench_ours_decode() {
  State& s = g_state;
  snaphook::SetJpeg2000DecoderThreads(s.threads);
  s.file_stream.SetPosition(0);
  snaphook::VUdezaZeDE io;
  io.SetAttachedIEBitmap(s.decoded.get());
  io.LoadJp2Stream(s.file_stream);
  if (io.Aborted) Fail("our decode failed");
}

extern "C" __attribute__((noinline)) void bench_ours_params() {
  State& s = g_state;
  s.file_stream.SetPosition(0);
  snaphook::TIEBitmap unused;
  snaphook::VUdezaZeDE io;
  io.SetAttachedIEBitmap(&unused);
  io.ReadParamsFromStreamAs(s.file_stream, snaphook::ioftJP2);
  if (io.Aborted || io.Params().Width != s.decoded->Width()) Fail("our parameter read failed");
}

snaphook::TIEBitmap* InMemoryBitmap() {
  auto* bitmap = new snaphook::TIEBitmap;
  bitmap->SetLocation(snaphook::ieblMemory);
  return bitmap;
}

void CheckSamePixels() {
  State& s = g_state;
  bench_ours_decode();
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> plain(PlainDecode(1), opj_image_destroy);
  const opj_image_t& image = *plain;
  if (image.numcomps < 3 || s.decoded->Width() != int(image.comps[0].w) || s.decoded->Height() != int(image.comps[0].h))
    Fail("the pictures differ in size");
  for (int c = 0; c < 3; ++c) {
    if (image.comps[c].prec != 8 || image.comps[c].dx != 1 || image.comps[c].dy != 1) Fail("not an 8-bit RGB file");
  }
  const int width = s.decoded->Width();
  for (int y = 0; y < s.decoded->Height(); ++y) {
    const uint8_t* row = s.decoded->RowPointer(y);
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      for (int c = 0; c < 3; ++c) {
        if (row[3 * x + 2 - c] != std::clamp(image.comps[c].data[i], 0, 255)) Fail("decoded pixels differ");
      }
    }
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (TakeRunShapeOption(argc, argv, i, options)) continue;
    if (std::string(argv[i]) == "--file" && i + 1 < argc) {
      options.file = argv[++i];
    } else {
      Fail("usage: bench_jpeg2000 [--smoke] [--rounds N] [--size WIDTHxHEIGHT] [--file F.jp2]");
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  State& s = g_state;
  s.options = ParseOptions(argc, argv);
  if (!s.options.file.empty()) {
    std::ifstream in(s.options.file, std::ios::binary);
    if (!in) Fail("cannot read " + s.options.file);
    s.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    s.file = EncodeLossy(s.options.width, s.options.height);
  }
  s.file_stream.WriteBuffer(s.file.data(), int64_t(s.file.size()));
  s.decoded.reset(InMemoryBitmap());
  CheckSamePixels();
  std::printf("through VUdezaZeDE; %s: %dx%d (%.1f MP), JP2 %.2f MB; best of %d interleaved runs\n",
              s.options.file.empty() ? "lossy 9/7 20:1" : s.options.file.c_str(), s.decoded->Width(),
              s.decoded->Height(), s.decoded->Width() * double(s.decoded->Height()) / 1e6, s.file.size() / 1e6,
              s.options.rounds);
  double full_decode = 0;
  for (const int threads : {1, 2}) {
    s.threads = threads;
    const bool wall = threads > 1;
    const auto [ours, plain] =
        RunDuel(s.options.rounds, wall ? Clock::kWall : Clock::kThreadCpu, bench_ours_decode, bench_plain_decode);
    if (threads == 1) full_decode = ours;
    PrintDuelRow(Formatted("decode, %d thread%s (%s):", threads, threads > 1 ? "s" : "",
                           wall ? "wall clock" : "thread CPU"),
                 ours, "plain OpenJPEG", plain, TargetNote(kTarget));
  }
  s.threads = 1;
  const double params = BestOfMs(std::max(s.options.rounds, 5), Clock::kThreadCpu, bench_ours_params);
  std::printf("parameter-only read: %.2f ms, beside %.2f ms for the full decode (1 thread)\n", params, full_decode);
  return 0;
}
