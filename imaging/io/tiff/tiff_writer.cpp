// The TIFF writer: one little-endian directory, one strip. Values that do
// not fit an entry are written as soon as they are known; the pixel data
// follows StripOffsets, the directory comes last and the header is patched
// to point at it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "imaging/colour/colour_operations.h"
#include "imaging/convert/layout_conversion.h"
#include "imaging/io/ccitt/fax_encoder.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/quantize/iequantizer.h"
#include "imaging/io/tiff/packbits.h"
#include "imaging/io/tiff/tiff_directory.h"
#include "imaging/io/tiff/tiff_pixels.h"
#include "imaging/io/tiff/tifffilt.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

using namespace tiff;

// A short write: the save stops and no directory is written.
struct ShortWrite {};

// Wraps the target stream so that every write is all-or-nothing and file offsets are measured from
// a chosen origin: 0 gives raw stream positions, start_ gives offsets relative to the TIFF header.
class Output {
public:
  Output(toolkit::TStream& stream, bool offsets_from_stream_start)
      : stream_(stream), start_(stream.Position()), origin_(offsets_from_stream_start ? 0 : start_) {}

  void Bytes(const void* data, size_t count) {
    // A zero count skips the stream call. A write that stores fewer bytes than asked throws
    // ShortWrite, which ends the save before any directory is written.
    if (count && stream_.Write(data, static_cast<int64_t>(count)) != static_cast<int64_t>(count)) throw ShortWrite{};
  }
  // Writes the low byte first, so the file stays little-endian whatever the host order. For
  // example, 0x1234 is written as 34 12.
  void U16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Bytes(bytes, 2);
  }
  void U32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    Bytes(bytes, 4);
  }
  // The current position as a file offset.
  uint32_t Offset() { return static_cast<uint32_t>(stream_.Position() - origin_); }
  // The stream position where the 8-byte header placeholder begins; Write seeks back here to patch
  // the header.
  int64_t Start() const { return start_; }
  toolkit::TStream& Stream() { return stream_; }

private:
  toolkit::TStream& stream_;
  int64_t start_;
  int64_t origin_;
};

// Entries collected while writing, listed in ascending tag order at the end.
class Entries {
public:
  explicit Entries(Output& out) : out_(out) {}

  // Every entry is stored in a std::map keyed by tag, so WriteDirectory emits tags in ascending
  // order whatever order they were added in. Adding a tag a second time replaces the earlier
  // entry.
  void Short(uint16_t tag, uint16_t value) { Add(tag, kShort, 1, value); }
  void Long(uint16_t tag, uint32_t value) { Add(tag, kLong, 1, value); }
  void Shorts(uint16_t tag, const std::vector<uint16_t>& values) {
    // One or two shorts fit in the 4-byte value field: the first goes in the low half and the
    // second in the high half. For example, {3, 7} is stored as 0x00070003.
    if (values.size() <= 2) {
      const uint32_t field = values[0] | (values.size() > 1 ? uint32_t{values[1]} << 16 : 0);
      return Add(tag, kShort, static_cast<uint32_t>(values.size()), field);
    }
    // Longer arrays are written right away at the current position, and the entry records that
    // offset. This is why entries must be added before the pixels or between other data writes,
    // never after the directory has started.
    const uint32_t offset = out_.Offset();
    for (const uint16_t value : values) out_.U16(value);
    Add(tag, kShort, static_cast<uint32_t>(values.size()), offset);
  }
  void Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    // A rational never fits the value field, so its two longs are written out of line immediately.
    const uint32_t offset = out_.Offset();
    out_.U32(numerator);
    out_.U32(denominator);
    Add(tag, kRational, 1, offset);
  }
  void Text(uint16_t tag, const std::string& text) {
    // An empty string produces no entry at all.
    if (text.empty()) return;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    uint32_t field = 0;
    // The count includes the terminating NUL, so text of up to 3 characters sits inline. For
    // example, "ab" becomes 3 bytes in the field, while "abcd" needs 5 bytes and goes out of line.
    if (bytes.size() <= 4) {
      std::memcpy(&field, bytes.data(), bytes.size());  // little-endian host and file
    } else {
      field = out_.Offset();
      out_.Bytes(bytes.data(), bytes.size());
    }
    Add(tag, kAscii, static_cast<uint32_t>(bytes.size()), field);
  }
  void Patch(uint16_t tag, uint32_t value) { entries_[tag].field = value; }

  // Emits the entry count, then each 12-byte entry, then a zero next-directory offset, so the file
  // holds one directory.
  void WriteDirectory() {
    out_.U16(static_cast<uint16_t>(entries_.size()));
    for (const auto& [tag, entry] : entries_) {
      out_.U16(tag);
      out_.U16(entry.type);
      out_.U32(entry.count);
      out_.U32(entry.field);
    }
    out_.U32(0);
  }

private:
  struct Value {
    uint16_t type;
    uint32_t count;
    uint32_t field;
  };
  void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) { entries_[tag] = {type, count, field}; }

  Output& out_;
  std::map<uint16_t, Value> entries_;
};

enum class Coding { kNone, kCcitt, kLzw, kPackBits };

struct Plan {
  bool bilevel = false;
  uint16_t photometric = kRgb;     // written
  uint32_t compression = kNone;    // written
  uint32_t samples = 3;            // written
  uint32_t bits = 8;               // written, per sample
  bool predictor = false;
  bool invert = false;
  ccitt::FaxCoding fax = ccitt::FaxCoding::kGroup4;
  TTiffLzwEncodeProc lzw = nullptr;
};

// The work image: bilevel for one-bit one-sample output, else RGB24; the
// caller's bitmap when it already is one, else a converted copy.
TIEBitmap* WorkImage(TIEBitmap& bitmap, bool bilevel, std::unique_ptr<TIEBitmap>& own) {
  // The bilevel layout is used only when the output is one bit with one sample; every other output
  // is produced from RGB24 rows.
  const TIEPixelLayout wanted = bilevel ? ieplBilevel : ieplRGB24;
  if (bitmap.PixelLayout() == wanted) return &bitmap;
  if (bilevel) {
    TIEColorTriple c0, c1;
    // The two colours found by ReduceToTwoColours are not used. If it returns nothing, the code
    // falls through to a plain layout conversion of a copy.
    own = ReduceToTwoColours(bitmap, c0, c1);
    if (own) return own.get();
  }
  own = std::make_unique<TIEBitmap>();
  own->Assign(&bitmap);
  // A failed conversion returns null, which Write turns into ShortWrite.
  if (!SetPixelLayout(*own, wanted)) return nullptr;
  return own.get();
}

// Rewrites the caller's params in place into a combination the writer supports, so the caller sees
// the adjusted values after saving.
void Normalise(TIOParamsVals& p) {
  // One sample of 2 to 8 bits becomes a palette picture. Only LZW and PackBits compression are
  // kept for it; anything else falls back to none.
  if (p.SamplesPerPixel == 1 && p.BitsPerSample >= 2 && p.BitsPerSample <= 8) {
    p.TiffPhotometric = itpPalette;
    if (p.TiffCompression != itcLzw && p.TiffCompression != itcPackBits) p.TiffCompression = itcNone;
  }
  if (p.TiffPhotometric == itpPalette && p.SamplesPerPixel > 1) p.TiffPhotometric = itpRGB;
  // Deeper samples are not written; they become 8-bit RGB.
  if (p.BitsPerSample > 8) {
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    p.TiffPhotometric = itpRGB;
  }
  if ((p.TiffPhotometric == itpWhiteIsZero || p.TiffPhotometric == itpBlackIsZero) && p.SamplesPerPixel == 3 &&
      p.BitsPerSample == 8)
    p.TiffPhotometric = itpRGB;
  // RGB requested at one bit and one sample is written as a bilevel BlackIsZero picture.
  if (p.TiffPhotometric == itpRGB && p.SamplesPerPixel == 1 && p.BitsPerSample == 1) p.TiffPhotometric = itpBlackIsZero;
}

Plan MakePlan(TIOParamsVals& p, bool bilevel) {
  Plan plan;
  plan.bilevel = bilevel;
  switch (p.TiffPhotometric) {
    case itpWhiteIsZero:
    case itpBlackIsZero: plan.photometric = kBlackIsZero; break;
    case itpPalette: plan.photometric = kPalette; break;
    case itpSeparated: plan.photometric = kSeparated; break;
    case itpCIELab: plan.photometric = kCieLab; break;
    default: plan.photometric = kRgb; break;
  }
  // Palette pictures of 1 bit are written bilevel.
  if (bilevel) plan.photometric = kBlackIsZero;
  // Samples per pixel: 1 for bilevel and palette, 4 for CMYK (Separated), 3 otherwise. Bits per
  // sample are 1 for bilevel, the requested depth for palette, and 8 for everything else.
  plan.samples = bilevel || plan.photometric == kPalette ? 1 : plan.photometric == kSeparated ? 4 : 3;
  plan.bits = bilevel ? 1 : plan.photometric == kPalette ? static_cast<uint32_t>(p.BitsPerSample) : 8;
  switch (p.TiffCompression) {
    case itcCcittRle: plan.compression = kCcittRle; plan.fax = ccitt::FaxCoding::kModifiedHuffman; break;
    case itcFax3OneD: plan.compression = kCcittFax3; plan.fax = ccitt::FaxCoding::kGroup3OneD; break;
    case itcFax3TwoD: plan.compression = kCcittFax3; plan.fax = ccitt::FaxCoding::kGroup3TwoD; break;
    case itcFax4: plan.compression = kCcittFax4; plan.fax = ccitt::FaxCoding::kGroup4; break;
    case itcLzw:
      plan.lzw = p.ActiveTiffLzwEncoder();
      // Without an active LZW encoder, the picture is written uncompressed instead of failing.
      plan.compression = plan.lzw ? kLzw : kNone;
      break;
    case itcPackBits: plan.compression = kPackBits; break;
    default: plan.compression = kNone; break;
  }
  // This range test relies on the three CCITT codes being adjacent in the enum.
  const bool ccitt = plan.compression >= kCcittRle && plan.compression <= kCcittFax4;
  // Fax coding is applied only to bilevel pictures; other pictures asking for it are written
  // uncompressed.
  if (ccitt && !bilevel) plan.compression = kNone;
  if (ccitt && bilevel) {
    // The bitmap stores a set bit as white. Under WhiteIsZero a set bit must mean black, so the
    // fax rows are inverted. Non-fax bilevel output keeps BlackIsZero, which matches the bitmap
    // bits unchanged.
    plan.photometric = kWhiteIsZero;
    plan.invert = true;
  }
  // Horizontal differencing (Predictor 2) is used only for LZW-coded 8-bit RGB.
  plan.predictor = plan.compression == kLzw && plan.photometric == kRgb && plan.samples == 3 && plan.bits == 8;
  return plan;
}

// Writes the strip row by row and returns its byte count.
uint32_t WritePixels(Output& out, TIEBitmap& work, const Plan& plan, const TIEQuantizer* quantizer,
                     TIOProgressContext& progress) {
  const int width = work.Width();
  const int height = work.Height();
  // Rounds up to whole bytes. For example, 3 samples at 8 bits across 5 pixels gives (120 + 7) / 8
  // = 15 bytes, and 1 bit across 10 pixels gives 2 bytes.
  const size_t row_bytes = static_cast<size_t>((uint64_t{plan.samples} * plan.bits * static_cast<uint64_t>(width) + 7) / 8);
  const int64_t start = out.Stream().Position();
  // The extra byte lets the palette packing spill its second byte past the last used byte without
  // going out of range.
  std::vector<uint8_t> row(row_bytes + 1);
  std::vector<uint8_t> coded;
  std::unique_ptr<ccitt::FaxEncoder> fax;
  if (plan.compression >= kCcittRle && plan.compression <= kCcittFax4)
    fax = std::make_unique<ccitt::FaxEncoder>(width, plan.fax);
  TTiffLzwEncodeState* lzw_state = nullptr;
  // The destructor runs when an exception leaves the function early. It feeds the encoder a null
  // row into a throwaway memory stream so that state is released without touching the output.
  struct LzwEnd {
    TTiffLzwEncodeProc lzw;
    TTiffLzwEncodeState*& state;
    toolkit::TStream& stream;
    ~LzwEnd() {
      // Releases the state when the strip stops early.
      if (state) {
        toolkit::TMemoryStream sink;
        lzw(nullptr, 0, sink, state);
      }
    }
  } lzw_end{plan.lzw, lzw_state, out.Stream()};
  TIORowProgress rows(progress, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* pixels = work.RowPointer(y);
    if (plan.bilevel) {
      std::memcpy(row.data(), pixels, row_bytes);
      if (plan.invert)
        for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
      // Clears the padding bits after the last pixel. For example, width 10 gives 0xFF << 6, whose
      // low byte 0xC0 keeps the 2 valid bits.
      if (width % 8) row[row_bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    } else if (plan.photometric == kPalette) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < width; ++x) {
        const TIEColorTriple colour{pixels[3 * x], pixels[3 * x + 1], pixels[3 * x + 2]};
        const auto index = static_cast<uint32_t>(quantizer->PaletteIndexOf(colour));
        const uint64_t bit = static_cast<uint64_t>(x) * plan.bits;
        if (plan.bits == 8) {
          row[static_cast<size_t>(x)] = static_cast<uint8_t>(index);
        } else {
          // Places each index MSB-first inside a 16-bit window that starts at the pixel's byte.
          // For example, with 4 bits at x = 3: bit = 12, shift = 16 - 4 - 4 = 8, so the index
          // lands in the low nibble of row[1] and nothing in row[2].
          const uint32_t shifted = (index & ((1u << plan.bits) - 1)) << (16 - bit % 8 - plan.bits);
          row[bit / 8] |= static_cast<uint8_t>(shifted >> 8);
          row[bit / 8 + 1] |= static_cast<uint8_t>(shifted);
        }
      }
    } else if (plan.photometric == kSeparated) {
      for (int x = 0; x < width; ++x) {
        // The work image is RGB24 stored as blue, green, red, which is why every branch reads the
        // bytes in reverse order.
        const unsigned blue = pixels[3 * x], green = pixels[3 * x + 1], red = pixels[3 * x + 2];
        unsigned max = std::max({red, green, blue});
        // Raising a zero maximum to 1 keeps a black pixel from dividing by zero; black then gives
        // 255 in all four channels.
        if (max == 0) max = 1;
        uint8_t* p = row.data() + 4 * static_cast<size_t>(x);
        p[0] = static_cast<uint8_t>(255 - red * 255 / max);
        p[1] = static_cast<uint8_t>(255 - green * 255 / max);
        p[2] = static_cast<uint8_t>(255 - blue * 255 / max);
        p[3] = static_cast<uint8_t>(255 - std::max({red, green, blue}));
      }
    } else if (plan.photometric == kCieLab) {
      for (int x = 0; x < width; ++x)
        RgbToLab(pixels[3 * x + 2], pixels[3 * x + 1], pixels[3 * x], row.data() + 3 * static_cast<size_t>(x));
    } else {
      for (int x = width - 1; x >= 0; --x) {
        uint8_t* p = row.data() + 3 * static_cast<size_t>(x);
        p[0] = pixels[3 * x + 2];
        p[1] = pixels[3 * x + 1];
        p[2] = pixels[3 * x];
        // Differences are taken against the unmodified source row, not against row, so the
        // right-to-left order does not change the result.
        if (plan.predictor && x > 0) {
          p[0] = static_cast<uint8_t>(p[0] - pixels[3 * x - 1]);
          p[1] = static_cast<uint8_t>(p[1] - pixels[3 * x - 2]);
          p[2] = static_cast<uint8_t>(p[2] - pixels[3 * x - 3]);
        }
      }
    }
    switch (plan.compression) {
      case kCcittRle:
      case kCcittFax3:
      case kCcittFax4:
        fax->EncodeRow(row.data());
        // The fax encoder buffers coded bits, so its output is drained and cleared after each row.
        out.Bytes(fax->Output().data(), fax->Output().size());
        fax->Output().clear();
        break;
      case kLzw:
        plan.lzw(row.data(), static_cast<int>(row_bytes), out.Stream(), lzw_state);
        break;
      case kPackBits:
        coded.clear();
        PackBitsEncode(std::span<const uint8_t>(row.data(), row_bytes), coded);
        out.Bytes(coded.data(), coded.size());
        break;
      default:
        out.Bytes(row.data(), row_bytes);
        break;
    }
    rows.Advance();
    // A progress abort throws ShortWrite, which stops the save before the directory is written.
    if (rows.Aborted()) throw ShortWrite{};
  }
  if (fax) {
    // Finish flushes the bits that are still pending, which are written after the last row.
    fax->Finish();
    out.Bytes(fax->Output().data(), fax->Output().size());
  }
  // A call with null data ends the LZW stream.
  if (plan.compression == kLzw) plan.lzw(nullptr, 0, out.Stream(), lzw_state);
  // The strip's byte count is measured from stream positions, so it covers compressed output
  // whatever its length.
  return static_cast<uint32_t>(out.Stream().Position() - start);
}

// Clamps negative values to 0 before they are stored as an unsigned numerator.
uint32_t Rational10000(int32_t value) { return static_cast<uint32_t>(std::max(value, 0)); }

void Write(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIOProgressContext& progress,
           bool offsets_from_stream_start) {
  // An empty bitmap fails before anything is written.
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) throw ShortWrite{};
  const bool bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
  std::unique_ptr<TIEBitmap> own;
  TIEBitmap* work = WorkImage(bitmap, bilevel, own);
  if (!work) throw ShortWrite{};
  Normalise(params);
  const Plan plan = MakePlan(params, bilevel);
  std::vector<TIEColorTriple> palette;
  std::unique_ptr<TIEQuantizer> quantizer;
  if (plan.photometric == kPalette) {
    // Holds 2^bits colours, for example 16 at 4 bits. The quantizer built from the work image
    // receives this storage, and the colour map is written from it afterwards.
    palette.assign(size_t{1} << plan.bits, TIEColorTriple{});
    quantizer = std::make_unique<TIEQuantizer>(*work, palette.data(), static_cast<int>(palette.size()));
  }

  Output out(stream, offsets_from_stream_start);
  const uint8_t placeholder[8] = {};
  // Reserves the 8-byte header, so out-of-line values written next get offsets of 8 or more. The
  // header itself is patched once the directory offset is known.
  out.Bytes(placeholder, 8);
  Entries entries(out);
  entries.Long(kImageWidth, static_cast<uint32_t>(work->Width()));
  entries.Long(kImageLength, static_cast<uint32_t>(work->Height()));
  entries.Shorts(kBitsPerSample, std::vector<uint16_t>(plan.samples, static_cast<uint16_t>(plan.bits)));
  entries.Short(kCompression, static_cast<uint16_t>(plan.compression));
  entries.Short(kPhotometric, plan.photometric);
  entries.Text(kDocumentName, params.TiffDocumentName);
  entries.Text(kImageDescription, params.TiffImageDescription);
  // Records the current offset immediately before WritePixels, so it points at the first strip
  // byte.
  entries.Long(kStripOffsets, out.Offset());
  const uint32_t strip_bytes = WritePixels(out, *work, plan, quantizer.get(), progress);
  entries.Short(kSamplesPerPixel, static_cast<uint16_t>(plan.samples));
  entries.Long(kRowsPerStrip, static_cast<uint32_t>(work->Height()));
  entries.Long(kStripByteCounts, strip_bytes);
  entries.Rational(kXResolution, static_cast<uint32_t>(std::max(params.DpiX, 0)), 1);
  entries.Rational(kYResolution, static_cast<uint32_t>(std::max(params.DpiY, 0)), 1);
  entries.Text(kPageName, params.TiffPageName);
  // Stored as value × 10000 over 10000.
  entries.Rational(kXPosition, Rational10000(params.TiffXPosition) * 10000u, 10000);
  entries.Rational(kYPosition, Rational10000(params.TiffYPosition) * 10000u, 10000);
  if (plan.compression == kCcittFax3)
    entries.Long(kT4Options, plan.fax == ccitt::FaxCoding::kGroup3TwoD ? 1u : 0u);
  // Resolution unit 2 means inch, matching the dpi numerators written above.
  entries.Short(kResolutionUnit, 2);
  if (params.TiffPageNumber != 0 || params.TiffPageTotal != 0)
    entries.Shorts(kPageNumber, {static_cast<uint16_t>(params.TiffPageNumber), static_cast<uint16_t>(params.TiffPageTotal)});
  if (plan.predictor) entries.Short(kPredictor, 2);
  if (plan.photometric == kPalette) {
    std::vector<uint16_t> map(3 * palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
      // Shifts each 8-bit component into the high byte of the 16-bit TIFF range, so 0xFF becomes
      // 0xFF00. The map holds all reds, then all greens, then all blues.
      map[i] = static_cast<uint16_t>(palette[i].r << 8);
      map[palette.size() + i] = static_cast<uint16_t>(palette[i].g << 8);
      map[2 * palette.size() + i] = static_cast<uint16_t>(palette[i].b << 8);
    }
    entries.Shorts(kColorMap, map);
  }
  // Pads one byte so the directory starts on an even offset.
  if (out.Offset() & 1) out.Bytes("", 1);
  const uint32_t directory = out.Offset();
  const int64_t directory_position = stream.Position();
  // Seeks back to write "II", 42 and the directory offset over the placeholder, then returns to
  // the end to write the directory itself.
  stream.SetPosition(out.Start());
  const uint8_t header[4] = {'I', 'I', 42, 0};
  out.Bytes(header, 4);
  out.U32(directory);
  stream.SetPosition(directory_position);
  entries.WriteDirectory();
}

}  // namespace

int32_t WriteTiffStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOProgressContext& Progress,
                        TIOParamsVals& Params, bool OffsetsFromStreamStart) {
  int32_t pages = 0;
  // pages becomes 1 only when Write returns; any throw leaves it at 0.
  RunWriterBoundary(Progress, [&] {
    Write(Stream, Bitmap, Params, Progress, OffsetsFromStreamStart);
    pages = 1;
    return true;
  });
  return pages;
}

}  // namespace snaphook
