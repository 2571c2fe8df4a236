// The Targa reader: the footer and extension area, the header, the colour
// map, then the rows through a buffered sticky reader. Run-length packets
// carry over row ends; nothing is read past the data.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/tga/tga_format.h"
#include "imaging/io/tga/tgafilt.h"
#include "imaging/view/ieview.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook {

namespace {

using Palette = std::array<TIEColorTriple, 256>;

// What one byte of the densest data can describe: a run packet of 128
// 8-bit pixels in 2 bytes; stored 1-bit rows hold 8 pixels per byte.
constexpr uint64_t kRlePixelsPerByte = 64;
// Stored 1-bit rows are the densest stored data. This is passed to DeclaredPictureIsPlausible as
// the most pixels one remaining byte can stand for.
constexpr uint64_t kStoredPixelsPerByte = 8;

// The 18-byte file header; its multi-byte fields are little-endian.
struct Header {
  uint8_t id_length = 0;
  uint8_t map_type = 0;
  uint8_t image_type = 0;
  uint16_t map_first = 0;
  uint16_t map_length = 0;
  uint8_t map_entry_bits = 0;
  uint16_t x_origin = 0;
  uint16_t y_origin = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;
  uint8_t descriptor = 0;

  // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3. KnownImageType has excluded every
  // other type before this is relied on.
  bool Rle() const { return image_type >= 9; }
  bool Grey() const { return image_type == 3 || image_type == 11; }
  // Grey plus alpha, a byte each.
  bool GreyAlpha() const { return Grey() && depth == 16; }
};

// The template accepts any reader with U8 and U16LE. Nothing is checked here; the caller tests
// in.ok() once after all 18 bytes.
template <typename Reader>
Header ParseHeader(Reader& in) {
  Header header;
  header.id_length = in.U8();
  header.map_type = in.U8();
  header.image_type = in.U8();
  header.map_first = in.U16LE();
  header.map_length = in.U16LE();
  header.map_entry_bits = in.U8();
  header.x_origin = in.U16LE();
  header.y_origin = in.U16LE();
  header.width = in.U16LE();
  header.height = in.U16LE();
  header.depth = in.U8();
  header.descriptor = in.U8();
  return header;
}

// A 5-bit component at full scale: its top bits repeated below it, so that
// 31 is 255 (a plain shift would leave white at 248).
uint8_t Widen5(unsigned value) { return static_cast<uint8_t>(value << 3 | value >> 2); }

// A 5-5-5 word: red in bits 10-14, green 5-9, blue 0-4.
TIEColorTriple From555(uint16_t word) {
  // Bit 15 is masked away and never affects the colour. Example: 0x7FFF gives 31 in each field,
  // which widens to 255.
  return {Widen5(word & 0x1Fu), Widen5((word >> 5) & 0x1Fu), Widen5((word >> 10) & 0x1Fu)};
}

// Returns the text up to the first zero byte, or the whole span when there is none. Bytes are
// taken as they are, with no character conversion.
std::string TextOf(std::span<const uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

// A zero on either side means the field is unset (the writer stores 0 / 0 for that), so the
// fallback is used instead of dividing by zero.
double RatioOr(uint16_t numerator, uint16_t denominator, double fallback) {
  return numerator != 0 && denominator != 0 ? static_cast<double>(numerator) / denominator : fallback;
}

// The footer and the extension area it points at, when both lie inside the
// file; otherwise the defaults.
void ReadExtension(toolkit::TStream& stream, int64_t start, int64_t size, TIOParamsVals& params) {
  // The defaults come first, so each early return below leaves the parameters defined; the date
  // defaults to the current time.
  params.TgaAuthorName.clear();
  params.TgaJobName.clear();
  params.TgaDateTime = NowAsIODateTime();
  params.TgaKeyColor = kIOBlack;
  params.TgaAspectRatio = 1.0;
  params.TgaGamma = 2.2;
  // A stream shorter than header plus footer cannot hold a footer that does not overlap the
  // header.
  if (size < tga::kHeaderBytes + tga::kFooterBytes) return;
  stream.SetPosition(start + size - tga::kFooterBytes);
  std::array<uint8_t, tga::kFooterBytes> footer{};
  toolkit::StreamStickyReader tail(stream, tga::kFooterBytes);
  if (!tail.Read(footer.data(), footer.size())) return;
  // The signature sits at footer bytes 8 to 25. Without it the tail is not a footer, and the
  // defaults stay.
  if (!std::equal(tga::kSignature.begin(), tga::kSignature.end(), footer.begin() + 8)) return;
  // Example: footer bytes 10 02 00 00 give offset 0x210 = 528. footer[3] is widened before the
  // 24-bit shift so the shift cannot reach int's sign bit.
  const uint32_t offset = footer[0] | footer[1] << 8 | footer[2] << 16 | uint32_t{footer[3]} << 24;
  // The area must begin after the header and end before the footer. The sum is taken in int64, so
  // an offset near 4 GiB cannot wrap.
  if (offset < tga::kHeaderBytes || int64_t{offset} + tga::kExtensionBytes > size - tga::kFooterBytes) return;
  stream.SetPosition(start + offset);
  std::array<uint8_t, tga::kExtensionBytes> area{};
  toolkit::StreamStickyReader in(stream, tga::kExtensionBytes);
  if (!in.Read(area.data(), area.size())) return;
  // The fields are read from the in-memory copy through windows, so each one is taken at its fixed
  // offset, independent of the others.
  toolkit::StickyReader fields(area.data(), area.size());
  params.TgaAuthorName = TextOf(fields.Window(tga::kAuthorOffset, tga::kNameBytes).Rest());
  params.TgaJobName = TextOf(fields.Window(tga::kJobOffset, tga::kNameBytes).Rest());
  // Six 16-bit fields in this order: month, day, year, hour, minute, second.
  toolkit::StickyReader date = fields.Window(tga::kDateOffset, 12);
  tga::DateTime stamp;
  stamp.month = date.U16LE();
  stamp.day = date.U16LE();
  stamp.year = date.U16LE();
  stamp.hour = date.U16LE();
  stamp.minute = date.U16LE();
  stamp.second = date.U16LE();
  TIODateTime value = 0;
  // An impossible stored date, including all zeros when unset, leaves the current time set above.
  if (tga::ToIODateTime(stamp, value)) params.TgaDateTime = value;
  // Bytes 1 to 3 of the four-byte key colour are red, green and blue, matching ExtensionArea in
  // the writer; byte 0 is ignored.
  params.TgaKeyColor.r = area[tga::kKeyColourOffset + 1];
  params.TgaKeyColor.g = area[tga::kKeyColourOffset + 2];
  params.TgaKeyColor.b = area[tga::kKeyColourOffset + 3];
  toolkit::StickyReader ratios = fields.Window(tga::kAspectOffset, 8);
  // Each value is a numerator followed by its denominator, aspect ratio first and gamma second.
  const uint16_t aspect_n = ratios.U16LE(), aspect_d = ratios.U16LE();
  const uint16_t gamma_n = ratios.U16LE(), gamma_d = ratios.U16LE();
  params.TgaAspectRatio = RatioOr(aspect_n, aspect_d, 1.0);
  params.TgaGamma = RatioOr(gamma_n, gamma_d, 2.2);
}

// The palette: the 8-8-4 colour cube, overwritten by the file's colour map
// from its first entry; a grey ramp for 8-bit images without one, black
// and white for 1-bit ones. Every byte of the map is read, even entries
// beyond 256, so that the pixels start where they should. Returns the
// entries the parameters' colour map gets (from entry 0).
int ReadPalette(toolkit::StreamStickyReader& in, const Header& header, Palette& palette) {
  // Entries the file's map does not cover keep these cube colours. Example: index 0x25 gives
  // (1*64+60, 1*32+28, 1*32+28) = (124, 60, 60).
  for (int i = 0; i < 256; ++i)
    palette[static_cast<size_t>(i)] = {static_cast<uint8_t>((i & 3) * 64 + 60),
                                       static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28),
                                       static_cast<uint8_t>((i >> 5) * 32 + 28)};
  // Without a colour map, 8-bit and grey-plus-alpha pixels index a grey ramp, so ConvertRow can
  // treat them as mapped data; 4-bit images keep the cube.
  if (header.map_type != 1) {
    if (header.depth == 8 || header.GreyAlpha()) {
      for (int i = 0; i < 256; ++i) palette[static_cast<size_t>(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    } else if (header.depth == 1) {
      palette[0] = kIOBlack;
      palette[1] = kIOWhite;
    }
    return 0;
  }
  // The entry size is rounded up to whole bytes: 15 and 16 bits take 2, 24 takes 3 and 32 takes 4.
  const size_t entry_bytes = (header.map_entry_bits + 7u) / 8u;
  std::array<uint8_t, 4> entry{};
  for (size_t i = 0; i < header.map_length; ++i) {
    // Entries wider than 4 bytes are skipped whole, so the reader still arrives at the first
    // pixel.
    if (entry_bytes > entry.size()) {
      in.Skip(entry_bytes);
      continue;
    }
    // A short read is not tested here; the caller checks in.ok() once the palette is done.
    in.Read(entry.data(), entry_bytes);
    // Example: map_first 250 with map_length 10 fills entries 250 to 255. The last four entries
    // are read but dropped.
    const size_t index = header.map_first + i;
    if (index >= palette.size()) continue;
    // 32-bit entries lose their fourth byte. Other widths, such as 8, leave the entry at its
    // default.
    switch (header.map_entry_bits) {
      case 15:
      case 16: palette[index] = From555(static_cast<uint16_t>(entry[0] | entry[1] << 8)); break;
      case 24:
      case 32: palette[index] = {entry[0], entry[1], entry[2]}; break;
      default: break;
    }
  }
  // The count starts at entry 0, not at map_first. Example: map_first 16 with map_length 8 gives
  // the parameters entries 0 to 7.
  return std::min<int>(header.map_length, 256);
}

// Pixels of the file, stored or in run-length packets that may run over
// row ends.
class PixelReader {
public:
  // The packet state survives between Read calls, so a packet begun in one row carries into the
  // next; one PixelReader must serve the whole image.
  PixelReader(toolkit::StreamStickyReader& in, bool rle, size_t pixel_bytes)
      : in_(in), rle_(rle), pixel_bytes_(pixel_bytes) {}

  // `count` pixels into `out`; false when the data ends first.
  bool Read(uint8_t* out, size_t count) {
    // Stored data is a single plain read of count pixels.
    if (!rle_) return in_.Read(out, count * pixel_bytes_);
    while (count > 0) {
      if (left_ == 0) {
        // Bit 7 of the packet byte chooses a run (one value repeated) or raw pixels; bits 0 to 6
        // hold the count minus one. So 0x83 is a run of 4, and 0x05 is 6 raw pixels.
        const uint8_t packet = in_.U8();
        left_ = (packet & 0x7F) + 1u;
        run_ = (packet & 0x80) != 0;
        // A run's one value is kept in value_, whose 4 bytes fit the widest pixel read this way.
        if (run_) in_.Read(value_.data(), pixel_bytes_);
        // The ok() test covers both a missing packet byte and a run value cut short.
        if (!in_.ok()) return false;
      }
      // Only the part the caller needs is taken, and the rest stays in left_. Example: a run of 10
      // with 6 pixels left in the row writes 6 now and 4 at the next call.
      const size_t take = std::min(left_, count);
      if (run_) {
        for (size_t i = 0; i < take; ++i, out += pixel_bytes_) std::copy_n(value_.data(), pixel_bytes_, out);
      } else {
        if (!in_.Read(out, take * pixel_bytes_)) return false;
        out += take * pixel_bytes_;
      }
      left_ -= take;
      count -= take;
    }
    return true;
  }

private:
  toolkit::StreamStickyReader& in_;
  bool rle_;
  size_t pixel_bytes_;
  // Pixels the current packet still owes; 0 means the next byte is a packet header.
  size_t left_ = 0;
  bool run_ = false;
  std::array<uint8_t, 4> value_{};
};

// References bundled for the row decoder; each must outlive DecodeRows.
struct Rows {
  const Header& header;
  const Palette& palette;
  TIEBitmap& bitmap;
  TIEMask* mask;  // null: alpha is not kept
};

// One file row (left to right as stored) into blue, green, red and alpha.
void ConvertRow(const Rows& rows, const uint8_t* raw, uint8_t* bgr, uint8_t* alpha) {
  const Header& header = rows.header;
  const int width = header.width;
  for (int x = 0; x < width; ++x) {
    TIEColorTriple colour;
    uint8_t a = 255;
    switch (header.depth) {
      // The high nibble is the left pixel: x = 0 takes bits 4 to 7 of byte 0, and x = 1 takes bits
      // 0 to 3.
      case 4: colour = rows.palette[(raw[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F]; break;
      case 8: colour = rows.palette[raw[x]]; break;
      case 16: {
        const uint16_t word = static_cast<uint16_t>(raw[2 * x] | raw[2 * x + 1] << 8);
        // The first byte is the grey level, looked up in the grey ramp, and the second is alpha.
        if (header.GreyAlpha()) {
          colour = rows.palette[raw[2 * x]];
          a = raw[2 * x + 1];
        } else if (header.image_type == 1 || header.image_type == 9) {
          // A 16-bit index into the colour map: only 256 entries exist, so any larger index gives
          // black.
          colour = word < 256 ? rows.palette[word] : kIOBlack;
        } else {
          colour = From555(word);
        }
        break;
      }
      case 24: colour = {raw[3 * x], raw[3 * x + 1], raw[3 * x + 2]}; break;
      // Only depth 32 reaches this branch, since depth 1 is handled by the caller and 24 is copied
      // straight; the fourth byte is alpha.
      default:
        colour = {raw[4 * x], raw[4 * x + 1], raw[4 * x + 2]};
        a = raw[4 * x + 3];
        break;
    }
    // The bitmap row is blue, green, red per pixel, the same order the direct 24-bit path relies
    // on.
    bgr[3 * x] = colour.b;
    bgr[3 * x + 1] = colour.g;
    bgr[3 * x + 2] = colour.r;
    // Alpha stays 255 (opaque) for pixels that carry none.
    if (alpha) alpha[x] = a;
  }
}

// Reverses the row in place by swapping three-byte pixels from both ends; for an odd width the
// middle pixel stays put.
void Mirror(uint8_t* bgr, uint8_t* alpha, int width) {
  for (int x = 0, y = width - 1; x < y; ++x, --y) {
    std::swap_ranges(bgr + 3 * x, bgr + 3 * x + 3, bgr + 3 * y);
    if (alpha) std::swap(alpha[x], alpha[y]);
  }
}

// The same reversal for 1-bit rows, most significant bit first. Equal pairs are skipped; otherwise
// flipping both bits swaps them.
void MirrorBits(uint8_t* row, int width) {
  for (int x = 0, y = width - 1; x < y; ++x, --y) {
    const bool a = row[x / 8] & (0x80 >> (x % 8));
    const bool b = row[y / 8] & (0x80 >> (y % 8));
    if (a == b) continue;
    row[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
    row[y / 8] ^= static_cast<uint8_t>(0x80 >> (y % 8));
  }
}

void DecodeRows(toolkit::StreamStickyReader& in, const Rows& rows, TIOProgressContext& progress,
                TIOCodecAbort& abort) {
  const Header& header = rows.header;
  const int width = header.width;
  const int height = header.height;
  // With descriptor bit 5 clear, the first stored row is the bottom one.
  const bool top_down = header.descriptor & tga::kTopToBottom;
  const bool mirrored = header.descriptor & tga::kRightToLeft;
  // Depths 1 and 4 bypass PixelReader, because run-length data at those depths was rejected
  // earlier. Example: depth 4 at width 5 gives packed_bytes (20 + 7) / 8 = 3.
  const size_t pixel_bytes = header.depth < 8 ? 1 : header.depth / 8u;
  const size_t packed_bytes = (static_cast<size_t>(width) * header.depth + 7) / 8;
  PixelReader pixels(in, header.Rle(), pixel_bytes);
  std::vector<uint8_t> raw(header.depth < 8 ? packed_bytes : static_cast<size_t>(width) * pixel_bytes);
  std::vector<uint8_t> alpha_row(rows.mask ? static_cast<size_t>(width) : 0);
  // 24-bit rows are stored as the bitmap keeps them.
  const bool direct = header.depth == 24;
  TIORowProgress progress_rows(progress, height);
  // Maps the i-th stored row to a bitmap row. Example: a bottom-up file of height 4 puts stored
  // row 0 into bitmap row 3.
  const auto row_of = [&](int i) { return top_down ? i : height - 1 - i; };
  int i = 0;
  for (; i < height; ++i) {
    const int y = row_of(i);
    uint8_t* row = rows.bitmap.RowPointer(y);
    uint8_t* alpha = rows.mask ? rows.mask->RowPointer(y) : nullptr;
    // 24-bit pixels land straight in the bitmap row, because the file's byte order already matches
    // it.
    const bool ok = header.depth < 8 ? in.Read(raw.data(), packed_bytes)
                                     : pixels.Read(direct ? row : raw.data(), static_cast<size_t>(width));
    // Short data sets the abort flag. The rows already decoded are kept, and the rest are filled
    // with black below.
    if (!ok) {
      abort.Set();
      break;
    }
    if (header.depth == 1) {
      // 1-bit rows are copied byte for byte into the bilevel row, without going through the
      // palette.
      std::copy_n(raw.data(), packed_bytes, row);
      if (mirrored) MirrorBits(row, width);
    } else {
      if (!direct) ConvertRow(rows, raw.data(), row, alpha);
      if (mirrored) Mirror(row, alpha, width);
    }
    progress_rows.Advance();
    if (progress_rows.Aborted()) {
      // The row just finished counts as done, so i moves past it before the black fill.
      ++i;
      break;
    }
  }
  // Rows the data did not reach are black.
  for (; i < height; ++i) std::fill_n(rows.bitmap.RowPointer(row_of(i)), rows.bitmap.RowBytes(), 0);
}

// TgaGrayscale is only written for mapped images (false) and for 8-bit or grey-plus-alpha ones
// (true); for other images the existing value stays.
void StoreParams(const Header& header, const Palette& palette, int map_entries, const std::string& id,
                 TIOParamsVals& params) {
  params.Width = header.width;
  params.Height = header.height;
  params.TgaXOrigin = header.x_origin;
  params.TgaYOrigin = header.y_origin;
  params.TgaImageId = id;
  params.TgaRle = header.Rle();
  // The header holds no resolution, so the screen's DPI is reported.
  params.DpiX = ScreenDpiX();
  params.DpiY = ScreenDpiY();
  if (header.map_type == 1)
    params.TgaGrayscale = false;
  else if (header.depth == 8 || header.GreyAlpha())
    params.TgaGrayscale = true;
  // The previous colour map is always freed, so an old map never stays with an image that has
  // none.
  params.FreeColorMap();
  if (map_entries > 0) params.SetColorMap(palette.data(), map_entries);
  switch (header.depth) {
    case 1: params.BitsPerSample = 1; params.SamplesPerPixel = 1; break;
    case 4: params.BitsPerSample = 4; params.SamplesPerPixel = 1; break;
    case 8: params.BitsPerSample = 8; params.SamplesPerPixel = 1; break;
    case 16:
      // 16-bit colour is reported as three 5-bit samples, and grey plus alpha as one 8-bit sample.
      params.BitsPerSample = header.GreyAlpha() ? 8 : 5;
      params.SamplesPerPixel = header.GreyAlpha() ? 1 : 3;
      break;
    case 24: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    default: params.BitsPerSample = 8; params.SamplesPerPixel = 4; break;
  }
}

// mask refers to the caller's pointer, so a mask created while reading reaches the caller.
struct Request {
  toolkit::TStream& stream;
  TIEBitmap& bitmap;
  TIOParamsVals& params;
  bool no_alpha_mask;
  TIEMask*& mask;
  bool params_only;
  TIOProgressContext& progress;
  uint64_t max_pixels;
};

void Read(const Request& request, TIOCodecAbort& abort) {
  toolkit::TStream& stream = request.stream;
  // The image starts at the current position, so it may sit inside a larger stream; size counts
  // only the bytes after that position.
  const int64_t start = stream.Position();
  const int64_t size = std::max<int64_t>(stream.Size() - start, 0);
  // The footer is at the end, so it is read first, and the position then goes back to the header.
  ReadExtension(stream, start, size, request.params);
  stream.SetPosition(start);
  // Failures are remembered, so one in.ok() check after several reads catches any of them.
  toolkit::StreamStickyReader in(stream);
  const Header header = ParseHeader(in);
  if (!in.ok() || !tga::KnownImageType(header.image_type) || !tga::KnownDepth(header.depth)) {
    abort.Set();
    return;
  }
  std::vector<uint8_t> id_bytes(header.id_length);
  // The whole ID is read to get past it; only the text before its first zero byte is kept.
  in.Read(id_bytes.data(), id_bytes.size());
  Palette palette;
  const int map_entries = ReadPalette(in, header, palette);
  StoreParams(header, palette, map_entries, TextOf(id_bytes), request.params);
  // Run-length data can describe many more pixels per byte, so the plausibility bound is 64
  // instead of 8.
  const uint64_t densest = header.Rle() ? kRlePixelsPerByte : kStoredPixelsPerByte;
  // Depths 1 and 4 are only written stored; their packets would have no meaning.
  if (!in.ok() || (header.Rle() && header.depth < 8) ||
      !DeclaredPictureIsPlausible(header.width, header.height, static_cast<int64_t>(in.Left()), densest,
                                  request.max_pixels)) {
    abort.Set();
    return;
  }
  // With params_only, the header fields are stored and checked, but no pixels are read.
  if (request.params_only) return;
  request.bitmap.Allocate(header.width, header.height, header.depth == 1 ? ieplBilevel : ieplRGB24);
  // Alpha is kept only when descriptor bit 3 is set. A 32-bit file with that bit clear loads
  // opaque, and its fourth bytes are ignored.
  const bool has_alpha = (header.depth == 32 || header.GreyAlpha()) && (header.descriptor & tga::kAlphaBit);
  TIEMask* mask =
      has_alpha ? PrepareAlphaMask(request.mask, request.no_alpha_mask, header.width, header.height) : nullptr;
  DecodeRows(in, Rows{header, palette, request.bitmap, mask}, request.progress, abort);
  in.SyncStream();
}

}  // namespace

void ReadTgaStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool NoAlphaMask,
                   TIEMask*& AlphaMask, bool ParamsOnly, TIOProgressContext& Progress, uint64_t MaxPixels) {
  // Read and DecodeRows report failure only through this abort flag.
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    Read(Request{Stream, Bitmap, Params, NoAlphaMask, AlphaMask, ParamsOnly, Progress, MaxPixels}, abort);
  });
}

}  // namespace snaphook
