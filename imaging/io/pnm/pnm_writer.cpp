// The PNM writer: "P4", "P5" or "P6", the comments in the header, rows top
// to bottom.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/io/codec_output.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/pnm/pnmfilt.h"

namespace snaphook {

namespace {

enum class Variant { kBitmap = 4, kGreymap = 5, kPixmap = 6 };

Variant VariantFor(const TIEBitmap& bitmap, const TIOParamsVals& params) {
  if ((params.BitsPerSample == 1 && params.SamplesPerPixel == 1) || bitmap.PixelLayout() == ieplBilevel)
    return Variant::kBitmap;
  if (params.BitsPerSample == 8 && params.SamplesPerPixel == 1) return Variant::kGreymap;
  return Variant::kPixmap;
}

// Each comment line as "\n# line\n". A line holding CR or LF would end the
// comment early and put the rest into the header, so it becomes several.
std::string CommentText(const toolkit::TStringList& comments) {
  std::string text;
  for (const std::string& line : comments) {
    std::string_view rest = line;
    for (;;) {
      const size_t end = rest.find_first_of("\r\n");
      text += "\n# ";
      text += rest.substr(0, end);
      text += "\n";
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      // A CR LF pair ends one line.
      if (rest.size() && rest.front() == '\n' && line[line.size() - rest.size() - 1] == '\r') rest.remove_prefix(1);
    }
  }
  return text;
}

void Write(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIOProgressContext& progress,
           TIOCodecAbort& abort) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || bitmap.PixelLayout() == ieplNone) {
    abort.Set();
    return;
  }
  const Variant variant = VariantFor(bitmap, params);
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap& picture = InLayout(bitmap, variant == Variant::kBitmap ? ieplBilevel : ieplRGB24, copy);
  const int width = picture.Width();
  const int height = picture.Height();
  // Appended piece by piece: GCC 12 misreads `"P" + std::string` at -O2
  // as an overlapping copy (-Wrestrict).
  std::string header = "P";
  header += std::to_string(static_cast<int>(variant));
  header += ' ';
  header += CommentText(params.PnmComments);
  header += std::to_string(width);
  header += ' ';
  header += std::to_string(height);
  header += variant == Variant::kBitmap ? "\n" : " 255\n";
  TIOCodecOutput out(stream, abort);
  out.Write(header.data(), header.size());
  const size_t row_bytes = variant == Variant::kBitmap   ? (static_cast<size_t>(width) + 7) / 8
                           : variant == Variant::kGreymap ? static_cast<size_t>(width)
                                                          : static_cast<size_t>(width) * 3;
  std::vector<uint8_t> row(row_bytes);
  TIORowProgress rows(progress, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = picture.RowPointer(y);
    switch (variant) {
      case Variant::kBitmap:
        for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(~source[i]);
        break;
      case Variant::kGreymap:
        for (size_t x = 0; x < row_bytes; ++x, source += 3)
          row[x] = static_cast<uint8_t>((21 * source[2] + 71 * source[1] + 8 * source[0]) / 100);
        break;
      case Variant::kPixmap:
        for (size_t x = 0; x < row_bytes; x += 3) {
          row[x] = source[x + 2];
          row[x + 1] = source[x + 1];
          row[x + 2] = source[x];
        }
        break;
    }
    out.Write(row.data(), row.size());
    rows.Advance();
  }
}

}  // namespace

void WritePnmStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                    TIOProgressContext& Progress) {
  RunWriterBoundary(Progress, [&](TIOCodecAbort& abort) { Write(Stream, Bitmap, Params, Progress, abort); });
}

}  // namespace snaphook
