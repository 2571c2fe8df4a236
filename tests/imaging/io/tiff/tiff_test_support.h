#pragma once
// Shared pieces of the TIFF tests: decoding a page through the I/O
// component, and libtiff's and netpbm's view of a page as a Raster.

#include <filesystem>
#include <optional>
#include <string>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {

// Page `page` of a TIFF held in memory, read through the I/O component.
struct PageDecoding {
  bool aborted = false;
  int pages = 0;
  Raster picture;
};
PageDecoding DecodePage(const Bytes& file, int page, bool auto_orient = true);
StreamDecoder PageDecoder(int page);

// An alpha channel that is opaque everywhere says nothing: dropped, so a
// picture without a mask compares with one whose mask is full.
Raster WithoutOpaqueAlpha(const Raster& raster);

// What the reference tools make of page `page` of `file`: tifftopnm's
// samples (with the alpha channel appended when tifftopnm reports one), or
// tiff2rgba's colours. nullopt when the tool refuses the page.
std::optional<Raster> Tifftopnm(const std::filesystem::path& file, int page, const ScratchDir& scratch,
                                std::string* error = nullptr);
std::optional<Raster> Tiff2rgba(const std::filesystem::path& file, int page, const ScratchDir& scratch,
                                std::string* error = nullptr);

}  // namespace snaphook::testing
