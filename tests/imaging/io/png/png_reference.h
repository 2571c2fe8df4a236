#pragma once
// pngtopam as the reference decoder of the PNG tests, through the codec
// harness: its PAM output with alpha, and our picture and mask in the same
// neutral form.
//
// Two gaps of pngtopam are bridged here: it honours sBIT (shifting samples
// down to the significant bits, and giving up when channels differ) while a
// decoder delivers the stored samples, so files reach it without their sBIT
// chunks; and it leaves RGB colour keys out of its alpha channel (and
// compares grey keys beyond the bit depth uncut), so the key is applied to
// its own stored samples the way libpng applies it.

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/imaging/io/png/png_test_support.h"
#include "tests/support/codec_harness.h"

namespace snaphook::testing {

// The file without its sBIT chunks (as it is when its chunks do not parse).
inline Bytes WithoutSbit(const Bytes& file) {
  if (file.size() < kPngSignature.size()) return file;
  Bytes out(file.begin(), file.begin() + long(kPngSignature.size()));
  size_t at = kPngSignature.size();
  while (at + 12 <= file.size()) {
    const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
    if (length > file.size() - at - 12) break;
    if (std::memcmp(file.data() + at + 4, "sBIT", 4) != 0) {
      out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + 12 + length));
    }
    at += 12 + length;
  }
  out.insert(out.end(), file.begin() + long(at), file.end());
  return out;
}

// The colour key of a grey or RGB file (its tRNS), as libpng applies it:
// grey keys are cut to the file's bit depth.
struct ColourKey {
  int channels = 0;  // 1 grey, 3 RGB
  std::array<uint16_t, 3> value{};
};

inline std::optional<ColourKey> ColourKeyOf(const Bytes& file) {
  const std::vector<Bytes> header = ChunksOf(file, "IHDR");
  const std::vector<Bytes> trns = ChunksOf(file, "tRNS");
  if (header.size() != 1 || header[0].size() != 13 || trns.size() != 1) return std::nullopt;
  const int depth = header[0][8], colour_type = header[0][9];
  ColourKey key;
  key.channels = colour_type == 0 ? 1 : colour_type == 2 ? 3 : 0;
  if (key.channels == 0 || trns[0].size() != size_t(2 * key.channels)) return std::nullopt;
  for (int i = 0; i < key.channels; ++i) {
    key.value[size_t(i)] = static_cast<uint16_t>(trns[0][size_t(2 * i)] << 8 | trns[0][size_t(2 * i + 1)]);
  }
  if (key.channels == 1) key.value[0] = static_cast<uint16_t>(key.value[0] & ((1u << depth) - 1));
  return key;
}

// Pixels whose stored samples equal the key become transparent.
inline void ApplyColourKey(Raster& raster, const ColourKey& key) {
  const size_t step = size_t(raster.channels);
  if (step != size_t(key.channels) + 1) return;
  for (size_t at = 0; at + step <= raster.samples.size(); at += step) {
    if (std::equal(key.value.begin(), key.value.begin() + key.channels, raster.samples.begin() + long(at))) {
      raster.samples[at + step - 1] = 0;
    }
  }
}

struct Reference {
  std::optional<Raster> picture;  // empty when pngtopam refused the file
  std::string message;
};

// pngtopam -alphapam on `file`, written to `scratch_file` first.
inline Reference RunPngtopam(const Bytes& file, const std::filesystem::path& scratch_file) {
  {
    std::ofstream out(scratch_file, std::ios::binary);
    const Bytes prepared = WithoutSbit(file);
    out.write(reinterpret_cast<const char*>(prepared.data()), std::streamsize(prepared.size()));
  }
  Reference reference;
  reference.picture = RunReference(SNAPHOOK_PNGTOPAM, {"-alphapam", scratch_file.string()}, &reference.message);
  if (reference.picture && reference.picture->rows != reference.picture->height) reference.picture.reset();
  if (const auto key = ColourKeyOf(file); key && reference.picture) ApplyColourKey(*reference.picture, *key);
  return reference;
}

// Our picture with the mask as its alpha (255 everywhere without one).
inline Raster RasterWithMask(TIEBitmap& bitmap, const TIEMask* mask) {
  const Raster colour = ToRgb(RasterOf(bitmap));
  Raster raster = colour;
  raster.channels = 4;
  raster.samples.clear();
  for (int y = 0; y < colour.height; ++y) {
    for (int x = 0; x < colour.width; ++x) {
      for (int c = 0; c < 3; ++c) raster.samples.push_back(colour.At(x, y, c));
      raster.samples.push_back(static_cast<uint16_t>(mask != nullptr ? mask->GetPixel(x, y) : 255));
    }
  }
  return raster;
}

// "" when picture and mask show what the reference shows.
inline std::string CompareWithReference(TIEBitmap& bitmap, const TIEMask* mask, const Raster& reference) {
  return CompareRasters(ToRgb(reference), RasterWithMask(bitmap, mask));
}

}  // namespace snaphook::testing
