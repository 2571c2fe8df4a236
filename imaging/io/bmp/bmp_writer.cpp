// The BMP writer: headers, colour table and rows from the bottom up; the
// headers are written once with the sizes left 0 and rewritten with them
// at the end, unless the write was aborted.

#include <cmath>
#include <memory>
#include <vector>

#include "imaging/colour/colour_operations.h"
#include "imaging/io/bmp/bmp_header.h"
#include "imaging/io/bmp/bmp_rle_encode.h"
#include "imaging/io/bmp/bmpfilt.h"
#include "imaging/io/codec_output.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/quantize/iequantizer.h"
#include "platform/gdi/dib_unpack.h"

namespace snaphook {

namespace {

using Bytes = std::vector<uint8_t>;

// The core header states sizes in 16 bits.
constexpr int kMaxCoreSide = 65535;

struct Layout {
  int depth = 24;
  TIOBmpHeaderKind kind = ibhWin3;
  bool rle = false;
  std::vector<TIEColorTriple> palette;
};

int DepthOf(const TIOParamsVals& params) {
  if (params.BitsPerSample == 1 || params.BitsPerSample == 4) return params.BitsPerSample;
  return params.SamplesPerPixel == 1 ? 8 : 24;
}

uint32_t HeaderBytesOf(TIOBmpHeaderKind kind) {
  switch (kind) {
    case ibhOS2v1: return bmp::kCoreHeaderBytes;
    case ibhOS2v2: return bmp::kOs2v2HeaderBytes;
    default: return bmp::kWin3HeaderBytes;
  }
}

// Dots per inch to pixels per metre, halves to even.
uint32_t PixelsPerMetre(int32_t dpi) {
  return dpi > 0 ? static_cast<uint32_t>(std::nearbyint(dpi / 2.54 * 100)) : 0;
}

// File header, information header and colour table; `pixels_end` is 0
// until the rows are written.
Bytes Headers(const TIEBitmap& bitmap, const TIOParamsVals& params, const Layout& layout, uint32_t pixels_end) {
  const uint32_t header_bytes = HeaderBytesOf(layout.kind);
  const bool core = layout.kind == ibhOS2v1;
  const auto table_bytes = static_cast<uint32_t>(layout.palette.size() * (core ? 3 : 4));
  const uint32_t data_offset = bmp::kFileHeaderBytes + header_bytes + table_bytes;
  Bytes out;
  PutU16Le(out, bmp::kBmpSignature);
  PutU32Le(out, pixels_end);
  PutU32Le(out, 0);
  PutU32Le(out, pixels_end ? data_offset : 0);
  PutU32Le(out, header_bytes);
  if (core) {
    PutU16Le(out, static_cast<uint32_t>(bitmap.Width()));
    PutU16Le(out, static_cast<uint32_t>(bitmap.Height()));
  } else {
    PutU32Le(out, static_cast<uint32_t>(bitmap.Width()));
    PutU32Le(out, static_cast<uint32_t>(bitmap.Height()));
  }
  PutU16Le(out, 1);
  PutU16Le(out, static_cast<uint32_t>(layout.depth));
  if (!core) {
    PutU32Le(out, layout.rle ? (layout.depth == 4 ? bmp::kBiRle4 : bmp::kBiRle8) : bmp::kBiRgb);
    PutU32Le(out, pixels_end ? pixels_end - data_offset : 0);
    PutU32Le(out, PixelsPerMetre(params.DpiX));
    PutU32Le(out, PixelsPerMetre(params.DpiY));
    PutU32Le(out, layout.depth <= 8 ? 1u << layout.depth : 0);
    PutU32Le(out, 1u << layout.depth);
    out.resize(bmp::kFileHeaderBytes + header_bytes, 0);
  }
  for (const TIEColorTriple& colour : layout.palette) {
    out.insert(out.end(), {colour.b, colour.g, colour.r});
    if (!core) out.push_back(0);
  }
  return out;
}

// The picture the rows come from: the bitmap itself when its layout is the
// one written, else a converted copy.
struct WorkPicture {
  TIEBitmap* picture = nullptr;
  std::unique_ptr<TIEBitmap> copy;
};

WorkPicture ConvertedCopy(TIEBitmap& bitmap, TIEPixelLayout layout) {
  WorkPicture work;
  work.picture = &InLayout(bitmap, layout, work.copy);
  return work;
}

// 1 bit: a bilevel picture as it is, black and white; a picture of exactly
// two colours with both of them (the darker first); anything else as the
// bilevel conversion shows it, black and white.
WorkPicture OneBitPicture(TIEBitmap& bitmap, Layout& layout) {
  layout.palette = {kIOBlack, kIOWhite};
  if (bitmap.PixelLayout() != ieplBilevel) {
    TIEColorTriple colour0;
    TIEColorTriple colour1;
    if (std::unique_ptr<TIEBitmap> two = ReduceToTwoColours(bitmap, colour0, colour1)) {
      layout.palette = {colour0, colour1};
      WorkPicture work;
      work.copy = std::move(two);
      work.picture = work.copy.get();
      return work;
    }
  }
  return ConvertedCopy(bitmap, ieplBilevel);
}

void PackIndexes(const std::vector<uint8_t>& indexes, int depth, Bytes& row) {
  std::fill(row.begin(), row.end(), 0);
  for (size_t x = 0; x < indexes.size(); ++x) {
    if (depth == 8)
      row[x] = indexes[x];
    else
      row[x / 2] |= static_cast<uint8_t>(x % 2 ? indexes[x] : indexes[x] << 4);
  }
}

// Rows from the bottom up: a bilevel or RGB24 row straight from the picture,
// its padding as zeros.
void WriteStoredRows(TIEBitmap& picture, int depth, TIOCodecOutput& out, TIORowProgress& progress) {
  const auto payload = static_cast<size_t>((int64_t{picture.Width()} * depth + 7) / 8);
  const Bytes padding(static_cast<size_t>(gdi::DibStoredRowBytes(picture.Width(), depth)) - payload, 0);
  for (int y = picture.Height() - 1; y >= 0 && !out.Failed(); --y) {
    out.Write(picture.RowPointer(y), payload);
    out.Write(padding);
    progress.Advance();
  }
}

void WriteIndexedRows(TIEBitmap& picture, const Layout& layout, const TIEQuantizer& quantizer, TIOCodecOutput& out,
                      TIORowProgress& progress) {
  const int width = picture.Width();
  std::vector<uint8_t> indexes(static_cast<size_t>(width));
  Bytes row(static_cast<size_t>(gdi::DibStoredRowBytes(width, layout.depth)));
  Bytes codes;
  const bmp::RleKind kind = layout.depth == 4 ? bmp::RleKind::kRle4 : bmp::RleKind::kRle8;
  for (int y = picture.Height() - 1; y >= 0 && !out.Failed(); --y) {
    const uint8_t* pixel = picture.RowPointer(y);
    for (uint8_t& index : indexes) {
      index = static_cast<uint8_t>(quantizer.PaletteIndexOf({pixel[0], pixel[1], pixel[2]}));
      pixel += 3;
    }
    if (layout.rle) {
      codes.clear();
      bmp::AppendRleRow(indexes, kind, codes);
      out.Write(codes);
    } else {
      PackIndexes(indexes, layout.depth, row);
      out.Write(row);
    }
    progress.Advance();
  }
  if (layout.rle) out.Write(Bytes{0, 1});  // end of bitmap
}

struct Session {
  toolkit::TStream& stream;
  TIEBitmap& bitmap;
  TIOParamsVals& params;
  TIOCodecAbort& abort;
  TIOProgressContext& progress;
};

// Writes everything but the sizes; false when nothing could be written.
void WriteBody(Session& session, Layout& layout) {
  TIOCodecOutput out(session.stream, session.abort);
  TIORowProgress progress(session.progress, session.bitmap.Height());
  if (layout.depth == 1 || layout.depth == 24) {
    WorkPicture work = layout.depth == 1 ? OneBitPicture(session.bitmap, layout)
                                         : ConvertedCopy(session.bitmap, ieplRGB24);
    out.Write(Headers(*work.picture, session.params, layout, 0));
    WriteStoredRows(*work.picture, layout.depth, out, progress);
  } else {
    WorkPicture work = ConvertedCopy(session.bitmap, ieplRGB24);
    layout.palette.assign(size_t{1} << layout.depth, kIOBlack);
    const TIEQuantizer quantizer(*work.picture, layout.palette.data(), 1 << layout.depth);
    out.Write(Headers(*work.picture, session.params, layout, 0));
    WriteIndexedRows(*work.picture, layout, quantizer, out, progress);
  }
  if (!layout.palette.empty())
    session.params.SetColorMap(layout.palette.data(), static_cast<int32_t>(layout.palette.size()));
}

Layout LayoutFor(const TIOParamsVals& params) {
  Layout layout;
  layout.depth = DepthOf(params);
  layout.kind = params.BmpHeaderKind;
  layout.rle = params.BmpCompression == 1 && layout.kind != ibhOS2v1 && (layout.depth == 4 || layout.depth == 8);
  return layout;
}

void Write(Session& session) {
  const TIEBitmap& bitmap = session.bitmap;
  Layout layout = LayoutFor(session.params);
  const bool too_big_for_core =
      layout.kind == ibhOS2v1 && (bitmap.Width() > kMaxCoreSide || bitmap.Height() > kMaxCoreSide);
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || bitmap.PixelLayout() == ieplNone || too_big_for_core) {
    session.abort.Set();
    return;
  }
  const int64_t start = session.stream.Position();
  WriteBody(session, layout);
  if (session.abort.IsSet()) return;
  const int64_t end = session.stream.Position();
  // A file of 4 GiB or more cannot state its size.
  if (end - start > int64_t{UINT32_MAX}) {
    session.abort.Set();
    return;
  }
  session.stream.SetPosition(start);
  TIOCodecOutput(session.stream, session.abort).Write(Headers(bitmap, session.params, layout, uint32_t(end - start)));
  session.stream.SetPosition(end);
}

}  // namespace

void WriteBmpStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    TIOProgressContext& Progress) {
  RunWriterBoundary(Progress, [&](TIOCodecAbort& abort) {
    Session session{Stream, Bitmap, Params, abort, Progress};
    Write(session);
  });
}

}  // namespace snaphook
