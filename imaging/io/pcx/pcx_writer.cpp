// The PCX writer: header, rows top to bottom (each plane line run-length
// encoded or stored), and for 8 bits the 256-colour palette at the end.

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/colour/colour_operations.h"
#include "imaging/io/codec_output.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/pcx/pcx_format.h"
#include "imaging/io/pcx/pcxfilt.h"
#include "imaging/io/quantize/iequantizer.h"

namespace snaphook {

namespace {

using Bytes = std::vector<uint8_t>;

// The header's window is 16-bit.
constexpr int kMaxSide = 65535;

// The depth written: 1 for BitsPerSample 1; otherwise BitsPerSample x
// SamplesPerPixel when it is 4 or 8, else 24 (the parameters of another
// format's file, a 15-bit Targa or a 2-bit PCX, save as 24 bits).
int DepthOf(const TIOParamsVals& params) {
  if (params.BitsPerSample == 1) return 1;
  const int64_t depth = int64_t{params.BitsPerSample} * params.SamplesPerPixel;
  return depth == 4 || depth == 8 ? static_cast<int>(depth) : 24;
}

// Runs of up to 63 equal bytes, and single bytes of 192 or more, become a
// count and the byte; other single bytes stand for themselves. An odd line
// gets a zero byte so that it matches the even bytes-per-line.
void AppendRle(const uint8_t* line, size_t count, Bytes& out) {
  size_t i = 0;
  while (i < count) {
    const uint8_t value = line[i];
    size_t run = 1;
    while (i + run < count && run < pcx::kMaxRun && line[i + run] == value) ++run;
    if (run > 1 || value >= pcx::kRunFlag) out.push_back(static_cast<uint8_t>(pcx::kRunFlag | run));
    out.push_back(value);
    i += run;
  }
  if (count % 2) out.push_back(0);
}

void AppendStored(const uint8_t* line, size_t count, Bytes& out) {
  out.insert(out.end(), line, line + count);
  if (count % 2) out.push_back(0);
}

struct Layout {
  int depth = 24;
  int bits = 8;
  int planes = 3;
  size_t line_bytes = 0;  // per plane, before the even padding
  std::vector<TIEColorTriple> palette;
};

Bytes Header(const TIOParamsVals& params, const Layout& layout, int width, int height) {
  Bytes out;
  out.push_back(pcx::kManufacturer);
  out.push_back(static_cast<uint8_t>(std::clamp(params.PcxVersion, 0, 255)));
  out.push_back(params.PcxRle ? 1 : 0);
  out.push_back(static_cast<uint8_t>(layout.bits));
  for (int value : {0, 0, width - 1, height - 1}) PutU16Le(out, static_cast<uint32_t>(value));
  PutU16Le(out, static_cast<uint32_t>(std::clamp(params.DpiX, 0, kMaxSide)));
  PutU16Le(out, static_cast<uint32_t>(std::clamp(params.DpiY, 0, kMaxSide)));
  for (size_t i = 0; i < 16; ++i) {
    if (layout.depth <= 4 && i < layout.palette.size()) {
      out.insert(out.end(), {layout.palette[i].r, layout.palette[i].g, layout.palette[i].b});
    } else {
      out.insert(out.end(), {0, 0, 0});
    }
  }
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(layout.planes));
  PutU16Le(out, static_cast<uint32_t>(layout.line_bytes + layout.line_bytes % 2));
  PutU16Le(out, layout.depth == 24 ? 0 : 1);
  out.resize(pcx::kHeaderBytes, 0);
  return out;
}

// 1 bit: a bilevel bitmap as it is (black, white); exactly two colours with
// both of them, the darker as 0; anything else converted, black and white.
TIEBitmap& OneBitPicture(TIEBitmap& bitmap, Layout& layout, std::unique_ptr<TIEBitmap>& copy) {
  layout.palette = {kIOBlack, kIOWhite};
  if (bitmap.PixelLayout() != ieplBilevel) {
    TIEColorTriple colour0;
    TIEColorTriple colour1;
    if ((copy = ReduceToTwoColours(bitmap, colour0, colour1))) {
      layout.palette = {colour0, colour1};
      return *copy;
    }
  }
  return InLayout(bitmap, ieplBilevel, copy);
}

void Write(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIOProgressContext& progress,
           TIOCodecAbort& abort) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || bitmap.PixelLayout() == ieplNone) {
    abort.Set();
    return;
  }
  Layout layout;
  layout.depth = DepthOf(params);
  std::unique_ptr<TIEBitmap> copy;
  std::unique_ptr<TIEQuantizer> quantizer;
  TIEBitmap* picture = nullptr;
  switch (layout.depth) {
    case 1:
      picture = &OneBitPicture(bitmap, layout, copy);
      layout.bits = 1;
      layout.planes = 1;
      layout.line_bytes = (static_cast<size_t>(width) + 7) / 8;
      break;
    case 4:
    case 8:
      picture = &InLayout(bitmap, ieplRGB24, copy);
      layout.bits = layout.depth;
      layout.planes = 1;
      layout.line_bytes = layout.depth == 4 ? (static_cast<size_t>(width) + 1) / 2 : static_cast<size_t>(width);
      layout.palette.assign(size_t{1} << layout.depth, kIOBlack);
      quantizer = std::make_unique<TIEQuantizer>(*picture, layout.palette.data(), 1 << layout.depth);
      break;
    default:
      picture = &InLayout(bitmap, ieplRGB24, copy);
      layout.line_bytes = static_cast<size_t>(width);
      break;
  }
  TIOCodecOutput out(stream, abort);
  out.Write(Header(params, layout, width, height));
  Bytes line(layout.line_bytes * static_cast<size_t>(layout.planes));
  Bytes coded;
  TIORowProgress rows(progress, height);
  for (int y = 0; y < height && !abort.IsSet(); ++y) {
    const uint8_t* source = picture->RowPointer(y);
    switch (layout.depth) {
      case 1: std::copy_n(source, layout.line_bytes, line.data()); break;
      case 4:
      case 8: PackPaletteIndexes(source, width, layout.depth, *quantizer, line.data()); break;
      default:
        for (size_t x = 0; x < layout.line_bytes; ++x, source += 3) {
          line[x] = source[2];
          line[layout.line_bytes + x] = source[1];
          line[2 * layout.line_bytes + x] = source[0];
        }
        break;
    }
    coded.clear();
    for (int plane = 0; plane < layout.planes; ++plane) {
      const uint8_t* plane_line = line.data() + static_cast<size_t>(plane) * layout.line_bytes;
      if (params.PcxRle)
        AppendRle(plane_line, layout.line_bytes, coded);
      else
        AppendStored(plane_line, layout.line_bytes, coded);
    }
    out.Write(coded);
    rows.Advance();
  }
  if (layout.depth == 8 && !abort.IsSet()) {
    Bytes tail{pcx::kPaletteMarker};
    for (const TIEColorTriple& colour : layout.palette) tail.insert(tail.end(), {colour.r, colour.g, colour.b});
    out.Write(tail);
  }
}

}  // namespace

void WritePcxStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    TIOProgressContext& Progress) {
  RunWriterBoundary(Progress, [&](TIOCodecAbort& abort) { Write(Stream, Bitmap, Params, Progress, abort); });
}

}  // namespace snaphook
