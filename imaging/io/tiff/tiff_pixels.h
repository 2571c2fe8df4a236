#pragma once
// What one page's samples are and how a decoded row of them becomes a row
// of the picture (and of the alpha mask).

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/core/types.h"

namespace snaphook::tiff {

// Photometric interpretations as stored.
enum Photometric : uint16_t {
  kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kTransparencyMask = 4, kSeparated = 5, kYCbCr = 6,
  kCieLab = 8,
};

enum Compression : uint32_t {
  kNone = 1, kCcittRle = 2, kCcittFax3 = 3, kCcittFax4 = 4, kLzw = 5, kOldJpeg = 6, kJpeg = 7, kAdobeDeflate = 8,
  kPackBits = 32773, kDeflate = 32946,
};

enum class RowKind : uint8_t {
  kBilevel,       // 1 bit, one sample
  kGrey4,
  kGrey8,
  kGrey16,        // uncompressed only
  kPalette,       // 1..8 bits, one sample
  kPaletteAlpha,  // 8 bits, two samples
  kRgb8,          // 3 or more samples
  kRgb16,
  kRgb555,        // one 16-bit sample
  kCmyk8,
  kLab8,
};

struct SampleFormat {
  uint32_t samples = 1;
  uint32_t bits = 1;
  uint16_t photometric = kRgb;
  uint32_t compression = kNone;
  bool big_endian = false;
  bool associated_alpha = false;  // ExtraSamples 1
  bool alpha = false;             // a sample goes to the mask
  bool molli_grey = false;        // 16-bit grey keeping bits 4..11
  bool rgb_predictor = false;     // 8-bit RGB rows still hold horizontal differences
};

// The conversion of a page's rows; nullopt for combinations not decoded.
std::optional<RowKind> ChooseRowKind(const SampleFormat& format);

struct RowTarget {
  uint8_t* row;       // the picture row
  uint8_t* mask;      // the mask row, or null
  int32_t x;          // first pixel written
  int32_t count;      // pixels written
};

class RowConverter {
public:
  // `stream_rows` writes rows around the caches where that is cheaper (a
  // picture far larger than them, which would be written back to memory
  // anyway); the pixels are the same either way.
  RowConverter(RowKind kind, const SampleFormat& format, std::vector<TIEColorTriple> palette,
               bool stream_rows = false);
  // Converts the first `target.count` pixels of a decoded row (file bit
  // order and sample layout, predictor undone). Bilevel rows come in with
  // set bits white already.
  void Convert(const uint8_t* samples, const RowTarget& target) const;
  // Whether a pixel row wrote a mask value below 255.
  bool MaskUsed() const { return mask_used_; }

private:
  RowKind kind_;
  SampleFormat format_;
  std::vector<TIEColorTriple> palette_;
  bool stream_rows_;
  mutable bool mask_used_ = false;
};

// CIELab (L 0..255 for 0..100, a and b signed, D50 white) to sRGB and
// back.
TIEColorTriple LabToRgb(uint8_t l, int8_t a, int8_t b);
void RgbToLab(uint8_t red, uint8_t green, uint8_t blue, uint8_t out[3]);

// Undoes horizontal differencing on `pixels` pixels of `samples` samples of
// 8 or 16 bits (16-bit ones in the file's byte order).
void UndoPredictor(uint8_t* row, int64_t pixels, uint32_t samples, uint32_t bits, bool big_endian);

}  // namespace snaphook::tiff
