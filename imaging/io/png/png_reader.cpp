// The PNG reader: file description into the parameters, rows into the
// bitmap, transparency into the mask. Every libpng call runs under
// RunGuarded, everything else inside the reader boundary: the reader reports
// failure through the abort flag only.

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/png/png_pixels.h"
#include "imaging/io/png/png_session.h"
#include "imaging/io/png/pngfilt.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"

namespace snaphook {
namespace {

// Deflate codes at best about 1032 bytes per input byte, and the filter byte
// of each row is negligible for wide rows, so one byte of a file at 1 bit
// per pixel can describe at most 1032 * 8 pixels. A header that declares far
// more than that over the data it has is a decompression bomb.
constexpr uint64_t kMostPixelsPerByte = 1032 * 8;

struct FileHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
  bool has_trns = false;
  bool IsPalette() const { return color_type == PNG_COLOR_TYPE_PALETTE; }
  bool IsGrey() const { return (color_type & PNG_COLOR_MASK_COLOR) == 0; }
  bool HasAlpha() const { return (color_type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns; }
};

// How the rows libpng delivers become bitmap rows.
enum class RowKind {
  kBilevel,          // packed 1-bit rows as they are (1 = white)
  kBilevelInverted,  // packed 1-bit rows of a white, black palette
  kColour,           // blue, green, red
  kColourAlpha,      // blue, green, red, alpha: split into bitmap and mask
};

// Samples per pixel by colour type 0..6 (1, 5 are not PNG colour types).
constexpr int32_t kSamplesPerPixel[7] = {1, 0, 3, 1, 2, 0, 4};

bool IsBlack(const png_color& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }
bool IsWhite(const png_color& c) { return c.red == 255 && c.green == 255 && c.blue == 255; }

RowKind ChooseRowKind(png_structp png, png_infop info, const FileHeader& header) {
  if (header.HasAlpha()) return RowKind::kColourAlpha;
  if (header.bit_depth != 1) return RowKind::kColour;
  if (header.IsGrey()) return RowKind::kBilevel;
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count) != 0 && count == 2) {
    if (IsBlack(palette[0]) && IsWhite(palette[1])) return RowKind::kBilevel;
    if (IsWhite(palette[0]) && IsBlack(palette[1])) return RowKind::kBilevelInverted;
  }
  return RowKind::kColour;
}

// A sample of a bKGD chunk at the file's depth as 8 bits. Old files of this
// library hold 8-bit colours times 256; libpng drops such chunks from
// 8-bit files, so above 255 only the high byte can be meant.
uint8_t BackgroundSample(png_uint_16 value, int bit_depth) {
  if (bit_depth == 16 || value > 255) return static_cast<uint8_t>(value >> 8);
  if (bit_depth == 8) return static_cast<uint8_t>(value);
  const unsigned top = (1u << bit_depth) - 1;
  return static_cast<uint8_t>(std::min<unsigned>(value, top) * 255 / top);
}

std::optional<TIEColorTriple> FileBackground(png_structp png, png_infop info, const FileHeader& header) {
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background) == 0 || background == nullptr) return std::nullopt;
  if (header.IsPalette()) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == 0 || background->index >= count) return std::nullopt;
    const png_color& entry = palette[background->index];
    return CreateRGB(entry.red, entry.green, entry.blue);
  }
  if (header.IsGrey()) {
    const uint8_t grey = BackgroundSample(background->gray, header.bit_depth);
    return CreateRGB(grey, grey, grey);
  }
  return CreateRGB(BackgroundSample(background->red, header.bit_depth),
                   BackgroundSample(background->green, header.bit_depth),
                   BackgroundSample(background->blue, header.bit_depth));
}

// Pixels per metre to dots per inch, halves to even; anything else (no
// pHYs, another unit, zero) gives the screen's.
void DescribeResolution(png_structp png, png_infop info, TIOParamsVals& params) {
  png_uint_32 x = 0, y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  params.DpiX = 0;
  params.DpiY = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    params.DpiX = static_cast<int32_t>(std::nearbyint(x / 100.0 * 2.54));
    params.DpiY = static_cast<int32_t>(std::nearbyint(y / 100.0 * 2.54));
  }
  if (params.DpiX <= 0) params.DpiX = ScreenDpiX();
  if (params.DpiY <= 0) params.DpiY = ScreenDpiY();
}

void DescribeFile(png_structp png, png_infop info, const FileHeader& header, TIOParamsVals& params) {
  params.Width = static_cast<int32_t>(header.width);
  params.Height = static_cast<int32_t>(header.height);
  params.BitsPerSample = header.bit_depth;
  params.SamplesPerPixel = header.color_type < 7 ? kSamplesPerPixel[header.color_type] : 0;
  DescribeResolution(png, info, params);
  params.FreeColorMap();
  png_colorp palette = nullptr;
  int count = 0;
  if (header.IsPalette() && png_get_PLTE(png, info, &palette, &count) != 0 && count > 0) {
    TIEColorTriple* map = params.AllocateColorMap(count);
    for (int i = 0; i < count; ++i) map[i] = CreateRGB(palette[i].red, palette[i].green, palette[i].blue);
  }
  params.PngInterlaced = header.interlace != PNG_INTERLACE_NONE;
}

// The reader takes nothing from the ancillary chunks but bKGD and pHYs (and
// tRNS, which libpng always handles). libpng allocates a text, sPLT, eXIf,
// pCAL or sCAL chunk whole, at the length its header declares, before it
// reads a byte of it: a few bytes of file could make it ask for 2 GiB. Every
// other ancillary chunk is therefore skipped unread (libpng steps over it in
// small pieces); no transform used here depends on any of them.
void SkipUnusedChunks(png_structp png) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static constexpr png_byte kUsed[] = "bKGD\0pHYs";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsed, 2);
}

FileHeader ReadHeader(png_structp png, png_infop info) {
  SkipUnusedChunks(png);
  png_read_info(png, info);
  FileHeader header;
  png_get_IHDR(png, info, &header.width, &header.height, &header.bit_depth, &header.color_type, &header.interlace,
               nullptr, nullptr);
  header.has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return header;
}

// Everything to 8-bit blue, green, red (and alpha), except the 1-bit rows
// that stay packed. Returns the number of passes.
int SetTransforms(png_structp png, png_infop info, const FileHeader& header, RowKind kind) {
  if (kind == RowKind::kColour || kind == RowKind::kColourAlpha) {
    if (header.IsPalette() || header.bit_depth < 8 || header.has_trns) png_set_expand(png);
    if (header.bit_depth == 16) png_set_strip_16(png);
    if (header.IsGrey()) png_set_gray_to_rgb(png);
    png_set_bgr(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return passes;
}

// The row length libpng will deliver must be the one the rows were sized for.
bool DeliversExpectedRows(png_structp png, png_infop info, RowKind kind, png_uint_32 width) {
  const size_t row_bytes = png_get_rowbytes(png, info);
  switch (kind) {
    case RowKind::kBilevel:
    case RowKind::kBilevelInverted: return row_bytes == (size_t{width} + 7) / 8;
    case RowKind::kColour: return row_bytes == size_t{width} * 3;
    case RowKind::kColourAlpha: return row_bytes == size_t{width} * 4;
  }
  return false;
}

struct RowTarget {
  TIEBitmap& bitmap;
  TIEMask* mask;
  uint8_t* bgra;  // one row of blue, green, red, alpha for kColourAlpha
  RowKind kind;
  bool interlaced;
  int width;
};

// One row of one pass. For interlaced files libpng adds only this pass's
// pixels to the row it is given, so that row must hold what the earlier
// passes left: the inverted bilevel row is put back in the file's sense and
// the colour-and-alpha row is rebuilt from bitmap and mask first.
void ReadOneRow(png_structp png, const RowTarget& target, int y) {
  uint8_t* row = target.bitmap.RowPointer(y);
  switch (target.kind) {
    case RowKind::kBilevel:
    case RowKind::kColour: png_read_row(png, row, nullptr); break;
    case RowKind::kBilevelInverted: {
      const int bytes = (target.width + 7) / 8;
      if (target.interlaced) png::InvertBytes(row, bytes);
      png_read_row(png, row, nullptr);
      png::InvertBytes(row, bytes);
      break;
    }
    case RowKind::kColourAlpha: {
      uint8_t* alpha = target.mask->RowPointer(y);
      if (target.interlaced) png::JoinBgra(row, alpha, target.bgra, target.width);
      png_read_row(png, target.bgra, nullptr);
      png::SplitBgra(target.bgra, row, alpha, target.width);
      break;
    }
  }
}

// Holds no object with a destructor: libpng may long-jump out of it.
void ReadPasses(png_structp png, const RowTarget& target, int passes, int height, TIOProgressContext& progress,
                const TIOCodecAbort& abort, int& complete_rows) {
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      ReadOneRow(png, target, y);
      if (pass == 0) complete_rows = y + 1;
      progress.Advance();
      if (abort.IsSet()) return;
    }
  }
}

struct Picture {
  TIEBitmap& bitmap;
  TIEMask* mask;  // 8 bits, the picture's size; null without transparency
};

// Rows that no pass reached stay black rather than hold stale memory.
void BlackenRowsFrom(TIEBitmap& bitmap, int first) {
  for (int y = first; y < bitmap.Height(); ++y) std::memset(bitmap.RowPointer(y), 0, bitmap.RowBytes());
}

void DecodeRows(png::Session& session, const FileHeader& header, RowKind kind, int passes, Picture picture,
                TIOProgressContext& progress, TIOCodecAbort& abort) {
  const int width = static_cast<int>(header.width);
  const int height = static_cast<int>(header.height);
  const bool interlaced = passes > 1;
  ReuseOrAllocate(picture.bitmap, width, height,
                  kind == RowKind::kBilevel || kind == RowKind::kBilevelInverted ? ieplBilevel : ieplRGB24);
  if (interlaced) picture.bitmap.Fill(0);
  std::unique_ptr<uint8_t[]> bgra;
  if (kind == RowKind::kColourAlpha) {
    bgra.reset(new uint8_t[size_t(width) * 4]);
    picture.mask->Full = false;
  }
  const RowTarget target{picture.bitmap, picture.mask, bgra.get(), kind, interlaced, width};
  TIORowProgress rows(progress, int64_t{height} * passes);
  int complete_rows = 0;
  if (!png::RunGuarded(session.Png(), [&] {
        ReadPasses(session.Png(), target, passes, height, progress, abort, complete_rows);
      })) {
    abort.Set();
  }
  if (!interlaced) BlackenRowsFrom(picture.bitmap, complete_rows);
}

struct ReadRequest {
  TIEBitmap& bitmap;
  TIOParamsVals& params;
  bool no_alpha_mask;
  TIEMask*& mask;
  bool params_only;
  TIOProgressContext& progress;
  uint64_t max_pixels;
};

// The mask the rows go to: the caller's, a new one when the file carries
// transparency and the caller has none (an opaque file needs none: no mask
// means opaque), or a private one whose transparency is composited away at
// the end.
TIEMask* PrepareMask(const ReadRequest& request, const FileHeader& header, std::unique_ptr<TIEMask>& own) {
  TIEMask* mask = request.mask;
  if (request.no_alpha_mask) {
    if (!header.HasAlpha()) return nullptr;
    own = std::make_unique<TIEMask>();
    mask = own.get();
  } else if (mask == nullptr) {
    if (!header.HasAlpha()) return nullptr;
    mask = request.mask = new TIEMask;
  }
  mask->Allocate(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), 8);
  mask->Fill(255);
  return mask;
}

void Decode(png::Session& session, png::StreamBinding& binding, const ReadRequest& request, TIOCodecAbort& abort) {
  png_structp png = session.Png();
  png_infop info = session.Info();
  FileHeader header;
  if (!png::RunGuarded(png, [&] { header = ReadHeader(png, info); })) return abort.Set();
  DescribeFile(png, info, header, request.params);
  const std::optional<TIEColorTriple> file_background = FileBackground(png, info, header);
  if (request.no_alpha_mask && file_background) request.params.PngBackgroundColor = *file_background;
  if (request.params_only) return;

  const int64_t bytes_available = binding.stream.Size() - binding.stream.Position();
  if (!DeclaredPictureIsPlausible(header.width, header.height, bytes_available, kMostPixelsPerByte,
                                  request.max_pixels)) {
    return abort.Set();
  }
  const RowKind kind = ChooseRowKind(png, info, header);
  int passes = 1;
  if (!png::RunGuarded(png, [&] { passes = SetTransforms(png, info, header, kind); }) ||
      !DeliversExpectedRows(png, info, kind, header.width)) {
    return abort.Set();
  }
  std::unique_ptr<TIEMask> own_mask;
  TIEMask* mask = PrepareMask(request, header, own_mask);
  DecodeRows(session, header, kind, passes, Picture{request.bitmap, mask}, request.progress, abort);
  // Whatever is wrong after the last row changes nothing the caller has.
  if (!abort.IsSet()) (void)png::RunGuarded(png, [&] { png_read_end(png, nullptr); });
  if (own_mask) png::Composite(request.bitmap, *own_mask, request.params.PngBackgroundColor);
}

}  // namespace

void ReadPngStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool NoAlphaMask,
                   TIEMask*& Mask, bool ParamsOnly, TIOProgressContext& Progress, uint64_t MaxPixels) {
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    png::StreamBinding binding{Stream, abort.Flag()};
    png::Session session(png::Session::Kind::kRead, binding);
    if (!session.Valid()) return abort.Set();
    const ReadRequest request{Bitmap, Params, NoAlphaMask, Mask, ParamsOnly, Progress, MaxPixels};
    Decode(session, binding, request, abort);
  });
}

}  // namespace snaphook
