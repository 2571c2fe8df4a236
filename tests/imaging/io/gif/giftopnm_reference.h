/*
 * Runs netpbm's giftopnm on one frame of a GIF and turns its outputs into RGB rasters, so the GIF
 * tests can compare their own decoder against it. RunGiftopnm reads the picture from the tool's
 * standard output and the transparency from a PBM file in the scratch folder. ParsePnm turns P4,
 * P5 or P6 bytes into three samples per pixel, and returns an empty Raster on a bad header or
 * short data.
 */
#pragma once
// netpbm's giftopnm as the reference decoder of the GIF tests: one frame
// alone at its own size (-image=N) with its transparency apart (-alphaout).

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/imaging/io/gif/gif_test_support.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {

// A netpbm picture as red, green, blue samples (PBM: 1 is black; as an
// alpha channel black is transparent).
struct Raster {
  int width = 0;
  int height = 0;
  Bytes rgb;
};

inline Raster ParsePnm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  Raster raster;
  int maxval = 1;
  in >> magic >> raster.width >> raster.height;
  if (magic != "P4") in >> maxval;
  // The maxval must be 1 for P4 and 255 for the other formats; anything else gives an empty
  // Raster.
  if (!in || in.tellg() < 0 || maxval != (magic == "P4" ? 1 : 255)) return {};
  // The data starts one byte past the header, which skips the single whitespace character that
  // ends it.
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + static_cast<size_t>(in.tellg()) + 1;
  const size_t pixels = size_t(raster.width) * size_t(raster.height);
  // P4 rows are padded to whole bytes, so a width of 37 gives 5 bytes per row.
  const size_t row_bits = (size_t(raster.width) + 7) / 8;
  const size_t needed = magic == "P4" ? row_bits * raster.height : pixels * (magic == "P6" ? 3 : 1);
  if (size_t(bytes.data() + bytes.size() - reinterpret_cast<const char*>(data)) < needed) return {};
  raster.rgb.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    const size_t x = i % size_t(raster.width), y = i / size_t(raster.width);
    for (size_t c = 0; c < 3; ++c) {
      if (magic == "P6") raster.rgb[3 * i + c] = data[3 * i + c];
      if (magic == "P5") raster.rgb[3 * i + c] = data[i];
      // A set bit is black, so it becomes 0 and a clear bit becomes 255. For example, x = 9 reads
      // byte 1 of the row and shifts it right by 6.
      if (magic == "P4") raster.rgb[3 * i + c] = (data[y * row_bits + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return raster;
}

struct Reference {
  bool ok = false;
  std::string error;
  Raster picture;
  Raster alpha;
};

inline Reference RunGiftopnm(const std::filesystem::path& file, int frame, const ScratchDir& scratch, bool fails_later = false) {
  const std::filesystem::path alpha = scratch / "alpha.pbm";
  std::error_code ignored;
  // The alpha file from an earlier run is removed first so that it is not parsed as this frame's
  // alpha.
  std::filesystem::remove(alpha, ignored);
  const ToolRun run =
      RunTool(SNAPHOOK_GIFTOPNM, {"-image=" + std::to_string(frame + 1), "-alphaout=" + alpha.string(), file.string()});
  Reference reference;
  reference.error = run.err;
  reference.picture = ParsePnm(run.out);
  // With `fails_later` set, a nonzero exit code is accepted as long as a picture was parsed.
  reference.ok = (run.exit_code == 0 || fails_later) && reference.picture.width > 0;
  if (reference.ok) reference.alpha = ParsePnm(ScratchDir::ReadFile(alpha));
  return reference;
}

}  // namespace snaphook::testing
