// Resampling speed (on TIEBitmaps) next to the peers a user would otherwise pick, in one run
// and on the same in-memory picture: libvips vips_reduce (Lanczos3, reduction
// only), Pillow Image.resize (LANCZOS, timed inside its own process) and
// stb_image_resize (Mitchell, triangle). Configurations run in interleaved
// rounds and the best round counts.
//
//   bench_resample [--smoke] [--rounds N] [--no-pillow] [--only TEXT]
//
// --smoke uses a small picture and one round, and skips Pillow; --only keeps
// the configurations whose name contains TEXT (for profiling).

#include <stb/stb_image_resize.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/resample/synthetic_photo.h"
#include "imaging/processing/resample.h"
#include "imaging/storage/iebitmap.h"

namespace {

// Source and destination buffers shared by the peers; Pixels holds Width*Height*3 bytes.
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // unpadded BGR rows
};

// A zero-filled destination of the given size.
Picture Blank(int width, int height) { return {width, height, std::vector<uint8_t>(size_t(width) * height * 3)}; }

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One timed configuration; Run returns milliseconds (negative = not available).
struct Config {
  // Groups configurations for printing, and the ratios are only formed within one case.
  std::string Case;  // "down" or "up"
  std::string Name;
  // Returns elapsed milliseconds, or a negative value when the peer could not run; main drops
  // negative results.
  std::function<double()> Run;
  std::vector<double> Times;
  // -1 when no round succeeded, which the report prints as n/a.
  double Best() const { return Times.empty() ? -1 : *std::min_element(Times.begin(), Times.end()); }
};

double Timed(const std::function<void()>& work) {
  const double start = NowMs();
  work();
  return NowMs() - start;
}

// The input image is built outside the timer. Because libvips computes pixels only on demand,
// writing the result to memory is inside the timed region. The shrink factors are source size over
// target size, for example 4000/1000 = 4.
double VipsReduce(Picture& source, int width, int height) {
  VipsImage* in = vips_image_new_from_memory(source.Pixels.data(), source.Pixels.size(), source.Width, source.Height, 3,
                                             VIPS_FORMAT_UCHAR);
  if (in == nullptr) return -1;
  const double ms = Timed([&] {
    VipsImage* out = nullptr;
    if (vips_reduce(in, &out, double(source.Width) / width, double(source.Height) / height, "kernel",
                    VIPS_KERNEL_LANCZOS3, nullptr) == 0) {
      size_t size = 0;
      g_free(vips_image_write_to_memory(out, &size));
      g_object_unref(out);
    }
  });
  g_object_unref(in);
  return ms;
}

double Stb(Picture& source, Picture& target, stbir_filter filter) {
  return Timed([&] {
    // Stride 0 means packed rows, with three channels, no alpha, clamped edges and a linear colour
    // space, so no sRGB conversion is done. The target buffer is reused on every call.
    stbir_resize_uint8_generic(source.Pixels.data(), source.Width, source.Height, 0, target.Pixels.data(), target.Width,
                               target.Height, 0, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, filter,
                               STBIR_COLORSPACE_LINEAR, nullptr);
  });
}

// Pillow in its own process: it loads the raw picture untimed, warms up once
// and prints the milliseconds of one timed resize.
double Pillow(const std::string& rawFile, const Picture& source, int width, int height) {
  // PILLOW_SCRIPT is a string-literal macro that is joined to the neighbouring literal at compile
  // time.
  const std::string command = "/usr/bin/python3 " PILLOW_SCRIPT " " + rawFile + " " + std::to_string(source.Width) +
                              " " + std::to_string(source.Height) + " lanczos " + std::to_string(width) + " " +
                              std::to_string(height) + " 1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double ms = -1;
  // Unparsable output or a non-zero exit status both give -1, so a broken Python setup shows up as
  // n/a instead of stopping the run.
  if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
  return pclose(pipe) == 0 ? ms : -1;
}

std::string WriteRaw(const Picture& picture, const std::string& name) {
  // Pillow reads RGB; the byte order does not change its speed.
  const auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".raw");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  std::fwrite(picture.Pixels.data(), 1, picture.Pixels.size(), f);
  std::fclose(f);
  return path.string();
}

// Our pictures live in TIEBitmaps (in memory, as pictures of this size are
// unless memory is short), holding the same pixels as the peers' buffers.
std::unique_ptr<snaphook::TIEBitmap> PictureOf(Picture& picture) {
  // Each row is copied separately so that the bitmap's own row layout is respected while the
  // source stays unpadded.
  auto bitmap = std::make_unique<snaphook::TIEBitmap>();
  bitmap->Allocate(picture.Width, picture.Height, snaphook::ieplRGB24);
  for (int y = 0; y < picture.Height; ++y)
    std::memcpy(bitmap->RowPointer(y), picture.Pixels.data() + size_t(y) * picture.Width * 3,
                size_t(picture.Width) * 3);
  return bitmap;
}

double Ours(snaphook::TIEBitmap& source, snaphook::TIEBitmap& target, snaphook::TResampleFilter filter) {
  return Timed([&] { snaphook::ResampleFiltered(source, target, filter); });
}

void PrintRatio(const std::map<std::string, const Config*>& byName, const std::string& ours, const std::string& peer) {
  const auto a = byName.find(ours), b = byName.find(peer);
  // A pair is skipped when either side is absent (filtered by --only, or Pillow turned off) or has
  // no valid time.
  if (a == byName.end() || b == byName.end() || a->second->Best() <= 0 || b->second->Best() <= 0) return;
  // For example, 12 ms against 20 ms prints 0.60.
  std::printf("  %-34s / %-34s = %.2f\n", ours.c_str(), peer.c_str(), a->second->Best() / b->second->Best());
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false, pillow = true;
  std::string only;
  int rounds = 7;
  // Unknown arguments are ignored, and a trailing --rounds or --only with no value is ignored too;
  // a non-numeric round count becomes 0 and then 1.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--smoke"))
      smoke = true;
    else if (!std::strcmp(argv[i], "--no-pillow"))
      pillow = false;
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
  }
  // Smoke mode overrides any --rounds or Pillow setting given before it.
  if (smoke) rounds = 1, pillow = false;
  if (VIPS_INIT(argv[0])) return 1;
  // One thread puts libvips on the same footing as the single-threaded peers, and with the
  // operation cache off, repeated reduces cannot be answered from earlier results.
  vips_concurrency_set(1);
  vips_cache_set_max(0);

  // Downscaling goes 4000x3000 to 1000x750, and upscaling goes 800x600 to 2400x1800 (one tenth of
  // these in smoke mode).
  const int bigWidth = smoke ? 400 : 4000, bigHeight = smoke ? 300 : 3000;
  const int smallWidth = smoke ? 80 : 800, smallHeight = smoke ? 60 : 600;
  Picture big{bigWidth, bigHeight, snaphook::bench::SyntheticPhoto(bigWidth, bigHeight, 4242)};
  Picture small{smallWidth, smallHeight, snaphook::bench::SyntheticPhoto(smallWidth, smallHeight, 7)};
  Picture down = Blank(bigWidth / 4, bigHeight / 4);
  Picture up = Blank(smallWidth * 3, smallHeight * 3);
  auto ourBig = PictureOf(big), ourSmall = PictureOf(small), ourDown = PictureOf(down), ourUp = PictureOf(up);
  // Raw files are written only when Pillow runs, since it reads them in its own process.
  const std::string bigRaw = pillow ? WriteRaw(big, "resample-big") : "";
  const std::string smallRaw = pillow ? WriteRaw(small, "resample-small") : "";

  // libvips appears only in the down case because vips_reduce only reduces.
  std::vector<Config> configs = {
      {"down", "ours rfLanczos3", [&] { return Ours(*ourBig, *ourDown, snaphook::rfLanczos3); }, {}},
      {"down", "ours rfTriangle", [&] { return Ours(*ourBig, *ourDown, snaphook::rfTriangle); }, {}},
      {"down", "ours rfMitchell", [&] { return Ours(*ourBig, *ourDown, snaphook::rfMitchell); }, {}},
      {"down", "ours ResampleFastLinear", [&] { return Ours(*ourBig, *ourDown, snaphook::rfFastLinear); }, {}},
      {"down", "libvips vips_reduce lanczos3", [&] { return VipsReduce(big, down.Width, down.Height); }, {}},
      {"down", "stb mitchell", [&] { return Stb(big, down, STBIR_FILTER_MITCHELL); }, {}},
      {"down", "stb triangle", [&] { return Stb(big, down, STBIR_FILTER_TRIANGLE); }, {}},
      {"up", "ours rfLanczos3", [&] { return Ours(*ourSmall, *ourUp, snaphook::rfLanczos3); }, {}},
      {"up", "ours rfTriangle", [&] { return Ours(*ourSmall, *ourUp, snaphook::rfTriangle); }, {}},
      {"up", "ours rfMitchell", [&] { return Ours(*ourSmall, *ourUp, snaphook::rfMitchell); }, {}},
      {"up", "ours ResampleFastLinear", [&] { return Ours(*ourSmall, *ourUp, snaphook::rfFastLinear); }, {}},
      {"up", "stb mitchell", [&] { return Stb(small, up, STBIR_FILTER_MITCHELL); }, {}},
      {"up", "stb triangle", [&] { return Stb(small, up, STBIR_FILTER_TRIANGLE); }, {}},
  };
  if (pillow) {
    configs.push_back(
        {"down", "Pillow resize LANCZOS", [&] { return Pillow(bigRaw, big, down.Width, down.Height); }, {}});
    configs.push_back(
        {"up", "Pillow resize LANCZOS", [&] { return Pillow(smallRaw, small, up.Width, up.Height); }, {}});
  }
  // Substring match on the name, applied to both cases.
  if (!only.empty()) std::erase_if(configs, [&](const Config& c) { return c.Name.find(only) == std::string::npos; });
  // One untimed pass lets caches, page faults and Pillow start-up settle before timing.
  for (auto& config : configs) config.Run();  // warm-up
  // Every round runs each configuration once, so changes in machine load fall on all of them
  // alike; only the fastest round counts.
  for (int round = 0; round < rounds; ++round)
    for (auto& config : configs) {
      const double ms = config.Run();
      if (ms >= 0) config.Times.push_back(ms);
    }
  // The raw files are no longer needed once all rounds have finished.
  if (pillow) {
    std::filesystem::remove(bigRaw);
    std::filesystem::remove(smallRaw);
  }

  std::printf(
      "resample: best of %d interleaved rounds, 1 thread; ours and stb write into a reused\n"
      "destination, libvips and Pillow return a new image each time\n",
      rounds);
  for (const char* name : {"down", "up"}) {
    const bool isDown = !std::strcmp(name, "down");
    std::printf("%s: %dx%d -> %dx%d\n", name, isDown ? big.Width : small.Width, isDown ? big.Height : small.Height,
                isDown ? down.Width : up.Width, isDown ? down.Height : up.Height);
    std::map<std::string, const Config*> byName;
    for (const auto& config : configs)
      if (config.Case == name) {
        // Names repeat across cases, so the map is rebuilt per case and holds only that case's
        // entries.
        byName[config.Name] = &config;
        if (config.Best() < 0)
          std::printf("  %-34s       n/a (peer failed to run)\n", config.Name.c_str());
        else
          std::printf("  %-34s %9.2f ms\n", config.Name.c_str(), config.Best());
      }
    std::printf(" ratios (below 1 = ours faster):\n");
    PrintRatio(byName, "ours rfLanczos3", "libvips vips_reduce lanczos3");
    PrintRatio(byName, "ours rfLanczos3", "Pillow resize LANCZOS");
    PrintRatio(byName, "ours rfMitchell", "stb mitchell");
    PrintRatio(byName, "ours rfTriangle", "stb triangle");
    PrintRatio(byName, "ours ResampleFastLinear", "stb triangle");
  }
  vips_shutdown();
  return 0;
}
