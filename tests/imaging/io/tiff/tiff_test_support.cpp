/*
 * Decodes TIFF pages two ways for comparison: through the I/O component, and through external
 * libtiff and netpbm tools. DecodePage and PageDecoder install the LZW hooks, set the page index,
 * load the stream as TIFF and turn the attached bitmap into a Raster. Tifftopnm and Tiff2rgba
 * first use PageFile to get the page as its own file, then run the tools in the scratch directory.
 * An empty path or a failed command gives nullopt.
 */
#include "tests/imaging/io/tiff/tiff_test_support.h"

#include <gtest/gtest.h>

#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"

namespace snaphook::testing {

namespace {

// A single page of `file` as a file of its own (tiffcp picks directories).
std::filesystem::path PageFile(const std::filesystem::path& file, int page, const ScratchDir& scratch) {
  // Page 0 is read straight from the original file, so tiffcp never runs for it.
  if (page == 0) return file;
  const std::filesystem::path out = scratch / ("page" + std::to_string(page) + ".tif");
  // Removing the old output keeps a file left by an earlier call from being read as this page.
  std::filesystem::remove(out);
  const std::string command = std::string(SNAPHOOK_TIFFCP) + " '" + file.string() + "," + std::to_string(page) +
                              "' '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return out;
}

}  // namespace

Raster WithoutOpaqueAlpha(const Raster& raster) {
  // Only these channel counts keep alpha, as the last channel.
  if (raster.channels != 2 && raster.channels != 4) return raster;
  const int alpha = raster.channels - 1;
  // Any alpha sample below maxval keeps the raster unchanged. With 4 channels the alpha samples
  // are at indexes 3, 7, 11 and so on.
  for (size_t i = static_cast<size_t>(alpha); i < raster.samples.size(); i += static_cast<size_t>(raster.channels))
    if (raster.samples[i] != raster.maxval) return raster;
  Raster colour = raster;
  colour.channels = alpha;
  colour.samples.clear();
  // Keeps every sample except those at the alpha position within each pixel.
  for (size_t i = 0; i < raster.samples.size(); ++i)
    if (i % static_cast<size_t>(raster.channels) != static_cast<size_t>(alpha)) colour.samples.push_back(raster.samples[i]);
  return colour;
}

PageDecoding DecodePage(const Bytes& file, int page, bool auto_orient) {
  InstallLzwHooks();
  TIEBitmap bitmap;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&bitmap);
  io.Params().TiffPageIndex = page;
  io.Params().TiffAutoOrient = auto_orient;
  auto stream = StreamOf(file);
  PageDecoding decoding;
  io.LoadFromStreamAs(*stream, ioftTIFF);
  decoding.aborted = io.Aborted;
  decoding.pages = io.Params().TiffPageCount;
  // A fully opaque alpha is dropped so this picture compares equal to one that has no mask.
  decoding.picture = WithoutOpaqueAlpha(RasterOf(bitmap));
  return decoding;
}

StreamDecoder PageDecoder(int page) {
  InstallLzwHooks();
  struct State {
    TIEBitmap bitmap;
    VUdezaZeDE io;
    State() { io.SetAttachedIEBitmap(&bitmap); }
  };
  // The shared State keeps the bitmap and reader alive across calls, and every call reuses them.
  // Unlike DecodePage, this decoder leaves auto-orient untouched and keeps opaque alpha.
  auto state = std::make_shared<State>();
  return [state, page](toolkit::TStream& stream) {
    state->io.Params().TiffPageIndex = page;
    state->io.LoadFromStreamAs(stream, ioftTIFF);
    Decoding decoding;
    decoding.aborted = state->io.Aborted;
    decoding.picture = RasterOf(state->bitmap);
    return decoding;
  };
}

std::optional<Raster> Tifftopnm(const std::filesystem::path& file, int page, const ScratchDir& scratch,
                                std::string* error) {
  const std::filesystem::path single = PageFile(file, page, scratch);
  if (single.empty()) return std::nullopt;
  const std::filesystem::path alpha = scratch / "alpha.pgm";
  // Removed so the exists check below only sees an alpha file written by this run.
  std::filesystem::remove(alpha);
  std::optional<Raster> colour =
      RunReference(SNAPHOOK_TIFFTOPNM, {"-quiet", "-alphaout=" + alpha.string(), single.string()}, error);
  if (!colour || !std::filesystem::exists(alpha)) return colour;
  const std::optional<Raster> mask = ReadPnm(alpha);
  if (!mask || mask->width != colour->width || mask->height != colour->height) return colour;
  // Colour and alpha as one picture, at the colour's depth.
  Raster rgb = ToRgb(*colour);
  Raster combined = rgb;
  combined.channels = 4;
  combined.samples.clear();
  for (int y = 0; y < rgb.height; ++y) {
    for (int x = 0; x < rgb.width; ++x) {
      for (int c = 0; c < 3; ++c) combined.samples.push_back(rgb.At(x, y, c));
      // Rescales alpha to the colour depth with rounding. For example, mask 128 of 255 at maxval
      // 65535 gives (128*65535+127)/255 = 32896.
      combined.samples.push_back(static_cast<uint16_t>(
          (int64_t{mask->At(x, y, 0)} * rgb.maxval + mask->maxval / 2) / mask->maxval));
    }
  }
  return WithoutOpaqueAlpha(combined);
}

std::optional<Raster> Tiff2rgba(const std::filesystem::path& file, int page, const ScratchDir& scratch,
                                std::string* error) {
  const std::filesystem::path single = PageFile(file, page, scratch);
  if (single.empty()) return std::nullopt;
  const std::filesystem::path out = scratch / "rgba.tif";
  std::filesystem::remove(out);
  const std::string command =
      std::string(SNAPHOOK_TIFF2RGBA) + " -n '" + single.string() + "' '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  // The RGBA file tiff2rgba wrote is read back through tifftopnm.
  return RunReference(SNAPHOOK_TIFFTOPNM, {"-quiet", out.string()}, error);
}

}  // namespace snaphook::testing
