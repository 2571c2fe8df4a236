#pragma once
// Conversion of one stored, uncompressed DIB row into an output row; part
// of the DIB unpacker (dib_unpack.h), shared by its plain and RLE paths.
// The input row holds exactly the row's pixels (no padding); the output
// row is what the sink handed out.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gdi/dib_unpack.h"

namespace snaphook::gdi {

// Colour-table lookup for every possible index: entries beyond the table
// are black, so a hostile index can never reach outside it.
using DibColorLookup = std::array<DibColor, 256>;
DibColorLookup MakeDibColorLookup(std::span<const DibColor> palette);

// One bit-field channel scaled to 8 bits: the contiguous run of set bits
// from the mask's lowest set bit, value x 255 / max rounded to nearest. An
// empty mask gives 0.
class DibChannelScale {
public:
  explicit DibChannelScale(uint32_t mask);
  uint8_t operator()(uint32_t pixel) const {
    const uint32_t value = (pixel >> shift_) & max_;
    if (!table_.empty()) return table_[value];
    return max_ ? static_cast<uint8_t>((uint64_t{value} * 255 + max_ / 2) / max_) : 0;
  }

private:
  int shift_ = 0;
  uint32_t max_ = 0;
  std::vector<uint8_t> table_;  // for runs up to 16 bits
};

class DibRowConverter {
public:
  DibRowConverter(const DibFormat& format, DibOutput output);

  // The stored row can be read straight into the output row.
  bool InPlace() const { return kind_ == Kind::kAsStored || kind_ == Kind::kInvert; }
  void operator()(uint8_t* stored, uint8_t* out) const;

private:
  enum class Kind : uint8_t { kAsStored, kInvert, kIndexed, kMasked16, kMasked32, kBgrx32 };

  void Indexed(const uint8_t* stored, uint8_t* out) const;
  template <int kBytes>
  void Masked(const uint8_t* stored, uint8_t* out) const;

  Kind kind_ = Kind::kAsStored;
  int32_t width_ = 0;
  int bits_ = 0;
  DibColorLookup lookup_{};
  DibChannelScale red_;
  DibChannelScale green_;
  DibChannelScale blue_;
};

}  // namespace snaphook::gdi
