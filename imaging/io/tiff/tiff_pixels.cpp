/*
 * Turns decoded TIFF sample rows into rows of the picture's 3-byte blue-green-red pixels, or into
 * 1-bit rows for bilevel images. ChooseRowKind maps photometric, sample count, bit depth and
 * compression to a RowKind, or rejects the combination. A RowConverter built for that kind then
 * converts each row into a RowTarget, writing alpha into its mask when there is one. UndoPredictor
 * reverses horizontal differencing in place and must run on a row before it is converted. Plain
 * 3-sample 8-bit RGB goes through SwapRedBlue, which picks a scalar, SSSE3 or AVX-512 VBMI path at
 * run time, and the Lab and sRGB conversion helpers serve both reading and writing.
 */
#include "imaging/io/tiff/tiff_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SNAPHOOK_TIFF_SSSE3 1
#endif

#include "imaging/storage/ierows.h"

namespace snaphook::tiff {

namespace {

// Sample `index` of a row of `bits`-bit samples packed most significant
// bit first.
uint32_t PackedSample(const uint8_t* row, int64_t index, uint32_t bits) {
  // For other depths, the sample's first bit is found and a 16-bit window is shifted and masked.
  // For example, with 4 bits and index 3, bit 12 is the low nibble of row[1]. With 3 bits and
  // index 2, bit 6 straddles into row[1], and the window is shifted right by 7.
  if (bits == 8) return row[index];
  const uint64_t bit = static_cast<uint64_t>(index) * bits;
  const uint8_t* p = row + bit / 8;
  // At most 8 bits, which may straddle two bytes.
  const uint32_t window = static_cast<uint32_t>(p[0]) << 8 | ((bit % 8) + bits > 8 ? p[1] : 0u);
  return (window >> (16 - bit % 8 - bits)) & ((1u << bits) - 1);
}

void SwapRedBlueScalar(const uint8_t* s, uint8_t* out, int64_t pixels) {
  for (int64_t i = 0; i < pixels; ++i, s += 3, out += 3) {
    out[0] = s[2];
    out[1] = s[1];
    out[2] = s[0];
  }
}

#ifdef SNAPHOOK_TIFF_SSSE3
// Five pixels per 16-byte shuffle; the sixteenth byte written is the next
// pixel's first, rewritten by the next step, so six pixels must remain.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(const uint8_t* s, uint8_t* out, int64_t pixels) {
  // Index 15 keeps input byte 15 in place, since it belongs to the sixth pixel.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int64_t i = 0;
  for (; i + 6 <= pixels; i += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(v, order));
  }
  SwapRedBlueScalar(s + 3 * i, out + 3 * i, pixels - i);
}

// Twenty-one pixels per 64-byte permutation (one full-width store each);
// the sixty-fourth byte is rewritten by the next step, so 22 must remain.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SwapRedBlueVbmi(const uint8_t* s, uint8_t* out,
                                                                             int64_t pixels) {
  alignas(64) uint8_t order_bytes[64];
  // Each pixel's three bytes are reversed: output byte i takes input byte 3·(i/3) + 2 − i%3, so
  // bytes 0, 1 and 2 take 2, 1 and 0.
  for (int i = 0; i < 63; ++i) order_bytes[i] = static_cast<uint8_t>(i - i % 3 + 2 - i % 3);
  order_bytes[63] = 63;
  const __m512i order = _mm512_load_si512(order_bytes);
  int64_t i = 0;
  for (; i + 22 <= pixels; i += 21) {
    const __m512i v = _mm512_loadu_si512(s + 3 * i);
    _mm512_storeu_si512(out + 3 * i, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, v));
  }
  // The leftover pixels, fewer than 22, go through the SSSE3 path and then the scalar one.
  SwapRedBlueSsse3(s + 3 * i, out + 3 * i, pixels - i);
}

// The gather order of 64 pixels (192 output bytes) from the two 64-byte
// inputs of each third: output bytes 0..63 take input 0..65 (loads at 0
// and 64), 64..127 take 63..128 (loads at 1 and 65), 128..191 take 126..191
// (loads at 64 and 128).
constexpr int kStreamLoadBase[3] = {0, 1, 64};
constexpr std::array<uint8_t, 192> kStreamOrder = [] {
  std::array<uint8_t, 192> order{};
  // The same reversal as in the VBMI order, minus the base of the register pair each third loads
  // from. For example, output byte 64 takes input 63, which is index 62 of the pair loaded at
  // offset 1, and output byte 128 takes input 126, which is index 62 of the pair loaded at offset
  // 64.
  for (int i = 0; i < 192; ++i) order[i] = static_cast<uint8_t>(i - i % 3 + 2 - i % 3 - kStreamLoadBase[i / 64]);
  return order;
}();

// The same with streaming stores, 64 pixels per step into whole aligned
// 64-byte lines: the lines are written without being read first, which on
// a picture far larger than the caches halves the memory traffic of the
// rows' writes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SwapRedBlueStreamVbmi(const uint8_t* s, uint8_t* out,
                                                                                   int64_t pixels) {
  // Pixels before the first whose output starts a line: 3 * head = -address
  // (mod 64), and 43 is the inverse of 3 modulo 64.
  const auto misalign = static_cast<int64_t>(reinterpret_cast<uintptr_t>(out) & 63);
  // For example, an output ≡ 16 (mod 64) gives 48 × 43 mod 64 = 16 pixels. Those 48 bytes bring
  // the output to a line boundary.
  const int64_t head = (64 - misalign) % 64 * 43 % 64;
  // Rows too short for even one aligned 64-pixel step are left to the ordinary path.
  if (pixels < head + 64) return SwapRedBlueVbmi(s, out, pixels);
  SwapRedBlueVbmi(s, out, head);
  const __m512i order0 = _mm512_loadu_si512(kStreamOrder.data());
  const __m512i order1 = _mm512_loadu_si512(kStreamOrder.data() + 64);
  const __m512i order2 = _mm512_loadu_si512(kStreamOrder.data() + 128);
  const uint8_t* in = s + 3 * head;
  uint8_t* line = out + 3 * head;
  int64_t left = pixels - head;
  for (; left >= 64; left -= 64, in += 192, line += 192) {
    const __m512i first = _mm512_loadu_si512(in);
    const __m512i second = _mm512_loadu_si512(in + 64);
    const __m512i third = _mm512_loadu_si512(in + 128);
    const __m512i middle_low = _mm512_loadu_si512(in + 1);
    const __m512i middle_high = _mm512_loadu_si512(in + 65);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(line), _mm512_permutex2var_epi8(first, order0, second));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 64),
                        _mm512_permutex2var_epi8(middle_low, order1, middle_high));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 128), _mm512_permutex2var_epi8(second, order2, third));
  }
  // The tail of fewer than 64 pixels uses ordinary stores.
  SwapRedBlueVbmi(in, line, left);
  // Streaming stores are weakly ordered: they are made visible before the
  // row is handed on.
  _mm_sfence();
}
#endif

// Red, green, blue samples to the picture's blue, green, red; `stream`
// asks for streaming stores where the processor has them.
void SwapRedBlue(const uint8_t* s, uint8_t* out, int64_t pixels, bool stream) {
#ifdef SNAPHOOK_TIFF_SSSE3
  // The processor is probed only on the first call, since the flags are function-local statics.
  static const bool vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (vbmi) return stream ? SwapRedBlueStreamVbmi(s, out, pixels) : SwapRedBlueVbmi(s, out, pixels);
  if (ssse3) return SwapRedBlueSsse3(s, out, pixels);
#else
  (void)stream;
#endif
  SwapRedBlueScalar(s, out, pixels);
}

uint16_t Sample16(const uint8_t* p, bool big_endian) {
  return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

void Put(uint8_t* row, int32_t x, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* p = row + 3 * static_cast<size_t>(x);
  p[0] = blue;
  p[1] = green;
  p[2] = red;
}

// Divides out premultiplied alpha. For example, 64 at alpha 128 gives 127, and results above 255
// are held at 255. Alpha 0 has nothing to divide by, so the value is kept.
uint8_t Unpremultiply(uint8_t value, uint8_t alpha) {
  if (alpha == 0 || alpha == 255) return value;
  return static_cast<uint8_t>(std::min<unsigned>(255u, value * 255u / alpha));
}

double LinearToSrgb(double value) {
  value = std::clamp(value, 0.0, 1.0);
  // The sRGB transfer curve, with its input clamped to [0, 1].
  return value <= 0.0031308 ? 12.92 * value : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

double SrgbToLinear(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// CIELab in TIFF files is relative to D50 (the ICC connection space, and
// what libtiff assumes without a WhitePoint tag); sRGB is D65, so the
// matrices include the Bradford adaptation between them.
constexpr double kWhiteX = 0.96422;
constexpr double kWhiteZ = 0.82521;

double LabInverse(double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); }
// 0.008856… is (6/29)³, the point where the cube-root branch takes over from the linear one.
double LabForward(double t) { return t > 0.008856451679 ? std::cbrt(t) : t / (3 * (6.0 / 29) * (6.0 / 29)) + 4.0 / 29; }

// Rounds to nearest after clamping to [0, 255], so results outside the gamut saturate instead of
// wrapping.
uint8_t ToByte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

}  // namespace

std::optional<RowKind> ChooseRowKind(const SampleFormat& f) {
  const bool ccitt = f.compression == kCcittRle || f.compression == kCcittFax3 || f.compression == kCcittFax4;
  // CCITT coding is accepted only for one-sample, 1-bit data.
  if (ccitt && !(f.samples == 1 && f.bits == 1)) return std::nullopt;
  switch (f.photometric) {
    case kWhiteIsZero:
    case kBlackIsZero:
      if (f.samples != 1) return std::nullopt;
      if (f.bits == 1) return RowKind::kBilevel;
      if (f.bits == 4) return RowKind::kGrey4;
      if (f.bits == 8) return RowKind::kGrey8;
      // 16-bit grey is taken only when uncompressed.
      if (f.bits == 16 && f.compression == kNone) return RowKind::kGrey16;
      return std::nullopt;
    case kPalette:
      if (f.samples == 1 && f.bits >= 1 && f.bits <= 8) return RowKind::kPalette;
      if (f.samples == 2 && f.bits == 8) return RowKind::kPaletteAlpha;
      return std::nullopt;
    case kRgb:
      if (f.samples >= 3 && f.samples <= 4 && f.bits == 8) return RowKind::kRgb8;
      if (f.samples >= 3 && f.samples <= 4 && f.bits == 16) return RowKind::kRgb16;
      // A single 16-bit RGB sample is read as 5-5-5 packed colour.
      if (f.samples == 1 && f.bits == 16) return RowKind::kRgb555;
      return std::nullopt;
    case kSeparated:
      if (f.samples == 4 && f.bits == 8) return RowKind::kCmyk8;
      return std::nullopt;
    case kCieLab:
      if (f.samples == 3 && f.bits == 8) return RowKind::kLab8;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

RowConverter::RowConverter(RowKind kind, const SampleFormat& format, std::vector<TIEColorTriple> palette,
                           bool stream_rows)
    : kind_(kind), format_(format), palette_(std::move(palette)), stream_rows_(stream_rows) {
  // A single default entry keeps `last` (size − 1) valid, so an index always clamps to an existing
  // entry.
  if (palette_.empty()) palette_.resize(1);
}

void RowConverter::Convert(const uint8_t* s, const RowTarget& t) const {
  const bool white_is_zero = format_.photometric == kWhiteIsZero;
  const int32_t n = t.count;
  const uint32_t spp = format_.samples;
  switch (kind_) {
    case RowKind::kBilevel:
      // A byte-aligned start copies whole bytes and then merges the leftover bits of the last
      // byte. For example, 13 pixels copy 1 byte and then take the top 5 bits of the next under
      // mask 0xF8, keeping the target's low 3 bits. Any other start goes bit by bit.
      if ((t.x & 7) == 0) {
        // Whole bytes, then the bits of a partial last byte.
        uint8_t* out = t.row + t.x / 8;
        const int32_t bytes = n / 8;
        std::memcpy(out, s, static_cast<size_t>(bytes));
        if (n & 7) {
          const auto mask = static_cast<uint8_t>(0xFF << (8 - (n & 7)));
          out[bytes] = static_cast<uint8_t>((out[bytes] & ~mask) | (s[bytes] & mask));
        }
        break;
      }
      for (int32_t i = 0; i < n; ++i) IESetBit(t.row, t.x + i, IEGetBit(s, i));
      break;
    case RowKind::kGrey4:
      for (int32_t i = 0; i < n; ++i) {
        // Multiplying by 17 spreads 0..15 over 0..255, so 15 becomes 255.
        uint8_t v = static_cast<uint8_t>(PackedSample(s, i, 4) * 17);
        if (white_is_zero) v = static_cast<uint8_t>(255 - v);
        Put(t.row, t.x + i, v, v, v);
      }
      break;
    case RowKind::kGrey8:
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t v = white_is_zero ? static_cast<uint8_t>(255 - s[i]) : s[i];
        Put(t.row, t.x + i, v, v, v);
      }
      break;
    case RowKind::kGrey16:
      for (int32_t i = 0; i < n; ++i) {
        uint16_t value = Sample16(s + 2 * static_cast<size_t>(i), format_.big_endian);
        if (white_is_zero) value = static_cast<uint16_t>(65535 - value);
        // molli_grey takes bits 4 to 11 of the sample; otherwise its high byte is used.
        const uint8_t v = static_cast<uint8_t>(format_.molli_grey ? (value >> 4) & 0xFF : value >> 8);
        Put(t.row, t.x + i, v, v, v);
      }
      break;
    case RowKind::kPalette: {
      const uint32_t last = static_cast<uint32_t>(palette_.size() - 1);
      for (int32_t i = 0; i < n; ++i) {
        // Indices past the palette's end use the last entry.
        const TIEColorTriple& c = palette_[std::min(PackedSample(s, i, format_.bits), last)];
        Put(t.row, t.x + i, c.r, c.g, c.b);
      }
      break;
    }
    case RowKind::kPaletteAlpha: {
      const uint32_t last = static_cast<uint32_t>(palette_.size() - 1);
      for (int32_t i = 0; i < n; ++i) {
        const TIEColorTriple& c = palette_[std::min<uint32_t>(s[2 * i], last)];
        Put(t.row, t.x + i, c.r, c.g, c.b);
        if (t.mask) {
          // The mask receives 255 minus the second sample, and it counts as used once any second
          // sample is nonzero.
          t.mask[t.x + i] = static_cast<uint8_t>(255 - s[2 * i + 1]);
          mask_used_ = mask_used_ || s[2 * i + 1] != 0;
        }
      }
      break;
    }
    case RowKind::kRgb8:
      // Three-sample rows with the predictor undo it here while swapping, with each channel a
      // running sum modulo 256.
      if (spp == 3 && format_.rgb_predictor) {
        uint8_t* out = t.row + 3 * static_cast<size_t>(t.x);
        uint8_t red = 0, green = 0, blue = 0;
        for (int32_t i = 0; i < n; ++i, s += 3, out += 3) {
          red = static_cast<uint8_t>(red + s[0]);
          green = static_cast<uint8_t>(green + s[1]);
          blue = static_cast<uint8_t>(blue + s[2]);
          out[0] = blue;
          out[1] = green;
          out[2] = red;
        }
        break;
      }
      if (spp == 3) {
        SwapRedBlue(s, t.row + 3 * static_cast<size_t>(t.x), n, stream_rows_);
        break;
      }
      for (int32_t i = 0; i < n; ++i, s += spp) {
        const uint8_t alpha = s[3];
        if (format_.associated_alpha) {
          Put(t.row, t.x + i, Unpremultiply(s[0], alpha), Unpremultiply(s[1], alpha), Unpremultiply(s[2], alpha));
        } else {
          Put(t.row, t.x + i, s[0], s[1], s[2]);
        }
        if (t.mask) {
          t.mask[t.x + i] = alpha;
          // The mask counts as used once any pixel is not fully opaque.
          mask_used_ = mask_used_ || alpha != 255;
        }
      }
      break;
    case RowKind::kRgb16: {
      // The most significant byte of each sample.
      const size_t high = format_.big_endian ? 0 : 1;
      if (spp == 3) {
        for (int32_t i = 0; i < n; ++i, s += 6) Put(t.row, t.x + i, s[high], s[2 + high], s[4 + high]);
        break;
      }
      for (int32_t i = 0; i < n; ++i, s += 2 * spp) {
        // The fourth sample's high byte is the alpha.
        const uint8_t alpha = s[6 + high];
        if (format_.associated_alpha) {
          Put(t.row, t.x + i, Unpremultiply(s[high], alpha), Unpremultiply(s[2 + high], alpha),
              Unpremultiply(s[4 + high], alpha));
        } else {
          Put(t.row, t.x + i, s[high], s[2 + high], s[4 + high]);
        }
        if (t.mask) {
          t.mask[t.x + i] = alpha;
          mask_used_ = mask_used_ || alpha != 255;
        }
      }
      break;
    }
    case RowKind::kRgb555:
      for (int32_t i = 0; i < n; ++i) {
        const uint16_t v = Sample16(s + 2 * static_cast<size_t>(i), format_.big_endian);
        // Each 5-bit field is shifted left by 3, so 31 becomes 248.
        Put(t.row, t.x + i, static_cast<uint8_t>(((v >> 10) & 31) << 3), static_cast<uint8_t>(((v >> 5) & 31) << 3),
            static_cast<uint8_t>((v & 31) << 3));
      }
      break;
    case RowKind::kCmyk8:
      for (int32_t i = 0; i < n; ++i, s += 4) {
        // Each channel becomes (255 − ink) × (255 − black) / 255. For example, cyan 255 gives red
        // 0 whatever the black.
        const unsigned k = 255u - s[3];
        Put(t.row, t.x + i, static_cast<uint8_t>((255u - s[0]) * k / 255), static_cast<uint8_t>((255u - s[1]) * k / 255),
            static_cast<uint8_t>((255u - s[2]) * k / 255));
      }
      break;
    case RowKind::kLab8:
      for (int32_t i = 0; i < n; ++i, s += 3) {
        const TIEColorTriple c = LabToRgb(s[0], static_cast<int8_t>(s[1]), static_cast<int8_t>(s[2]));
        Put(t.row, t.x + i, c.r, c.g, c.b);
      }
      break;
  }
}

TIEColorTriple LabToRgb(uint8_t l, int8_t a, int8_t b) {
  // L is stored as 0..255 for 0..100; a and b are signed bytes.
  const double lightness = l * 100.0 / 255.0;
  const double fy = (lightness + 16) / 116;
  const double x = kWhiteX * LabInverse(fy + a / 500.0);
  const double y = LabInverse(fy);
  const double z = kWhiteZ * LabInverse(fy - b / 200.0);
  const double red = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
  const double green = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
  const double blue = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
  return {ToByte(LinearToSrgb(blue) * 255), ToByte(LinearToSrgb(green) * 255), ToByte(LinearToSrgb(red) * 255)};
}

void RgbToLab(uint8_t red, uint8_t green, uint8_t blue, uint8_t out[3]) {
  const double r = SrgbToLinear(red / 255.0);
  const double g = SrgbToLinear(green / 255.0);
  const double b = SrgbToLinear(blue / 255.0);
  const double x = (0.4360747 * r + 0.3850649 * g + 0.1430804 * b) / kWhiteX;
  const double y = 0.2225045 * r + 0.7168786 * g + 0.0606169 * b;
  const double z = (0.0139322 * r + 0.0971045 * g + 0.7141733 * b) / kWhiteZ;
  const double fx = LabForward(x);
  const double fy = LabForward(y);
  const double fz = LabForward(z);
  const double lightness = 116 * fy - 16;
  out[0] = ToByte(lightness * 255.0 / 100.0);
  // a and b are clamped to −128..127 and stored as two's-complement bytes, the form LabToRgb reads
  // back.
  out[1] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(500 * (fx - fy)), -128L, 127L)));
  out[2] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(200 * (fy - fz)), -128L, 127L)));
}

// Adds to each sample the same channel of the previous pixel, left to right, so every sum builds
// on one already restored. Sums wrap at the sample's width.
void UndoPredictor(uint8_t* row, int64_t pixels, uint32_t samples, uint32_t bits, bool big_endian) {
  const int64_t count = pixels * samples;
  if (bits == 8) {
    for (int64_t i = samples; i < count; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
    return;
  }
  // Depths other than 8 and 16 leave the row as it is.
  if (bits != 16) return;
  for (int64_t i = samples; i < count; ++i) {
    uint8_t* p = row + 2 * i;
    const uint8_t* q = row + 2 * (i - samples);
    const uint16_t value = static_cast<uint16_t>(Sample16(p, big_endian) + Sample16(q, big_endian));
    // The sum is written back in the file's byte order, so a later conversion reads it the same
    // way.
    p[big_endian ? 0 : 1] = static_cast<uint8_t>(value >> 8);
    p[big_endian ? 1 : 0] = static_cast<uint8_t>(value);
  }
}

}  // namespace snaphook::tiff
