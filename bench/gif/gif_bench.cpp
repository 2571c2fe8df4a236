// GIF decoding through the I/O component (VUdezaZeDE with our codec and LZW
// routines) against giflib, in one process on the same file:
//   ours   - LoadGifStream from a memory stream (filled once, untimed) into a
//            caller's in-memory TIEBitmap that every run reuses (the picture
//            in blue, green, red plus its mask and alpha channel);
//   giflib - DGifSlurp from memory, then frame 0 expanded through its colour
//            map to red, green, blue rows in a reused buffer.
// The file is a 256-colour picture made with giflib's encoder. Both sides
// must give the same colours, which is checked. Runs alternate; the best of
// N runs (thread CPU time) is compared. The component's own cost per call is
// measured on a 1x1 file and printed on a line of its own.
// Usage: bench_gif [--smoke] [--rounds N] [--size WIDTHxHEIGHT]

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace {

using namespace snaphook::bench;
constexpr double kTarget = 0.80;

// A "plasma" of 256 indexes with a little grain, as a photo reduced to a
// palette looks to the LZW coder.
Bytes MakeIndexes(int width, int height) {
  Bytes indexes(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double value = 0.6 * ValueNoise(x, y, 211, 1) + 0.4 * ValueNoise(x, y, 37, 2);
      const int grain = int(Hash(uint32_t(x), uint32_t(y), 7) % 5) - 2;
      indexes[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(int(value * 255) + grain, 0, 255));
    }
  }
  return indexes;
}

int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

Bytes EncodeWithGiflib(const Bytes& indexes, int width, int height) {
  Bytes file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, WriteToBytes, &error);
  if (!gif) Fail("EGifOpen failed");
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = {GifByteType(i), GifByteType(Hash(uint32_t(i), 0, 3)), GifByteType(255 - i)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  if (EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_ERROR ||
      EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) {
    Fail("giflib header failed");
  }
  for (int y = 0; y < height; ++y) {
    if (EGifPutLine(gif, const_cast<GifPixelType*>(indexes.data() + size_t(y) * size_t(width)), width) == GIF_ERROR)
      Fail("EGifPutLine failed");
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) == GIF_ERROR) Fail("EGifCloseFile failed");
  return file;
}

struct State {
  int width = 0;
  int height = 0;
  Bytes file;
  snaphook::toolkit::TMemoryStream file_stream;
  snaphook::toolkit::TMemoryStream tiny_stream;
  std::unique_ptr<snaphook::VUdezaZeDE> io;
  snaphook::TIEBitmap bitmap;  // in memory, reused by every load
  Bytes giflib_rgb;            // reused by every giflib decode
};

State g_state;

struct MemorySource {
  const Bytes* bytes;
  size_t at;
};

int ReadFromBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  const size_t n = std::min(size_t(length), source->bytes->size() - source->at);
  std::memcpy(out, source->bytes->data() + source->at, n);
  source->at += n;
  return int(n);
}

void GiflibDecode() {
  State& s = g_state;
  MemorySource source{&s.file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadFromBytes, &error);
  if (!gif || DGifSlurp(gif) == GIF_ERROR || gif->ImageCount < 1) Fail("giflib decode failed");
  const SavedImage& image = gif->SavedImages[0];
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  const size_t count = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
  s.giflib_rgb.resize(count * 3);
  uint8_t* out = s.giflib_rgb.data();
  for (size_t i = 0; i < count; ++i) {
    const GifColorType& c = map->Colors[image.RasterBits[i]];
    out[3 * i] = c.Red;
    out[3 * i + 1] = c.Green;
    out[3 * i + 2] = c.Blue;
  }
  DGifCloseFile(gif, &error);
}

void OurDecode() {
  State& s = g_state;
  s.file_stream.SetPosition(0);
  s.io->LoadGifStream(s.file_stream);
  if (s.io->Aborted) Fail("our decode failed");
}

void Prepare(const RunShape& options) {
  State& s = g_state;
  s.width = options.width;
  s.height = options.height;
  s.file = EncodeWithGiflib(MakeIndexes(s.width, s.height), s.width, s.height);
  s.file_stream.WriteBuffer(s.file.data(), int64_t(s.file.size()));
  const Bytes tiny = EncodeWithGiflib({7}, 1, 1);
  s.tiny_stream.WriteBuffer(tiny.data(), int64_t(tiny.size()));
  snaphook::InstallLzwHooks();
  s.bitmap.SetLocation(snaphook::ieblMemory);
  s.io = std::make_unique<snaphook::VUdezaZeDE>();
  s.io->SetAttachedIEBitmap(&s.bitmap);
}

void CheckSameColours() {
  State& s = g_state;
  OurDecode();
  GiflibDecode();
  if (s.bitmap.Width() != s.width || s.bitmap.Height() != s.height) Fail("our picture has the wrong size");
  for (int y = 0; y < s.height; ++y) {
    const int x =
        FirstBgrRgbMismatch(s.bitmap.RowPointer(y), s.giflib_rgb.data() + size_t(y) * size_t(s.width) * 3, s.width);
    if (x >= 0) Fail("colours differ from giflib's at " + std::to_string(x) + "," + std::to_string(y));
  }
}

// The component's own cost of one load: a 1x1 file, averaged over many calls.
double ComponentOverheadUs() {
  State& s = g_state;
  constexpr int kCalls = 2000;
  const double elapsed = TimeMs(Clock::kThreadCpu, [&] {
    for (int i = 0; i < kCalls; ++i) {
      s.tiny_stream.SetPosition(0);
      s.io->LoadGifStream(s.tiny_stream);
    }
  });
  if (s.io->Aborted) Fail("the 1x1 load failed");
  return elapsed * 1e3 / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
  const RunShape options = ParseRunShape(argc, argv, {}, "bench_gif [--smoke] [--rounds N] [--size WIDTHxHEIGHT]");
  Prepare(options);
  CheckSameColours();
  const auto [ours, giflib] = RunDuel(options.rounds, Clock::kThreadCpu, OurDecode, GiflibDecode);
  std::printf("through VUdezaZeDE; picture %dx%d (%.1f MP), 256 colours, file %.1f MB, best of %d interleaved runs "
              "(thread CPU time)\n",
              options.width, options.height, options.width * double(options.height) / 1e6, g_state.file.size() / 1e6,
              options.rounds);
  PrintDuelRow("decode", ours, "giflib DGifSlurp + RGB", giflib, TargetNote(kTarget));
  std::printf("component overhead per load (1x1 file): %.2f us\n", ComponentOverheadUs());
  return 0;
}
