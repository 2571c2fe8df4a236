#pragma once
// Helpers of the JPEG 2000 tests: opj_decompress as the reference decoder,
// PGX references, our codec through memory streams, and a per-sample
// comparison that reports the largest difference.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "imaging/io/jpeg2000/iej2000.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"
#include "tests/support/codec_harness.h"

namespace snaphook::testing {

// opj_decompress's picture of a file (components upsampled to the picture's
// size, alpha dropped), or nullopt when it refuses the file.
std::optional<Raster> ReferenceDecode(const std::filesystem::path& file);
// The same for bytes in memory; `extension` is ".jp2" or ".j2k".
std::optional<Raster> ReferenceDecode(const Bytes& file, const std::string& extension);

// One PGX file (one component, any precision, either byte order).
std::optional<Raster> ReadPgx(const std::filesystem::path& file);

// The largest per-sample difference of two pictures after To8Bit and, when
// their channel counts differ, ToRgb; -1 when their sizes differ.
int MaxDifference(const Raster& expected, const Raster& actual);
// Peak signal-to-noise ratio in dB over the samples after To8Bit (both
// pictures of one size and channel count); infinity when they are equal.
double Psnr(const Raster& expected, const Raster& actual);

struct J2kRead {
  bool aborted = false;
  TIOParamsVals params;
  TIEBitmap bitmap;
};
// Our reader straight on the bytes.
void ReadJ2k(const Bytes& file, J2kRead& out, bool params_only = false, uint64_t max_pixels = 0);

// Our writer on a bitmap; `aborted` receives the flag.
Bytes WriteJ2k(TIEBitmap& bitmap, TIOParamsVals& params, TJpeg2000Kind kind, bool* aborted = nullptr);

// A bitmap of the given layout with a deterministic pattern in every pixel.
void PaintPattern(TIEBitmap& bitmap, int width, int height, TIEPixelLayout layout);

}  // namespace snaphook::testing
