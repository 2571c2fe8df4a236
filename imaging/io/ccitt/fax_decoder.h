#pragma once
// Decoder of one strip of T.4 / T.6 coded rows (TIFF compressions 2, 3 and
// 4). The strip's bytes are read in the given fill order (1: most
// significant bit of each byte first, 2: least significant first), never
// past their end: a code that runs past the end ends the data.
//
// Row by row, each decoded into a bit row (set bit = white):
//   kModifiedHuffman  one-dimensional rows, each starting on a byte boundary;
//   kGroup3OneD       one-dimensional rows, end-of-line codes optional;
//   kGroup3TwoD       each row after an end of line and a tag bit (1: coded
//                     one-dimensionally, 0: against the previous row);
//   kGroup4           every row against the previous one (the first against
//                     an all-white row); EOFB ends the data.
// Bits that start no code are skipped one at a time. A run that would pass
// the row's end is clipped to it; a code that puts a changing element
// before the current one ends the row. An end of line inside a row ends
// it, the rest taking the colour at that point.

#include <cstdint>
#include <span>
#include <vector>

namespace snaphook::ccitt {

enum class FaxCoding : uint8_t { kModifiedHuffman, kGroup3OneD, kGroup3TwoD, kGroup4 };

class FaxDecoder {
public:
  FaxDecoder(std::span<const uint8_t> input, int32_t width, FaxCoding coding, int fill_order);

  // Decodes the next row into `row` (ceil(width / 8) bytes; padding bits
  // cleared). False when the data ended before the row was complete: the
  // part decoded is in the row, the rest white.
  bool DecodeRow(uint8_t* row);

  // Bits consumed so far.
  uint64_t BitPosition() const { return consumed_; }

private:
  enum class RunStatus : uint8_t { kRun, kEndOfLine, kEnd };

  // The next `bits` bits (1..32), most significant first; zeros past the
  // end of the input.
  uint32_t Peek(int bits) {
    if (window_bits_ < bits) Refill();
    return static_cast<uint32_t>(window_ >> (64 - bits));
  }
  void Skip(int bits) {
    if (window_bits_ < bits) Refill();
    window_ <<= bits;
    window_bits_ -= bits;
    consumed_ += static_cast<uint64_t>(bits);
  }
  bool Exhausted() const { return consumed_ >= total_bits_; }
  void Refill();
  bool AtEndOfLine();
  void SkipEndOfLine();
  RunStatus ReadRun(int colour, int32_t& run);
  // Runs of length 0 stay in the list as two changes at one position: the
  // next row's b1 and b2 count them, as encoders (and libtiff) do.
  void AddChange(int32_t position) {
    if (position < width_) changes_.push_back(position);
  }
  bool DecodeOneDimensional();
  bool DecodeTwoDimensional();
  bool ReadUncompressed(int32_t& a0, int& colour);

  std::span<const uint8_t> input_;
  const uint8_t* reversal_ = nullptr;  // fill order 2
  size_t next_byte_ = 0;
  uint64_t window_ = 0;  // bits not yet consumed, most significant first
  int window_bits_ = 0;
  uint64_t consumed_ = 0;
  uint64_t total_bits_ = 0;
  int32_t width_;
  FaxCoding coding_;
  std::vector<int32_t> changes_;    // of the row being decoded
  std::vector<int32_t> reference_;  // of the previous row, then sentinels
};

}  // namespace snaphook::ccitt
