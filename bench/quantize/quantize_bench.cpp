// 256-colour quantization of a photograph-like picture: TIEQuantizer (palette
// plus one PaletteIndexOf per pixel) against ImageMagick's QuantizeImage with
// dithering off, both on the same pixels in this process, one thread each.
// Prints the best and median time of each, their ratio, and the PSNR of both
// results against the source.
//
// Usage: bench_quantize [--width W] [--height H] [--rounds N] [--colors C] [--peer 0|1]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <magick/MagickCore.h>

#include "bench/quantize/synthetic_photo.h"
#include "imaging/io/quantize/iequantizer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Defaults give a 4000 x 3000 picture, 256 colours and 3 rounds; ParseOptions overwrites fields
// and then clamps them.
struct Options {
  int width = 4000;
  int height = 3000;
  int rounds = 3;
  int colors = 256;
  bool peer = true;  // --peer 0 times our side alone (for profiling)
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  // Arguments are read as name and value pairs, so a trailing name with no value is ignored and
  // unknown names are skipped silently; atoi yields 0 for a non-number, which the clamps below
  // then raise.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--width") options.width = value;
    else if (name == "--height") options.height = value;
    else if (name == "--rounds") options.rounds = value;
    else if (name == "--colors") options.colors = value;
    else if (name == "--peer") options.peer = value != 0;
  }
  // Rounds of at least 1 keep the Timings vectors non-empty for Best and Median; colours stay
  // within 2..256 because the palette array below has 256 entries.
  options.width = std::max(options.width, 1);
  options.height = std::max(options.height, 1);
  options.rounds = std::max(options.rounds, 1);
  options.colors = std::clamp(options.colors, 2, 256);
  return options;
}

// Mean squared error over every byte, each channel counted on its own, with a and b taken to be
// the same size; identical inputs give 99 dB instead of dividing by zero. Example: an MSE of 1
// gives 10 * log10(65025), about 48.13 dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// FNV-1a of the result, so that runs of different builds can be checked to
// give the same pixels.
uint64_t Checksum(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
  return hash;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Palette plus remap: every pixel replaced by its palette colour.
double QuantizeOurs(const Options& o, const std::vector<uint8_t>& source,
                    std::vector<uint8_t>& result) {
  // The clock starts before the quantizer is built, so the time covers both making the palette and
  // remapping every pixel; rows are packed at 3 * width bytes.
  const auto start = Clock::now();
  snaphook::BgrPixelBuffer pixels(source.data(), o.width, o.height, std::ptrdiff_t{3} * o.width);
  snaphook::TIEColorTriple palette[256];
  snaphook::TIEQuantizer quantizer(pixels, palette, o.colors);
  const size_t count = static_cast<size_t>(o.width) * o.height;
  const auto* in = reinterpret_cast<const snaphook::TIEColorTriple*>(source.data());
  auto* out = reinterpret_cast<snaphook::TIEColorTriple*>(result.data());
  // Each pixel is viewed as a colour triple in place and replaced by its palette entry.
  for (size_t i = 0; i < count; ++i) out[i] = palette[quantizer.PaletteIndexOf(in[i])];
  return Milliseconds(Clock::now() - start);
}

class MagickPeer {
public:
  // The source is handed to ImageMagick once, untimed; if that fails the program exits with status
  // 2.
  MagickPeer(const Options& o, const std::vector<uint8_t>& source) : options_(o) {
    exception_ = AcquireExceptionInfo();
    image_ = ConstituteImage(o.width, o.height, "BGR", CharPixel, source.data(), exception_);
    if (!image_) {
      std::fprintf(stderr, "ImageMagick could not take the picture\n");
      std::exit(2);
    }
  }
  ~MagickPeer() {
    DestroyImage(image_);
    DestroyExceptionInfo(exception_);
  }
  // The destructor frees image_ and exception_, so a copy would free them twice.
  MagickPeer(const MagickPeer&) = delete;
  MagickPeer& operator=(const MagickPeer&) = delete;

  // Each call clones the untouched image so every round quantizes the original pixels; cloning and
  // exporting fall outside the timed interval, which covers QuantizeImage alone.
  double Quantize(std::vector<uint8_t>& result) {
    Image* copy = CloneImage(image_, 0, 0, MagickTrue, exception_);
    QuantizeInfo info;
    GetQuantizeInfo(&info);
    info.number_colors = static_cast<size_t>(options_.colors);
    info.colorspace = sRGBColorspace;
    // A tree depth of 0 lets ImageMagick choose the depth; dithering is switched off in both
    // fields.
    info.tree_depth = 0;
    info.dither = MagickFalse;
    info.dither_method = NoDitherMethod;
    const auto start = Clock::now();
    QuantizeImage(&info, copy);
    const double ms = Milliseconds(Clock::now() - start);
    ExportImagePixels(copy, 0, 0, options_.width, options_.height, "BGR", CharPixel,
                      result.data(), exception_);
    DestroyImage(copy);
    return ms;
  }

private:
  Options options_;
  ExceptionInfo* exception_;
  Image* image_;
};

// Median takes the upper middle element for an even count: four sorted times [1, 2, 3, 4] give
// index 2, the value 3.
struct Timings {
  std::vector<double> ms;
  double Best() const { return *std::min_element(ms.begin(), ms.end()); }
  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  // MagickCore must be started before any other call, and its thread limit of 1 matches our
  // single-threaded side.
  MagickCoreGenesis(argv[0], MagickFalse);
  SetMagickResourceLimit(ThreadResource, 1);
  // The fixed seed keeps the picture, and so the checksum, the same from run to run.
  const std::vector<uint8_t> source = snaphook::bench::SyntheticPhoto(o.width, o.height, 4242);
  std::vector<uint8_t> ours(source.size());
  std::vector<uint8_t> theirs(source.size());
  Timings ours_ms;
  Timings theirs_ms;
  {
    // The block ends before MagickCoreTerminus, so the peer's images are destroyed while
    // MagickCore is still running.
    MagickPeer peer(o, source);
    // One untimed warm-up each, then interleaved rounds.
    QuantizeOurs(o, source, ours);
    if (o.peer) peer.Quantize(theirs);
    for (int round = 0; round < o.rounds; ++round) {
      ours_ms.ms.push_back(QuantizeOurs(o, source, ours));
      if (o.peer) theirs_ms.ms.push_back(peer.Quantize(theirs));
    }
  }
  const double ours_psnr = Psnr(source, ours);
  // With the peer off, theirs is never filled, so only our line is printed.
  if (!o.peer) {
    std::printf("RESULT tool=snaphook op=quantize-%d w=%d h=%d n=%d best_ms=%.1f median_ms=%.1f psnr_db=%.2f checksum=%016llx\n",
                o.colors, o.width, o.height, o.rounds, ours_ms.Best(), ours_ms.Median(), ours_psnr,
                static_cast<unsigned long long>(Checksum(ours)));
    MagickCoreTerminus();
    return 0;
  }
  const double theirs_psnr = Psnr(source, theirs);
  std::printf("RESULT tool=snaphook op=quantize-%d w=%d h=%d n=%d best_ms=%.1f median_ms=%.1f psnr_db=%.2f checksum=%016llx\n",
              o.colors, o.width, o.height, o.rounds, ours_ms.Best(), ours_ms.Median(), ours_psnr,
              static_cast<unsigned long long>(Checksum(ours)));
  std::printf("RESULT tool=imagemagick op=quantize-%d w=%d h=%d n=%d best_ms=%.1f median_ms=%.1f psnr_db=%.2f\n",
              o.colors, o.width, o.height, o.rounds, theirs_ms.Best(), theirs_ms.Median(), theirs_psnr);
  // A ratio above 1 means ImageMagick took longer; a positive PSNR difference means our result is
  // closer to the source.
  std::printf("RATIO imagemagick/snaphook median=%.2f best=%.2f psnr_diff_db=%+.2f\n",
              theirs_ms.Median() / ours_ms.Median(), theirs_ms.Best() / ours_ms.Best(),
              ours_psnr - theirs_psnr);
  MagickCoreTerminus();
  return 0;
}
