// The Targa writer: header, image ID, colour map, rows top to bottom
// (run-length packets at 8 and 24 bits when asked), the extension area and
// the footer.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/colour/colour_operations.h"
#include "imaging/io/codec_output.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/quantize/iequantizer.h"
#include "imaging/io/tga/tga_format.h"
#include "imaging/io/tga/tgafilt.h"

namespace snaphook {

namespace {

using Bytes = std::vector<uint8_t>;

// The header's sizes and origins are 16-bit.
constexpr int kMaxSide = 65535;
// The ID length byte counts the ID and its zero byte.
constexpr size_t kMaxIdBytes = 254;
// Run and raw packets each hold 1 to 128 pixels, the range a 7-bit count of count minus one
// allows.
constexpr int kMaxPacket = 128;

// Writes into bytes that already exist, where PutU16Le appends; the value is truncated to 16 bits.
void PutU16At(Bytes& out, size_t offset, uint32_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// `value` as numerator / denominator with a 16-bit numerator: 4 decimals
// while they fit, fewer for larger values; 0 / 0 ("not set") for values
// that do not fit at all, negative ones and NaN.
void PutRatio(Bytes& area, size_t offset, double value) {
  // Example: gamma 2.2 keeps denominator 10000 (22000 < 65536), giving 22000 / 10000. Aspect 10.5
  // drops to 1000, giving 10500 / 1000.
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  if (std::isfinite(value) && value >= 0 && value < 65536) {
    denominator = 10000;
    while (denominator > 1 && value * denominator >= 65536) denominator /= 10;
    numerator = static_cast<uint32_t>(std::trunc(value * denominator));
    if (numerator > 65535) numerator = denominator = 0;
  }
  PutU16At(area, offset, numerator);
  PutU16At(area, offset + 2, denominator);
}

void PutName(Bytes& area, size_t offset, const std::string& name) {
  // Names are cut to 40 bytes, so the 41st byte stays zero from the area's fill and the text
  // remains terminated.
  const size_t count = std::min(name.size(), static_cast<size_t>(tga::kNameBytes - 1));
  std::copy_n(name.begin(), count, area.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes ExtensionArea(const TIOParamsVals& params) {
  Bytes area(tga::kExtensionBytes, 0);
  // The area's own size: readers skip an area that states none.
  PutU16At(area, 0, tga::kExtensionBytes);
  PutName(area, tga::kAuthorOffset, params.TgaAuthorName);
  PutName(area, tga::kJobOffset, params.TgaJobName);
  const tga::DateTime date = tga::FromIODateTime(params.TgaDateTime);
  // The same order the reader expects. A date outside years 1 to 9999 is written as all zeros,
  // which the reader treats as no date.
  const int fields[] = {date.month, date.day, date.year, date.hour, date.minute, date.second};
  for (size_t i = 0; i < 6; ++i) PutU16At(area, tga::kDateOffset + 2 * i, static_cast<uint32_t>(fields[i]));
  // Byte 0 of the key colour stays zero, and bytes 1 to 3 hold red, green, blue as the reader
  // takes them.
  area[tga::kKeyColourOffset + 1] = params.TgaKeyColor.r;
  area[tga::kKeyColourOffset + 2] = params.TgaKeyColor.g;
  area[tga::kKeyColourOffset + 3] = params.TgaKeyColor.b;
  PutRatio(area, tga::kAspectOffset, params.TgaAspectRatio);
  PutRatio(area, tga::kGammaOffset, params.TgaGamma);
  return area;
}

// Run packets for 2 to 128 equal pixels; raw packets gather the others up
// to the next pair of equal pixels or 128 pixels.
void AppendRlePackets(const uint8_t* pixels, size_t count, size_t pixel_bytes, Bytes& out) {
  const auto same = [&](size_t a, size_t b) {
    return std::equal(pixels + a * pixel_bytes, pixels + (a + 1) * pixel_bytes, pixels + b * pixel_bytes);
  };
  // Example with 1-byte pixels A A A B C D D: run packet 0x82 A, then raw packet 0x01 B C, which
  // stops before the equal pair, then run 0x81 D.
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < kMaxPacket && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels + i * pixel_bytes, pixels + (i + 1) * pixel_bytes);
      i += run;
      continue;
    }
    // A raw packet ends just before two equal pixels so they can begin a run; a lone pixel at the
    // end joins the raw packet.
    size_t raw = 1;
    while (i + raw < count && raw < kMaxPacket && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(static_cast<uint8_t>(raw - 1));
    out.insert(out.end(), pixels + i * pixel_bytes, pixels + (i + raw) * pixel_bytes);
    i += raw;
  }
}

struct Layout {
  int depth = 24;
  bool rle = false;
  bool grey = false;
  std::vector<TIEColorTriple> palette;  // the colour map written
};

// Single-sample 1, 4 and 8-bit parameters keep their depth. Everything else becomes 24-bit, or 32
// when a mask with Full clear is given. A TgaRle request at 1, 4 or 32 bits writes stored data.
Layout LayoutFor(const TIOParamsVals& params, const TIEMask* mask) {
  Layout layout;
  if (params.SamplesPerPixel == 1 && (params.BitsPerSample == 1 || params.BitsPerSample == 4 ||
                                      params.BitsPerSample == 8)) {
    layout.depth = params.BitsPerSample;
  } else {
    layout.depth = mask != nullptr && !mask->Full ? 32 : 24;
  }
  layout.grey = layout.depth == 8 && params.TgaGrayscale;
  layout.rle = params.TgaRle && (layout.depth == 8 || layout.depth == 24);
  return layout;
}

Bytes Header(const TIOParamsVals& params, const Layout& layout, const std::string& id, int width, int height) {
  const bool mapped = layout.depth == 4 || (layout.depth == 8 && !layout.grey);
  // Type 1 is colour-mapped (4-bit and non-grey 8-bit), 3 is grey and 1-bit, and 2 is true colour.
  // Adding 8 gives the run-length types 9, 10 and 11.
  const int type = mapped ? 1 : layout.depth == 1 || layout.grey ? 3 : 2;
  Bytes out;
  // The ID is followed by a zero byte, and the length byte counts it, so an empty ID still takes
  // one byte.
  out.push_back(static_cast<uint8_t>(id.size() + 1));
  out.push_back(mapped ? 1 : 0);
  out.push_back(static_cast<uint8_t>(type + (layout.rle ? 8 : 0)));
  PutU16Le(out, 0);
  // A map of 2^depth entries of 24 bits each, starting at index 0: 16 entries for 4-bit, 256 for
  // 8-bit.
  PutU16Le(out, mapped ? 1u << layout.depth : 0);
  out.push_back(mapped ? 24 : 0);
  PutU16Le(out, static_cast<uint32_t>(std::clamp(params.TgaXOrigin, 0, kMaxSide)));
  PutU16Le(out, static_cast<uint32_t>(std::clamp(params.TgaYOrigin, 0, kMaxSide)));
  PutU16Le(out, static_cast<uint32_t>(width));
  PutU16Le(out, static_cast<uint32_t>(height));
  out.push_back(static_cast<uint8_t>(layout.depth));
  // Rows are written top first, so the top-to-bottom bit is always set; 32-bit output also states
  // 8 alpha bits.
  out.push_back(static_cast<uint8_t>(tga::kTopToBottom | (layout.depth == 32 ? 8 : 0)));
  out.insert(out.end(), id.begin(), id.end());
  out.push_back(0);
  if (mapped) {
    // Map entries go out blue, green, red, the order ReadPalette takes 24-bit entries in.
    for (const TIEColorTriple& colour : layout.palette) out.insert(out.end(), {colour.b, colour.g, colour.r});
  }
  return out;
}

// Weights of 21, 71 and 8 percent for red, green and blue, read from a blue-green-red pixel. They
// sum to 100, so white stays 255.
uint8_t Luminance(const uint8_t* bgr) { return static_cast<uint8_t>((21 * bgr[2] + 71 * bgr[1] + 8 * bgr[0]) / 100); }

void Write(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEMask* mask,
           TIOProgressContext& progress, TIOCodecAbort& abort) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const TIEPixelLayout source_layout = bitmap.PixelLayout();
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      (source_layout != ieplRGB24 && source_layout != ieplBilevel)) {
    abort.Set();
    return;
  }
  Layout layout = LayoutFor(params, mask);
  // A mask of another size is dropped along with its alpha, so the row loop never reads outside
  // it.
  if (layout.depth == 32 && (mask->Width() != width || mask->Height() != height)) layout.depth = 24;
  std::unique_ptr<TIEBitmap> copy;
  std::unique_ptr<TIEQuantizer> quantizer;
  TIEBitmap* picture = nullptr;
  if (layout.depth == 1) {
    TIEColorTriple colour0;
    TIEColorTriple colour1;
    // For depth 1, a colour source is first reduced to two colours. When that yields nothing, or
    // the source is already bilevel, InLayout supplies the bitmap or an owned copy, which must
    // outlive the row loop.
    if (source_layout != ieplBilevel && (copy = ReduceToTwoColours(bitmap, colour0, colour1)))
      picture = copy.get();
    else
      picture = &InLayout(bitmap, ieplBilevel, copy);
  } else {
    picture = &InLayout(bitmap, ieplRGB24, copy);
    if (layout.depth == 4 || (layout.depth == 8 && !layout.grey)) {
      // The palette storage goes to the quantizer before Header writes it out as the colour map.
      layout.palette.assign(size_t{1} << layout.depth, kIOBlack);
      quantizer = std::make_unique<TIEQuantizer>(*picture, layout.palette.data(), 1 << layout.depth);
    }
  }
  // Cut to 254 bytes so the length byte, which also counts the zero, still fits.
  const std::string id = params.TgaImageId.substr(0, kMaxIdBytes);
  TIOCodecOutput out(stream, abort);
  // Footer offsets count from the file's start, not the stream's, so the file can follow other
  // data.
  const int64_t start = stream.Position();
  out.Write(Header(params, layout, id, width, height));
  const size_t pixel_bytes = layout.depth < 8 ? 1 : static_cast<size_t>(layout.depth / 8);
  const size_t row_bytes = layout.depth < 8 ? (static_cast<size_t>(width) * layout.depth + 7) / 8
                                            : static_cast<size_t>(width) * pixel_bytes;
  Bytes row(row_bytes);
  Bytes coded;
  TIORowProgress rows(progress, height);
  // Rows go out top first, matching the descriptor bit; once abort is set, no more rows are
  // written.
  for (int y = 0; y < height && !abort.IsSet(); ++y) {
    const uint8_t* source = picture->RowPointer(y);
    switch (layout.depth) {
      case 1: std::copy_n(source, row_bytes, row.data()); break;
      case 4: PackPaletteIndexes(source, width, layout.depth, *quantizer, row.data()); break;
      case 8:
        if (!layout.grey) {
          PackPaletteIndexes(source, width, layout.depth, *quantizer, row.data());
          break;
        }
        // Grey rows hold one luminance byte per blue-green-red pixel.
        for (int x = 0; x < width; ++x, source += 3) row[static_cast<size_t>(x)] = Luminance(source);
        break;
      case 24: std::copy_n(source, row_bytes, row.data()); break;
      // Depth 32 writes blue, green and red from the bitmap, then the mask's value as the fourth
      // byte.
      default: {
        const uint8_t* alpha = mask->RowPointer(y);
        for (int x = 0; x < width; ++x) {
          std::copy_n(source + 3 * x, 3, row.data() + 4 * x);
          row[static_cast<size_t>(4 * x + 3)] = alpha[x];
        }
        break;
      }
    }
    if (layout.rle) {
      coded.clear();
      // Each row is coded on its own, so no packet crosses a row end, although the reader would
      // accept one.
      AppendRlePackets(row.data(), static_cast<size_t>(width), pixel_bytes, coded);
      out.Write(coded);
    } else {
      out.Write(row);
    }
    rows.Advance();
  }
  // The extension area's offset from the file's start, as the footer records it; past the 32-bit
  // range, abort is set.
  const int64_t extension_offset = stream.Position() - start;
  // The footer states the area's offset in 32 bits.
  if (extension_offset > int64_t{UINT32_MAX}) abort.Set();
  out.Write(ExtensionArea(params));
  Bytes footer;
  PutU32Le(footer, static_cast<uint32_t>(extension_offset));
  // The second footer field, the developer directory offset, is zero, meaning there is none.
  PutU32Le(footer, 0);
  footer.insert(footer.end(), tga::kSignature.begin(), tga::kSignature.end());
  out.Write(footer);
}

}  // namespace

void WriteTgaStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TIEMask* AlphaMask,
                    TIOProgressContext& Progress) {
  // Write reports failure only through the abort flag that RunWriterBoundary provides.
  RunWriterBoundary(Progress, [&](TIOCodecAbort& abort) { Write(Stream, Bitmap, Params, AlphaMask, Progress, abort); });
}

}  // namespace snaphook
