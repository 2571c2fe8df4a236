// WebP and AVIF decoding through the I/O component (VUdezaZeDE with our
// codecs, registered as ids 15 and 16) against plain library loops, in one
// process on the same 12-megapixel picture:
//   webp - LoadFromStreamAs(stream, WebP) from a memory stream (filled once,
//          untimed) into a caller's in-memory TIEBitmap, reused by every
//          load, against WebPDecodeBGRInto from the same bytes into a
//          reused buffer;
//   avif - LoadFromStreamAs(stream, AVIF) the same way, against libavif's
//          parse, decode and YUV-to-BGR conversion into a reused buffer,
//          both with libavif's default decoder and one thread.
// The files are made once (untimed) by the plain encoders: WebP lossy at
// quality 75, AVIF 8-bit 4:2:0 at quantizer 25. Both sides must produce the
// same pixels, which is checked. Runs alternate between us and the plain
// loop; the best of N runs (process CPU time: dav1d decodes on a worker
// thread of its own even when given one thread) is compared.
// Usage: bench_webp_avif [--smoke] [--rounds N] [--size WIDTHxHEIGHT]

#include <avif/avif.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/avif/avif_codec.h"
#include "imaging/io/webp/webp_codec.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
constexpr double kTarget = 1.05;

Bytes EncodeWebp(const Bytes& bgr, int width, int height) {
  uint8_t* output = nullptr;
  const size_t size = WebPEncodeBGR(bgr.data(), width, height, width * 3, 75, &output);
  if (size == 0) Fail("plain WebP encode failed");
  Bytes file(output, output + size);
  WebPFree(output);
  return file;
}

Bytes EncodeAvif(const Bytes& bgr, int width, int height) {
  avifImage* image = avifImageCreate(uint32_t(width), uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV420);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.pixels = const_cast<uint8_t*>(bgr.data());
  rgb.rowBytes = uint32_t(width) * 3;
  if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK) Fail("plain AVIF conversion failed");
  avifEncoder* encoder = avifEncoderCreate();
  encoder->minQuantizer = encoder->maxQuantizer = 25;
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->maxThreads = 2;
  avifRWData output = AVIF_DATA_EMPTY;
  if (avifEncoderWrite(encoder, image, &output) != AVIF_RESULT_OK) Fail("plain AVIF encode failed");
  Bytes file(output.data, output.data + output.size);
  avifRWDataFree(&output);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  return file;
}

struct Subject {
  Bytes file;
  snaphook::toolkit::TMemoryStream stream;  // the same bytes, for our reader
  Bytes plain_pixels;                       // the plain loop's reused buffer (BGR)
  std::unique_ptr<snaphook::TIEBitmap> decoded;
};

struct State {
  RunShape options;
  Subject webp;
  Subject avif;
};

State g_state;

// ---------------------------------------------------------------------------
// The plain loops.

extern "C" __attribute__((noinline)) void bench_plain_webp() {
  Subject& s = g_state.webp;
  const int stride = g_state.options.width * 3;
  s.plain_pixels.resize(size_t(stride) * size_t(g_state.options.height));
  if (!WebPDecodeBGRInto(s.file.data(), s.file.size(), s.plain_pixels.data(), s.plain_pixels.size(), stride))
    Fail("plain WebP decode failed");
}

extern "C" __attribute__((noinline)) void bench_plain_avif() {
  Subject& s = g_state.avif;
  avifDecoder* decoder = avifDecoderCreate();
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (avifDecoderSetIOMemory(decoder, s.file.data(), s.file.size()) != AVIF_RESULT_OK ||
      avifDecoderParse(decoder) != AVIF_RESULT_OK || avifDecoderNextImage(decoder) != AVIF_RESULT_OK) {
    Fail("plain AVIF decode failed");
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, decoder->image);
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  rgb.rowBytes = decoder->image->width * 3;
  s.plain_pixels.resize(size_t(rgb.rowBytes) * decoder->image->height);
  rgb.pixels = s.plain_pixels.data();
  if (avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK) Fail("plain AVIF conversion failed");
  avifDecoderDestroy(decoder);
}

// ---------------------------------------------------------------------------
// Our codecs, through the component, on a caller's bitmap kept in memory.

void OurLoad(Subject& s, snaphook::TIOFileTypeId id) {
  s.stream.SetPosition(0);
  snaphook::VUdezaZeDE io;
  io.SetAttachedIEBitmap(s.decoded.get());
  io.LoadFromStreamAs(s.stream, id);
  if (io.Aborted) Fail("our decode failed");
}

extern "C" __attribute__((noinline)) void bench_ours_webp() { OurLoad(g_state.webp, snaphook::ioftWebP); }
extern "C" __attribute__((noinline)) void bench_ours_avif() { OurLoad(g_state.avif, snaphook::ioftAVIF); }

// ---------------------------------------------------------------------------

void PrepareSubject(Subject& s, Bytes file) {
  s.file = std::move(file);
  s.stream.WriteBuffer(s.file.data(), int64_t(s.file.size()));
  s.decoded = std::make_unique<snaphook::TIEBitmap>();
  s.decoded->SetLocation(snaphook::ieblMemory);
}

void CheckSameResults(Subject& s, const char* name, void (*ours)(), void (*plain)()) {
  ours();
  plain();
  const int width = g_state.options.width;
  const size_t stride = size_t(width) * 3;
  if (s.decoded->Width() != width || s.decoded->Height() != g_state.options.height)
    Fail(std::string(name) + ": wrong decoded size");
  for (int y = 0; y < g_state.options.height; ++y)
    if (std::memcmp(s.decoded->RowPointer(y), s.plain_pixels.data() + stride * size_t(y), stride) != 0)
      Fail(std::string(name) + ": decoded rows differ");
}

struct Duel {
  const char* name;
  const char* peer;
  void (*ours)();
  void (*plain)();
};

}  // namespace

int main(int argc, char** argv) {
  const RunShape options =
      ParseRunShape(argc, argv, {.rounds = 5}, "bench_webp_avif [--smoke] [--rounds N] [--size WIDTHxHEIGHT]");
  g_state.options = options;
  {
    const Bytes picture = MakePhoto(options.width, options.height, 3);
    PrepareSubject(g_state.webp, EncodeWebp(picture, options.width, options.height));
    PrepareSubject(g_state.avif, EncodeAvif(picture, options.width, options.height));
  }
  CheckSameResults(g_state.webp, "WebP", bench_ours_webp, bench_plain_webp);
  CheckSameResults(g_state.avif, "AVIF", bench_ours_avif, bench_plain_avif);
  std::printf("through VUdezaZeDE; picture %dx%d (%.1f MP) RGB 8-bit; WebP lossy q75 %.2f MB, AVIF 4:2:0 q25 %.2f MB; "
              "best of %d interleaved runs (process CPU time)\n",
              options.width, options.height, options.width * double(options.height) / 1e6,
              g_state.webp.file.size() / 1e6, g_state.avif.file.size() / 1e6, options.rounds);
  const Duel duels[] = {{"WebP", "libwebp", bench_ours_webp, bench_plain_webp},
                        {"AVIF", "libavif", bench_ours_avif, bench_plain_avif}};
  for (const Duel& duel : duels) {
    // Process CPU time: dav1d decodes on a worker thread of its own.
    const auto [ours, plain] = RunDuel(options.rounds, Clock::kProcessCpu, duel.ours, duel.plain);
    PrintDuelRow(Formatted("%-5s decode ", duel.name), ours, Formatted("plain %-8s", duel.peer), plain,
                 TargetNote(kTarget));
  }
  return 0;
}
