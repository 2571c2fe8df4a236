// The TIFF reader: the directory chain and the wanted page's tags into the
// parameters, then its strips or tiles through the decompressors and the
// row converters into the picture. Every read goes through TiffData, bounded
// by the image's extent; everything runs inside the reader boundary.

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/io/ccitt/fax_decoder.h"
#include "imaging/io/ccitt/fax_tables.h"
#include "imaging/io/codec_picture.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/jpeg/jpegfilt.h"
#include "imaging/io/tiff/packbits.h"
#include "imaging/io/tiff/tiff_directory.h"
#include "imaging/io/tiff/tiff_pixels.h"
#include "imaging/io/tiff/tifffilt.h"
#include "imaging/processing/geometry.h"
#include "imaging/view/ieview.h"

namespace snaphook {

namespace {

using namespace tiff;

// The densest coding of each compression, for the declared-size guard: what
// one byte of data can describe at most. A Group 4 row of any width can be
// one bit, so fax data is only limited by the dimension limits.
uint64_t PixelsPerByte(uint32_t compression, uint32_t bits_per_pixel) {
  switch (compression) {
    case kNone:
      return bits_per_pixel < 8 ? 8 / std::max<uint32_t>(bits_per_pixel, 1) : 1;
    case kPackBits:
      return 64 * std::max<uint64_t>(8 / std::max<uint32_t>(bits_per_pixel, 1), 1);
    case kLzw:
    case kAdobeDeflate:
    case kDeflate:
      return 4096;
    default:
      return UINT64_MAX / 2;
  }
}

// --- parameters --------------------------------------------------------------

struct ExifText {
  uint16_t tag;
  std::string TIOExifParams::*field;
};
struct ExifInteger {
  uint16_t tag;
  int32_t TIOExifParams::*field;
};
struct ExifReal {
  uint16_t tag;
  double TIOExifParams::*field;
};

constexpr ExifText kMainTexts[] = {
    {kMake, &TIOExifParams::ExifMake},         {kModel, &TIOExifParams::ExifModel},
    {kSoftware, &TIOExifParams::ExifSoftware}, {kDateTime, &TIOExifParams::ExifDateTime},
    {kCopyright, &TIOExifParams::ExifCopyright},
};
constexpr ExifText kExifTexts[] = {
    {36867, &TIOExifParams::ExifDateTimeOriginal}, {36868, &TIOExifParams::ExifDateTimeDigitized},
    {37520, &TIOExifParams::ExifSubsecTime},       {37521, &TIOExifParams::ExifSubsecTimeOriginal},
    {37522, &TIOExifParams::ExifSubsecTimeDigitized}, {40964, &TIOExifParams::ExifRelatedSoundFile},
};
constexpr ExifInteger kExifIntegers[] = {
    {34850, &TIOExifParams::ExifExposureProgram}, {37383, &TIOExifParams::ExifMeteringMode},
    {37384, &TIOExifParams::ExifLightSource},     {37385, &TIOExifParams::ExifFlash},
    {40961, &TIOExifParams::ExifColorSpace},      {40962, &TIOExifParams::ExifPixelXDimension},
    {40963, &TIOExifParams::ExifPixelYDimension}, {41488, &TIOExifParams::ExifFocalPlaneResolutionUnit},
    {41495, &TIOExifParams::ExifSensingMethod},   {41728, &TIOExifParams::ExifFileSource},
    {41729, &TIOExifParams::ExifSceneType},
};
constexpr ExifReal kExifReals[] = {
    {33434, &TIOExifParams::ExifExposureTime},         {33437, &TIOExifParams::ExifFNumber},
    {37122, &TIOExifParams::ExifCompressedBitsPerPixel}, {37377, &TIOExifParams::ExifShutterSpeedValue},
    {37378, &TIOExifParams::ExifApertureValue},        {37379, &TIOExifParams::ExifBrightnessValue},
    {37380, &TIOExifParams::ExifExposureBiasValue},    {37381, &TIOExifParams::ExifMaxApertureValue},
    {37382, &TIOExifParams::ExifSubjectDistance},      {37386, &TIOExifParams::ExifFocalLength},
    {41486, &TIOExifParams::ExifFocalPlaneXResolution}, {41487, &TIOExifParams::ExifFocalPlaneYResolution},
    {41493, &TIOExifParams::ExifExposureIndex},
};

int32_t ClampInt(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
int32_t TruncInt(double value) {
  return std::isfinite(value) ? static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)) : 0;
}

void ReadExifFields(const Directory& main, const Directory* exif, TIOParamsVals& params) {
  for (const ExifText& text : kMainTexts) params.*text.field = main.Text(text.tag);
  params.ExifOrientation = ClampInt(main.Integer(kOrientation, 0, 0));
  params.ExifXResolution = main.Real(kXResolution);
  params.ExifYResolution = main.Real(kYResolution);
  params.ExifResolutionUnit = ClampInt(main.Integer(kResolutionUnit, 0, 0));
  params.ExifYCbCrPositioning = ClampInt(main.Integer(kYCbCrPositioning, 0, 0));
  for (int i = 0; i < 2; ++i) params.SetExifWhitePoint(i, main.Real(kWhitePoint, static_cast<uint32_t>(i)));
  for (int i = 0; i < 6; ++i)
    params.SetExifPrimaryChromaticities(i, main.Real(kPrimaryChromaticities, static_cast<uint32_t>(i)));
  for (int i = 0; i < 3; ++i) params.SetExifYCbCrCoefficients(i, main.Real(kYCbCrCoefficients, static_cast<uint32_t>(i)));
  for (int i = 0; i < 6; ++i)
    params.SetExifReferenceBlackWhite(i, main.Real(kReferenceBlackWhite, static_cast<uint32_t>(i)));
  if (!exif) return;
  for (const ExifText& text : kExifTexts) params.*text.field = exif->Text(text.tag);
  for (const ExifInteger& value : kExifIntegers) params.*value.field = ClampInt(exif->Integer(value.tag, 0, 0));
  for (const ExifReal& value : kExifReals) params.*value.field = exif->Real(value.tag);
  for (int i = 0; i < 2; ++i)
    params.SetExifISOSpeedRatings(i, ClampInt(exif->Integer(34855, static_cast<uint32_t>(i), 0)));
  const std::vector<uint8_t> version = exif->Raw(36864, 4);
  params.ExifVersion.assign(version.begin(), version.end());
  const std::vector<uint8_t> flash_pix = exif->Raw(40960, 4);
  params.ExifFlashPixVersion.assign(flash_pix.begin(), flash_pix.end());
  const std::vector<uint8_t> comment = exif->Raw(37510, 65536);
  const size_t code = std::min<size_t>(comment.size(), 8);
  params.ExifUserCommentCode.assign(comment.begin(), comment.begin() + static_cast<std::ptrdiff_t>(code));
  params.ExifUserComment.assign(comment.begin() + static_cast<std::ptrdiff_t>(code), comment.end());
}

TIOTiffCompression CompressionOf(uint32_t compression, uint32_t t4_options) {
  switch (compression) {
    case kNone: return itcNone;
    case kCcittRle: return itcCcittRle;
    case kCcittFax3: return t4_options & 1 ? itcFax3TwoD : itcFax3OneD;
    case kCcittFax4: return itcFax4;
    case kLzw: return itcLzw;
    case kOldJpeg: return itcOldJpeg;
    case kJpeg: return itcJpeg;
    case kPackBits: return itcPackBits;
    default: return itcOther;
  }
}

// What the reader knows about the page once its directory is read.
struct Page {
  int64_t width = 0;
  int64_t height = 0;
  SampleFormat format;
  uint32_t planar = 1;
  uint32_t orientation = 1;
  uint32_t fill_order = 1;
  uint32_t predictor = 1;
  uint32_t t4_options = 0;
  int64_t rows_per_strip = 0;
  int64_t tile_width = 0;
  int64_t tile_length = 0;
  bool equal_bits = true;
  std::vector<TIEColorTriple> palette;
  bool palette_cut = false;  // the colour map's values lie partly outside the data
};

void DescribePage(const Directory& ifd, const Directory* exif, Page& page, TIOParamsVals& params) {
  page.width = ifd.Integer(kImageWidth, 0, 0);
  page.height = ifd.Integer(kImageLength, 0, 0);
  SampleFormat& f = page.format;
  f.big_endian = ifd.BigEndian();
  f.samples = static_cast<uint32_t>(std::clamp<int64_t>(ifd.Integer(kSamplesPerPixel, 0, 1), 0, 65535));
  f.bits = static_cast<uint32_t>(std::clamp<int64_t>(ifd.Integer(kBitsPerSample, 0, 1), 0, 65535));
  const std::vector<uint64_t> bits = ifd.Integers(kBitsPerSample, std::max<uint32_t>(f.samples, 1));
  for (const uint64_t b : bits) page.equal_bits = page.equal_bits && b == f.bits;
  f.compression = static_cast<uint32_t>(ifd.Integer(kCompression, 0, kNone));
  f.photometric = static_cast<uint16_t>(ifd.Integer(kPhotometric, 0, kRgb));
  page.t4_options = static_cast<uint32_t>(ifd.Integer(kT4Options, 0, 0));
  // A one-bit RGB page is a white-is-zero one (the tag's default is RGB).
  if (f.samples == 1 && f.bits == 1 && f.photometric == kRgb) f.photometric = kWhiteIsZero;
  page.planar = static_cast<uint32_t>(ifd.Integer(kPlanarConfiguration, 0, 1));
  page.orientation = static_cast<uint32_t>(ifd.Integer(kOrientation, 0, 1));
  page.fill_order = static_cast<uint32_t>(ifd.Integer(kFillOrder, 0, 1));
  page.predictor = static_cast<uint32_t>(ifd.Integer(kPredictor, 0, 1));
  page.rows_per_strip = ifd.Integer(kRowsPerStrip, 0, page.height);
  if (page.rows_per_strip <= 0 || page.rows_per_strip > page.height) page.rows_per_strip = page.height;
  page.tile_width = ifd.Integer(kTileWidth, 0, -1);
  page.tile_length = ifd.Integer(kTileLength, 0, -1);
  const int64_t extra = ifd.Integer(kExtraSamples, 0, 0);
  f.associated_alpha = extra == 1;
  f.alpha = (f.samples == 4 && extra == 2) || (f.samples == 2 && f.bits == 8) ||
            (f.samples == 4 && f.photometric == kRgb);
  const std::string software = ifd.Text(kSoftware);
  f.molli_grey = software.compare(0, 15, "Look@Molli v1.1") == 0;

  params.Width = ClampInt(page.width);
  params.Height = ClampInt(page.height);
  params.BitsPerSample = static_cast<int32_t>(f.bits);
  params.SamplesPerPixel = static_cast<int32_t>(f.samples);
  params.TiffOrientation = static_cast<int32_t>(page.orientation);
  params.TiffPlanarConfig = static_cast<int32_t>(page.planar);
  params.TiffDocumentName = ifd.Text(kDocumentName);
  params.TiffImageDescription = ifd.Text(kImageDescription);
  params.TiffPageName = ifd.Text(kPageName);
  params.TiffPageNumber = ClampInt(ifd.Integer(kPageNumber, 0, 0));
  params.TiffPageTotal = ClampInt(ifd.Integer(kPageNumber, 1, 0));
  params.TiffCompression = CompressionOf(f.compression, page.t4_options);
  if (f.photometric <= kYCbCr) params.TiffPhotometric = static_cast<TIOTiffPhotometric>(f.photometric);
  if (f.photometric == kCieLab) params.TiffPhotometric = itpCIELab;

  // The colour map: 2^bits entries for 1..8 bits, red block, green block,
  // blue block, the high byte of each; entries a short tag lacks stay black.
  if (ifd.Has(kColorMap) && f.bits >= 1 && f.bits <= 8) {
    const uint32_t entries = 1u << f.bits;
    const std::vector<uint64_t> map = ifd.Integers(kColorMap, 3 * entries);
    page.palette_cut = map.size() < std::min(3 * entries, ifd.Count(kColorMap));
    page.palette.assign(entries, TIEColorTriple{});
    for (uint32_t i = 0; i < entries; ++i) {
      auto component = [&](uint32_t block) {
        const size_t index = static_cast<size_t>(block) * entries + i;
        return index < map.size() ? static_cast<uint8_t>(map[index] >> 8) : uint8_t{0};
      };
      page.palette[i] = {component(2), component(1), component(0)};
    }
    params.SetColorMap(page.palette.data(), static_cast<int32_t>(entries));
  }

  const double factor = ifd.Integer(kResolutionUnit, 0, 2) == 3 ? 2.54 : 1.0;
  params.DpiX = TruncInt(ifd.Real(kXResolution) * factor);
  params.DpiY = TruncInt(ifd.Real(kYResolution) * factor);
  if (params.DpiX == 0) params.DpiX = ScreenDpiX();
  if (params.DpiY == 0) params.DpiY = ScreenDpiY();
  params.TiffXPosition = TruncInt(ifd.Real(kXPosition) * factor);
  params.TiffYPosition = TruncInt(ifd.Real(kYPosition) * factor);
  ReadExifFields(ifd, exif, params);
}

// --- decompression -------------------------------------------------------------

// One strip or tile's rows, decompressed one at a time.
class RowSource {
public:
  RowSource(const Page& page, TTiffLzwDecodeProc lzw, int64_t row_pixels, size_t row_bytes)
      : page_(page), lzw_(lzw), row_pixels_(row_pixels), row_bytes_(row_bytes) {}
  ~RowSource() { EndLzw(); }
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;

  // Takes the compressed bytes of a strip of `rows` rows; they must stay
  // until the strip's last row was taken.
  bool Start(std::span<const uint8_t> data, int64_t rows);
  // The next row's bytes (at least row_bytes), or null when the data is
  // corrupt or ends before it. A fax row that ends early comes back as far
  // as it was decoded, and Failed() tells.
  const uint8_t* Next();
  // The same in memory of this source's own, for rows to be changed.
  uint8_t* NextWritable();
  bool Failed() const { return failed_; }

private:
  void EndLzw() {
    if (lzw_state_) lzw_(nullptr, 0, 0, lzw_state_);
  }
  bool Inflate(std::span<const uint8_t> input, int64_t rows);

  const Page& page_;
  TTiffLzwDecodeProc lzw_;
  int64_t row_pixels_;
  size_t row_bytes_;
  uint32_t compression_ = kNone;
  std::span<const uint8_t> input_;
  std::vector<uint8_t> own_input_;  // bit-reversed input (fill order 2)
  std::vector<uint8_t> output_;   // whole-strip output (PackBits, Deflate)
  std::vector<uint8_t> row_;      // one row (LZW, fax)
  size_t output_rows_ = 0;
  size_t next_row_ = 0;
  TTiffLzwDecodeState* lzw_state_ = nullptr;
  bool failed_ = false;
  std::unique_ptr<ccitt::FaxDecoder> fax_;
};

bool RowSource::Start(std::span<const uint8_t> data, int64_t rows) {
  EndLzw();
  compression_ = page_.format.compression;
  input_ = data;
  const size_t size = data.size();
  next_row_ = 0;
  failed_ = false;
  const bool ccitt = compression_ == kCcittRle || compression_ == kCcittFax3 || compression_ == kCcittFax4;
  // Fill order 2 reverses the bits of every byte, whatever the compression.
  if (page_.fill_order == 2 && !ccitt) {
    const auto& reversal = ccitt::BitReversal();
    own_input_.resize(size);
    for (size_t i = 0; i < size; ++i) own_input_[i] = reversal[data[i]];
    input_ = own_input_;
  }
  switch (compression_) {
    case kNone:
      output_rows_ = row_bytes_ ? size / row_bytes_ : 0;
      return true;
    case kPackBits: {
      output_.resize(row_bytes_ * static_cast<size_t>(rows));
      const size_t written = PackBitsDecode(input_, output_);
      output_rows_ = row_bytes_ ? written / row_bytes_ : 0;
      return true;
    }
    case kAdobeDeflate:
    case kDeflate:
      return Inflate(input_, rows);
    case kLzw:
      // The old "compat" coding (codes least significant bit first) starts
      // 00 01; this decoder reads only the standard one.
      if (size >= 2 && input_[0] == 0 && (input_[1] & 1)) return false;
      row_.resize(row_bytes_);
      return true;
    case kCcittRle:
    case kCcittFax3:
    case kCcittFax4: {
      const ccitt::FaxCoding coding = compression_ == kCcittRle ? ccitt::FaxCoding::kModifiedHuffman
                                      : compression_ == kCcittFax4 ? ccitt::FaxCoding::kGroup4
                                      : page_.t4_options & 1       ? ccitt::FaxCoding::kGroup3TwoD
                                                                    : ccitt::FaxCoding::kGroup3OneD;
      fax_ = std::make_unique<ccitt::FaxDecoder>(input_, static_cast<int32_t>(row_pixels_), coding,
                                                 page_.fill_order == 2 ? 2 : 1);
      row_.resize(std::max(row_bytes_, size_t{1}));
      return true;
    }
    default:
      return false;
  }
}

bool RowSource::Inflate(std::span<const uint8_t> input, int64_t rows) {
  output_.resize(row_bytes_ * static_cast<size_t>(rows));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
  z.next_out = output_.data();
  z.avail_out = static_cast<uInt>(std::min<size_t>(output_.size(), UINT32_MAX));
  int status = Z_OK;
  while (status == Z_OK && z.avail_out > 0) status = inflate(&z, Z_NO_FLUSH);
  const size_t written = output_.size() - z.avail_out;
  inflateEnd(&z);
  output_rows_ = row_bytes_ ? written / row_bytes_ : 0;
  return status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
}

uint8_t* RowSource::NextWritable() {
  const uint8_t* row = Next();
  if (row == nullptr) return nullptr;
  if (row != row_.data()) {
    row_.resize(row_bytes_);
    std::memcpy(row_.data(), row, row_bytes_);
  }
  return row_.data();
}

const uint8_t* RowSource::Next() {
  const size_t row = next_row_++;
  switch (compression_) {
    case kNone:
      return row < output_rows_ ? input_.data() + row * row_bytes_ : nullptr;
    case kPackBits:
    case kAdobeDeflate:
    case kDeflate:
      return row < output_rows_ ? output_.data() + row * row_bytes_ : nullptr;
    case kLzw: {
      if (!lzw_) return nullptr;
      // A nil input would end the strip: an empty one is given a byte.
      static const uint8_t kNoData = 0;
      // The decoder copies strings back from its own output: rows to be
      // changed are copied first (NextWritable).
      return lzw_(input_.empty() ? &kNoData : input_.data(), static_cast<int64_t>(input_.size()),
                  static_cast<int>(row_bytes_), lzw_state_);
    }
    case kCcittRle:
    case kCcittFax3:
    case kCcittFax4:
      failed_ = !fax_->DecodeRow(row_.data());
      return row_.data();
    default:
      return nullptr;
  }
}

// --- pixels --------------------------------------------------------------------

struct Block {
  uint64_t offset = 0;
  uint64_t bytes = 0;
  bool cut = false;  // the data ends before the stated byte count
};

// The strips' or tiles' extents. A missing or zero byte count ends at the
// next block's offset (or the data's end); counts are clipped to the data.
std::vector<Block> BlocksOf(const Directory& ifd, TiffData& data, uint16_t offsets_tag, uint16_t counts_tag,
                            uint32_t needed) {
  const std::vector<uint64_t> offsets = ifd.Integers(offsets_tag, needed);
  const std::vector<uint64_t> counts = ifd.Integers(counts_tag, needed);
  std::vector<uint64_t> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Block> blocks(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    Block& block = blocks[i];
    block.offset = offsets[i];
    const uint64_t available = data.Available(block.offset);
    uint64_t count = i < counts.size() ? counts[i] : 0;
    if (count == 0) {
      const auto next = std::upper_bound(sorted.begin(), sorted.end(), block.offset);
      count = next != sorted.end() ? *next - block.offset : available;
    }
    block.bytes = std::min(count, available);
    block.cut = count > available;
  }
  return blocks;
}

struct Decode {
  TiffData& data;
  const Page& page;
  TIEBitmap& bitmap;
  TIEMask* mask;
  const RowConverter& converter;
  TTiffLzwDecodeProc lzw;
  TIOProgressContext& progress;
  TIOCodecAbort& abort;
  bool invert_bilevel;
  int64_t* rows_done;  // rows written whole, from the top
};

// The row converter undoes the predictor of 8-bit RGB itself, on its way
// into the picture.
bool PredictorInConverter(const Decode& d) { return d.page.format.rgb_predictor; }

bool PredictorInRows(const Decode& d) {
  const uint32_t compression = d.page.format.compression;
  return d.page.predictor == 2 && !PredictorInConverter(d) &&
         (compression == kLzw || compression == kAdobeDeflate || compression == kDeflate);
}

bool RowsChange(const Decode& d) { return d.invert_bilevel || PredictorInRows(d); }

size_t RowBytesOf(int64_t pixels, uint32_t samples, uint32_t bits) {
  return static_cast<size_t>((static_cast<uint64_t>(pixels) * samples * bits + 7) / 8);
}

// Prepares a decoded row for conversion: predictor, bilevel inversion.
void Prepare(const Decode& d, uint8_t* row, int64_t pixels, size_t row_bytes) {
  const SampleFormat& f = d.page.format;
  if (PredictorInRows(d)) UndoPredictor(row, pixels, f.samples, f.bits, f.big_endian);
  if (d.invert_bilevel)
    for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
}

// A strip's or tile's bytes: straight from a memory stream, else read once
// into `buffer`. Empty (and false) when they cannot be had.
bool BlockBytes(TiffData& data, const Block& block, std::vector<uint8_t>& buffer, std::span<const uint8_t>& bytes) {
  bytes = data.View(block.offset, block.bytes);
  if (bytes.size() == block.bytes) return true;
  if (buffer.size() < block.bytes) buffer.resize(block.bytes);
  if (!data.Read(block.offset, buffer.data(), block.bytes)) return false;
  bytes = std::span<const uint8_t>(buffer.data(), block.bytes);
  return true;
}

// The next row of `source`, in memory of its own when it is to be changed.
const uint8_t* NextRow(const Decode& d, RowSource& source, uint8_t*& writable) {
  if (!RowsChange(d)) {
    writable = nullptr;
    return source.Next();
  }
  writable = source.NextWritable();
  return writable;
}

void DecodeStrips(const Decode& d, const Directory& ifd) {
  const Page& page = d.page;
  const int64_t strips = (page.height + page.rows_per_strip - 1) / page.rows_per_strip;
  const uint32_t planes = page.planar == 2 ? 3 : 1;
  const size_t row_bytes = RowBytesOf(page.width, planes == 3 ? 1 : page.format.samples, page.format.bits);
  const std::vector<Block> blocks =
      BlocksOf(ifd, d.data, kStripOffsets, kStripByteCounts, static_cast<uint32_t>(strips * planes));
  if (planes == 3 && blocks.size() != static_cast<size_t>(strips * 3)) return d.abort.Set();

  std::vector<std::unique_ptr<RowSource>> sources;
  std::vector<std::vector<uint8_t>> buffers(planes);
  for (uint32_t p = 0; p < planes; ++p)
    sources.push_back(std::make_unique<RowSource>(page, d.lzw, page.width, row_bytes));
  std::vector<uint8_t> interleaved(planes == 3 ? row_bytes * 3 : 0);
  TIORowProgress progress(d.progress, page.height);
  bool cut = false;
  for (int64_t strip = 0; strip < strips; ++strip) {
    // Rows of a strip whose data ends early are decoded as far as it goes.
    if (cut) return d.abort.Set();
    const int64_t first = strip * page.rows_per_strip;
    const int64_t rows = std::min(page.rows_per_strip, page.height - first);
    for (uint32_t p = 0; p < planes; ++p) {
      const size_t index = static_cast<size_t>(strip + p * strips);
      if (index >= blocks.size()) return d.abort.Set();
      const Block& block = blocks[index];
      cut = cut || block.cut;
      std::span<const uint8_t> bytes;
      if (!BlockBytes(d.data, block, buffers[p], bytes) || !sources[p]->Start(bytes, rows)) return d.abort.Set();
    }
    for (int64_t r = 0; r < rows; ++r) {
      const int y = static_cast<int>(first + r);
      uint8_t* writable = nullptr;
      const uint8_t* row = NextRow(d, *sources[0], writable);
      if (!row) return d.abort.Set();
      if (planes == 3) {
        const uint8_t* green = sources[1]->Next();
        const uint8_t* blue = sources[2]->Next();
        if (!green || !blue) return d.abort.Set();
        for (int64_t x = 0; x < page.width; ++x) {
          interleaved[3 * x] = row[x];
          interleaved[3 * x + 1] = green[x];
          interleaved[3 * x + 2] = blue[x];
        }
        row = writable = interleaved.data();
      }
      if (writable) Prepare(d, writable, page.width, row_bytes);
      d.converter.Convert(row, RowTarget{d.bitmap.RowPointer(y), d.mask ? d.mask->RowPointer(y) : nullptr, 0,
                                         static_cast<int32_t>(page.width)});
      if (sources[0]->Failed()) return d.abort.Set();
      *d.rows_done = y + 1;
      progress.Advance();
      if (progress.Aborted()) return;
    }
  }
  if (cut) d.abort.Set();
}

void DecodeTiles(const Decode& d, const Directory& ifd) {
  const Page& page = d.page;
  if (page.planar != 1) return d.abort.Set();
  const int64_t across = (page.width + page.tile_width - 1) / page.tile_width;
  const int64_t down = (page.height + page.tile_length - 1) / page.tile_length;
  const uint64_t tiles = static_cast<uint64_t>(across) * static_cast<uint64_t>(down);
  if (tiles > UINT32_MAX) return d.abort.Set();
  const bool has_tile_tags = ifd.Has(kTileOffsets);
  const std::vector<Block> blocks = BlocksOf(ifd, d.data, has_tile_tags ? kTileOffsets : kStripOffsets,
                                             has_tile_tags ? kTileByteCounts : kStripByteCounts,
                                             static_cast<uint32_t>(tiles));
  const size_t row_bytes = RowBytesOf(page.tile_width, page.format.samples, page.format.bits);
  RowSource source(page, d.lzw, page.tile_width, row_bytes);
  std::vector<uint8_t> buffer;
  TIORowProgress progress(d.progress, page.height);
  for (int64_t ty = 0; ty < down; ++ty) {
    const int64_t y0 = ty * page.tile_length;
    const int64_t rows = std::min(page.tile_length, page.height - y0);
    for (int64_t tx = 0; tx < across; ++tx) {
      const size_t index = static_cast<size_t>(ty * across + tx);
      if (index >= blocks.size()) return d.abort.Set();
      const Block& block = blocks[index];
      std::span<const uint8_t> bytes;
      if (block.cut || !BlockBytes(d.data, block, buffer, bytes) || !source.Start(bytes, page.tile_length))
        return d.abort.Set();
      const int64_t x0 = tx * page.tile_width;
      const auto count = static_cast<int32_t>(std::min(page.tile_width, page.width - x0));
      // Rows of the tile below the picture are decoded and dropped.
      for (int64_t r = 0; r < rows; ++r) {
        uint8_t* writable = nullptr;
        const uint8_t* row = NextRow(d, source, writable);
        if (!row) return d.abort.Set();
        if (writable) Prepare(d, writable, page.tile_width, row_bytes);
        const int y = static_cast<int>(y0 + r);
        d.converter.Convert(row, RowTarget{d.bitmap.RowPointer(y), d.mask ? d.mask->RowPointer(y) : nullptr,
                                           static_cast<int32_t>(x0), count});
        if (source.Failed()) return d.abort.Set();
      }
    }
    *d.rows_done = y0 + rows;
    progress.Advance(static_cast<int32_t>(rows));
    if (progress.Aborted()) return;
  }
}

// Rows of a picture larger than this go around the caches: it is beyond
// the last-level cache of common desktop processors, so its rows would
// reach memory anyway, and reading each line in before writing it would
// cost as much again.
constexpr uint64_t kStreamRowsBytes = uint64_t{16} << 20;

bool StreamRows(TIEBitmap& bitmap) {
  return static_cast<uint64_t>(bitmap.RowBytes()) * static_cast<uint64_t>(bitmap.Height()) >= kStreamRowsBytes;
}

// Where the pixel at (x, y) of a picture stored with `orientation` shows.
void OrientMask(TIEMask& mask, uint32_t orientation) {
  const int32_t w = mask.Width();
  const int32_t h = mask.Height();
  const bool turned = orientation >= 5;
  const int32_t out_w = turned ? h : w;
  const int32_t out_h = turned ? w : h;
  std::vector<uint8_t> source(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(source.data() + static_cast<size_t>(y) * w, mask.RowPointer(y), w);
  mask.Allocate(out_w, out_h, 8);
  for (int32_t y = 0; y < out_h; ++y) {
    uint8_t* row = mask.RowPointer(y);
    for (int32_t x = 0; x < out_w; ++x) {
      int32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      row[x] = source[static_cast<size_t>(sy) * w + sx];
    }
  }
  mask.Full = false;
}

// Old-style JPEG: the bytes at JPEGInterchangeFormat are a whole JPEG
// stream, read by the JPEG reader.
void ReadInterchangeJpeg(const Directory& ifd, TiffData& data, TIEBitmap& bitmap, TIOProgressContext& progress,
                         TIOCodecAbort& abort, uint64_t max_pixels) {
  const uint64_t offset = static_cast<uint64_t>(std::max<int64_t>(ifd.Integer(kJpegInterchangeFormat, 0, 0), 0));
  const uint64_t available = data.Available(offset);
  uint64_t length = static_cast<uint64_t>(std::max<int64_t>(ifd.Integer(kJpegInterchangeFormatLength, 0, 0), 0));
  if (length == 0 || length > available) length = available;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (length == 0 || !data.Read(offset, bytes.data(), bytes.size())) return abort.Set();
  toolkit::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TIOParamsVals jpeg_params;
  TIOProgressContext jpeg_progress = progress;
  jpeg_progress.AbortFlag = abort.Flag();
  ReadJpegStream(stream, bitmap, jpeg_params, false, jpeg_progress, max_pixels);
}

struct ReadRequest {
  TIEBitmap& bitmap;
  int32_t& page_count;
  TIOParamsVals& params;
  TIOProgressContext& progress;
  bool params_only;
  TIEMask*& mask;
  bool no_alpha_mask;
  uint64_t max_pixels;
};

void ReadPage(TiffData& data, const ReadRequest& request, TIOCodecAbort& abort) {
  const std::optional<Header> header = ReadHeader(data);
  if (!header) return abort.Set();
  if (header->first_directory == 0) return;
  const std::vector<uint64_t> chain = WalkChain(data, *header);
  request.page_count = static_cast<int32_t>(chain.size());
  // A first directory outside the data is a damaged file, not an empty one.
  if (chain.empty()) return abort.Set();
  const int32_t index = request.params.TiffPageIndex;
  if (index < 0 || static_cast<size_t>(index) >= chain.size()) return;

  Directory ifd(data, header->big_endian);
  if (!ifd.Load(chain[static_cast<size_t>(index)])) return abort.Set();
  std::optional<Directory> exif;
  if (const std::optional<int64_t> exif_offset = ifd.Integer(kExifIfd)) {
    exif.emplace(data, header->big_endian);
    if (!exif->Load(static_cast<uint64_t>(*exif_offset))) exif.reset();
  }
  TIOParamsVals& params = request.params;
  Page page;
  DescribePage(ifd, exif ? &*exif : nullptr, page, params);
  params.TiffPageCount = request.page_count;
  const TTiffLzwDecodeProc lzw = params.ActiveTiffLzwDecoder();
  if (page.format.compression == kLzw && !lzw) return abort.Set();
  if (request.params_only) return;

  // A directory that only points at a JPEG stream (old-style JPEG, or an
  // Exif thumbnail without strips).
  const bool interchange = ifd.Has(kJpegInterchangeFormat) &&
                           (page.format.compression == kOldJpeg || !ifd.Has(kStripOffsets));
  if (interchange) {
    // Nothing else is done for such an image: an Exif thumbnail stays as
    // stored, whatever its directory's orientation says.
    ReadInterchangeJpeg(ifd, data, request.bitmap, request.progress, abort, request.max_pixels);
    return;
  }
  const std::optional<RowKind> kind = ChooseRowKind(page.format);
  const bool tiled = page.tile_width > 0 || page.tile_length > 0;
  const bool paletted = kind == RowKind::kPalette || kind == RowKind::kPaletteAlpha;
  if (!kind || !page.equal_bits || (paletted && (page.palette.empty() || page.palette_cut)) || page.width <= 0 || page.height <= 0 || (page.planar != 1 && page.planar != 2) ||
      (page.planar == 2 && (tiled || *kind != RowKind::kRgb8 || page.format.samples != 3)))
    return abort.Set();
  if (tiled) {
    // Tile sides are multiples of 16 in every valid file; bounded here so a
    // tile's rows stay of a plausible size.
    if (page.tile_width <= 0 || page.tile_length <= 0 || page.tile_width % 16 || page.tile_length % 16 ||
        !PlausibleDimensions(page.tile_width, page.tile_length))
      return abort.Set();
  }
  const uint64_t bits_per_pixel = uint64_t{page.format.samples} * page.format.bits;
  const uint64_t first_offset = static_cast<uint64_t>(
      ifd.Integer(tiled && ifd.Has(kTileOffsets) ? kTileOffsets : kStripOffsets, 0, 0));
  if (!DeclaredPictureIsPlausible(page.width, page.height, static_cast<int64_t>(data.Available(first_offset)),
                                  PixelsPerByte(page.format.compression, static_cast<uint32_t>(bits_per_pixel)),
                                  request.max_pixels))
    return abort.Set();

  const bool bilevel = *kind == RowKind::kBilevel;
  ReuseOrAllocate(request.bitmap, static_cast<int>(page.width), static_cast<int>(page.height),
                  bilevel ? ieplBilevel : ieplRGB24);
  TIEMask* mask = nullptr;
  if (page.format.alpha && !request.no_alpha_mask) {
    if (!request.mask) request.mask = new TIEMask;
    mask = request.mask;
    mask->Allocate(static_cast<int32_t>(page.width), static_cast<int32_t>(page.height), 8);
    mask->Fill(255);
  }
  const bool ccitt = page.format.compression >= kCcittRle && page.format.compression <= kCcittFax4;
  // Bilevel rows leave the decoders with set bits white when the
  // photometric says so: uncompressed white-is-zero data and fax data of
  // black-is-zero pages are inverted (fax decoders give set bits for white
  // runs).
  const bool invert = bilevel && (ccitt ? page.format.photometric == kBlackIsZero
                                        : page.format.photometric == kWhiteIsZero);
  const uint32_t compression = page.format.compression;
  page.format.rgb_predictor = page.predictor == 2 && *kind == RowKind::kRgb8 && page.format.samples == 3 &&
                              (compression == kLzw || compression == kAdobeDeflate || compression == kDeflate);
  const RowConverter converter(*kind, page.format, page.palette, StreamRows(request.bitmap));
  int64_t rows_done = 0;
  const Decode decode{data, page, request.bitmap, mask, converter, lzw, request.progress, abort, invert, &rows_done};
  if (tiled) {
    DecodeTiles(decode, ifd);
  } else {
    DecodeStrips(decode, ifd);
  }
  // Rows the data did not reach are black, not what the storage held.
  for (int64_t y = rows_done; y < page.height; ++y)
    std::memset(request.bitmap.RowPointer(static_cast<int>(y)), 0, static_cast<size_t>(request.bitmap.RowBytes()));
  if (mask && converter.MaskUsed()) mask->Full = false;
  if (params.TiffAutoOrient) ApplyTiffOrientation(request.bitmap, mask, static_cast<int>(page.orientation));
}

}  // namespace

// 2 mirror; 3 half turn; 4 upside down; 5 mirror, then a quarter turn left
// (the transpose); 6 a quarter turn right; 7 mirror, then a quarter turn
// right (the transverse); 8 a quarter turn left.
void ApplyTiffOrientation(TIEBitmap& bitmap, TIEMask* mask, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  switch (orientation) {
    case 2: Flip(bitmap, kFlipLeftRight); break;
    case 3: Flip(bitmap, kFlipUpsideDown); Flip(bitmap, kFlipLeftRight); break;
    case 4: Flip(bitmap, kFlipUpsideDown); break;
    case 5: Flip(bitmap, kFlipLeftRight); Rotate(bitmap, false, 0, 90); break;
    case 6: Rotate(bitmap, false, 0, -90); break;
    case 7: Flip(bitmap, kFlipLeftRight); Rotate(bitmap, false, 0, -90); break;
    case 8: Rotate(bitmap, false, 0, 90); break;
    default: break;
  }
  if (mask && mask->HasPixels()) OrientMask(*mask, static_cast<uint32_t>(orientation));
}

void ReadTiffStream(toolkit::TStream& Stream, TIEBitmap& Bitmap, int32_t& PageCount, TIOParamsVals& Params,
                    TIOProgressContext& Progress, bool ParamsOnly, TIEMask*& AlphaMask, bool BaseRelative,
                    bool NoAlphaMask, int64_t DataLength, uint64_t MaxPixels) {
  PageCount = 0;
  RunReaderBoundary(Progress, [&](TIOCodecAbort& abort) {
    const int64_t start = Stream.Position();
    const int64_t left = std::max<int64_t>(Stream.Size() - start, 0);
    const int64_t end = start + (DataLength > 0 ? std::min(DataLength, left) : left);
    TiffData data(Stream, BaseRelative ? start : 0, start, end);
    const ReadRequest request{Bitmap, PageCount, Params, Progress, ParamsOnly, AlphaMask, NoAlphaMask, MaxPixels};
    ReadPage(data, request, abort);
    Stream.SetPosition(end);
  });
}

}  // namespace snaphook
