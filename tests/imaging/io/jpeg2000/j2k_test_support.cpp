#include "tests/imaging/io/jpeg2000/j2k_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace snaphook::testing {

namespace fs = std::filesystem;

namespace {

// Keeps the colour channels: grey + alpha becomes grey, RGBA becomes RGB.
Raster WithoutAlpha(const Raster& raster) {
  if (raster.channels != 2 && raster.channels != 4) return raster;
  Raster out = raster;
  out.channels = raster.channels - 1;
  out.samples.clear();
  out.samples.reserve(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height) * out.channels);
  for (int y = 0; y < raster.rows; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      for (int c = 0; c < out.channels; ++c) out.samples.push_back(raster.At(x, y, c));
    }
  }
  return out;
}

Raster Comparable(const Raster& raster, int channels) {
  Raster out = To8Bit(raster);
  if (out.channels != channels) out = ToRgb(out);
  return out;
}

}  // namespace

std::optional<Raster> ReferenceDecode(const fs::path& file) {
  ScratchDir scratch;
  const fs::path output = scratch / "reference.pnm";
  const std::string command = std::string(SNAPHOOK_OPJ_DECOMPRESS) + " -upsample -quiet -i '" + file.string() +
                              "' -o '" + output.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !fs::exists(output)) return std::nullopt;
  std::optional<Raster> raster = ReadPnm(output);
  if (!raster) return std::nullopt;
  return WithoutAlpha(*raster);
}

std::optional<Raster> ReferenceDecode(const Bytes& file, const std::string& extension) {
  ScratchDir scratch;
  const fs::path input = scratch.WriteFile("input" + extension, std::string(file.begin(), file.end()));
  return ReferenceDecode(input);
}

std::optional<Raster> ReadPgx(const fs::path& file) {
  const Bytes bytes = ReadBytes(file);
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n') ++end;
  std::istringstream header(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end)));
  std::string magic, order, sign_or_depth;
  header >> magic >> order;
  int depth = 0;
  bool is_signed = false;
  header >> sign_or_depth;
  if (sign_or_depth == "+" || sign_or_depth == "-") {
    is_signed = sign_or_depth == "-";
    header >> depth;
  } else {
    is_signed = sign_or_depth[0] == '-';
    depth = std::abs(std::stoi(sign_or_depth));
  }
  Raster raster;
  header >> raster.width >> raster.height;
  if (magic != "PG" || depth < 1 || depth > 16 || raster.width <= 0 || raster.height <= 0) return std::nullopt;
  const size_t bytes_per_sample = depth > 8 ? 2 : 1;
  const size_t count = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
  if (bytes.size() < end + 1 + count * bytes_per_sample) return std::nullopt;
  raster.channels = 1;
  raster.maxval = (1 << depth) - 1;
  raster.rows = raster.height;
  const uint8_t* p = bytes.data() + end + 1;
  const bool big_endian = order == "ML";
  for (size_t i = 0; i < count; ++i) {
    int v = bytes_per_sample == 1 ? p[i]
                                  : (big_endian ? (p[2 * i] << 8) | p[2 * i + 1] : (p[2 * i + 1] << 8) | p[2 * i]);
    if (is_signed) {
      // Sign-extend, then lift by half the range as the reader does.
      const int sign_bit = 1 << (depth - 1);
      v &= raster.maxval;
      if (v & sign_bit) v -= 1 << depth;
      v += sign_bit;
    }
    raster.samples.push_back(static_cast<uint16_t>(v));
  }
  return raster;
}

int MaxDifference(const Raster& expected, const Raster& actual) {
  if (expected.width != actual.width || expected.height != actual.height) return -1;
  const int channels = std::max(expected.channels, actual.channels);
  const Raster a = Comparable(expected, channels);
  const Raster b = Comparable(actual, channels);
  if (a.samples.size() != b.samples.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) worst = std::max(worst, std::abs(a.samples[i] - b.samples[i]));
  return worst;
}

double Psnr(const Raster& expected, const Raster& actual) {
  const int channels = std::max(expected.channels, actual.channels);
  const Raster a = Comparable(expected, channels);
  const Raster b = Comparable(actual, channels);
  double sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double d = double(a.samples[i]) - double(b.samples[i]);
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  const double mse = sum / static_cast<double>(a.samples.size());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

void ReadJ2k(const Bytes& file, J2kRead& out, bool params_only, uint64_t max_pixels) {
  auto stream = StreamOf(file);
  TIOProgressContext progress;
  progress.AbortFlag = &out.aborted;
  ReadJpeg2000Stream(*stream, out.bitmap, out.params, params_only, progress, max_pixels);
}

Bytes WriteJ2k(TIEBitmap& bitmap, TIOParamsVals& params, TJpeg2000Kind kind, bool* aborted) {
  toolkit::TMemoryStream stream;
  bool flag = false;
  TIOProgressContext progress;
  progress.AbortFlag = &flag;
  WriteJpeg2000Stream(stream, bitmap, params, kind, progress);
  if (aborted) *aborted = flag;
  return BytesOf(stream);
}

void PaintPattern(TIEBitmap& bitmap, int width, int height, TIEPixelLayout layout) {
  bitmap.Allocate(width, height, layout);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    if (layout == ieplBilevel) {
      for (int b = 0; b < bitmap.RowBytes(); ++b) row[b] = 0;
      for (int x = 0; x < width; ++x) {
        if (((x * 7 + y * 3) % 5) < 2) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else {
      for (int x = 0; x < width; ++x) {
        row[3 * x] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
        row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
        row[3 * x + 2] = static_cast<uint8_t>((x * 31 + y * 17) & 0xFF);
      }
    }
  }
}

}  // namespace snaphook::testing
