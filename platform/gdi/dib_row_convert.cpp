/*
 * Converts one stored DIB row to the output layout, with the Kind chosen once in the constructor
 * from the output and the depth. Indexed depths go through a 256-entry colour lookup, 16 and
 * 32-bit pixels through three DibChannelScale objects built from the explicit or default masks,
 * and 32-bit data with the default 8-8-8 masks is copied byte by byte. For the as-stored and
 * inverted kinds the caller reads the row straight into the output buffer, so operator() leaves it
 * alone or complements it in place.
 */
#include "platform/gdi/dib_row_convert.h"

#include <algorithm>
#include <bit>

namespace snaphook::gdi {

namespace {

bool IsMasked(DibCompression compression) {
  return compression == DibCompression::kBitFields || compression == DibCompression::kAlphaBitFields;
}

DibMasks MasksOf(const DibFormat& format) {
  return IsMasked(format.compression) ? format.masks : DefaultDibMasks(format.bits_per_pixel);
}

}  // namespace

DibColorLookup MakeDibColorLookup(std::span<const DibColor> palette) {
  DibColorLookup lookup{};
  // Entries past the palette stay black; more than 256 entries are ignored.
  std::copy_n(palette.begin(), std::min<size_t>(palette.size(), lookup.size()), lookup.begin());
  return lookup;
}

DibChannelScale::DibChannelScale(uint32_t mask) {
  if (mask == 0) return;
  shift_ = std::countr_zero(mask);
  // Only the contiguous run from the lowest set bit counts. Example: mask 0x03E0 gives shift 5,
  // run 5, max 31; value 16 scales to (4080 + 15) / 31 = 132, and value 31 to 255.
  const int run = std::countr_one(mask >> shift_);
  max_ = run >= 32 ? UINT32_MAX : (uint32_t{1} << run) - 1;
  // Wider runs get no table, and operator() computes them per pixel.
  if (run > 16) return;
  table_.resize(size_t{max_} + 1);
  for (uint32_t value = 0; value <= max_; ++value)
    table_[value] = static_cast<uint8_t>((value * 255 + max_ / 2) / max_);
}

DibRowConverter::DibRowConverter(const DibFormat& format, DibOutput output)
    : width_(format.width),
      bits_(format.bits_per_pixel),
      red_(MasksOf(format).red),
      green_(MasksOf(format).green),
      blue_(MasksOf(format).blue) {
  if (output == DibOutput::kPackedBits) {
    kind_ = Kind::kAsStored;
  } else if (output == DibOutput::kPackedBitsInverted) {
    kind_ = Kind::kInvert;
  } else if (bits_ <= 8) {
    kind_ = Kind::kIndexed;
    lookup_ = MakeDibColorLookup(format.palette);
  } else if (bits_ == 24) {
    kind_ = Kind::kAsStored;
  } else if (bits_ == 16) {
    kind_ = Kind::kMasked16;
  } else {
    kind_ = MasksOf(format) == DefaultDibMasks(32) ? Kind::kBgrx32 : Kind::kMasked32;
  }
}

void DibRowConverter::operator()(uint8_t* stored, uint8_t* out) const {
  switch (kind_) {
    case Kind::kAsStored: break;
    case Kind::kInvert:
      for (int32_t i = 0; i < (width_ + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~stored[i]);
      break;
    case Kind::kIndexed: Indexed(stored, out); break;
    case Kind::kMasked16: Masked<2>(stored, out); break;
    case Kind::kMasked32: Masked<4>(stored, out); break;
    case Kind::kBgrx32:
      for (int32_t x = 0; x < width_; ++x, stored += 4, out += 3) {
        out[0] = stored[0];
        out[1] = stored[1];
        out[2] = stored[2];
      }
      break;
  }
}

// Indexes of 1, 2, 4 or 8 bits, the leftmost pixel in the high bits.
void DibRowConverter::Indexed(const uint8_t* stored, uint8_t* out) const {
  const uint32_t index_mask = (1u << bits_) - 1;
  const int per_byte = 8 / bits_;
  for (int32_t x = 0; x < width_; ++x, out += 3) {
    // Example: 4 bits at x = 3 reads the low nibble (shift 0) of byte 1.
    const int shift = 8 - bits_ * (x % per_byte + 1);
    const DibColor& colour = lookup_[(stored[x / per_byte] >> shift) & index_mask];
    out[0] = colour.blue;
    out[1] = colour.green;
    out[2] = colour.red;
  }
}

template <int kBytes>
void DibRowConverter::Masked(const uint8_t* stored, uint8_t* out) const {
  for (int32_t x = 0; x < width_; ++x, stored += kBytes, out += 3) {
    uint32_t pixel = 0;
    // Bytes are assembled little-endian, as DIB pixels are stored.
    for (int i = 0; i < kBytes; ++i) pixel |= uint32_t{stored[i]} << (8 * i);
    out[0] = blue_(pixel);
    out[1] = green_(pixel);
    out[2] = red_(pixel);
  }
}

}  // namespace snaphook::gdi
