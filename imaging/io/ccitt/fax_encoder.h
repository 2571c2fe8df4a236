#pragma once
// Encoder of one strip of T.4 / T.6 coded rows (TIFF compressions 2, 3 and
// 4). Input rows hold one bit per pixel, most significant first, a set bit
// being black. Output bytes collect in Output() until the caller takes them.
//
//   kModifiedHuffman  each row's codes, then zero bits to a byte boundary;
//   kGroup3OneD       an end of line before each row's codes, no alignment
//                     (readers of TIFF files expect the end-of-line codes);
//   kGroup3TwoD       an end of line and a tag bit before each row; the
//                     first row coded one-dimensionally, every later one
//                     against the row before; Finish adds one end of line;
//   kGroup4           every row against the one before (the first against
//                     white); Finish adds EOFB.
// Finish also writes the pending bits as a last byte, zero-filled. With
// fill order 2 every output byte has its bits reversed.

#include <cstdint>
#include <vector>

#include "imaging/io/ccitt/fax_decoder.h"

namespace snaphook::ccitt {

class FaxEncoder {
public:
  FaxEncoder(int32_t width, FaxCoding coding, int fill_order = 1);

  void EncodeRow(const uint8_t* row);
  void Finish();

  // The whole bytes coded so far and not yet taken.
  std::vector<uint8_t>& Output() { return output_; }

private:
  void Put(uint32_t code, int bits);
  void PutRun(int colour, int32_t run);
  void EncodeOneDimensional();
  void EncodeTwoDimensional();
  void Flush(bool pad);

  int32_t width_;
  FaxCoding coding_;
  bool reverse_;
  bool first_row_ = true;
  uint64_t pending_ = 0;  // bits not yet in a whole byte, right-aligned
  int pending_bits_ = 0;
  std::vector<uint8_t> output_;
  std::vector<int32_t> changes_;
  std::vector<int32_t> reference_;
};

}  // namespace snaphook::ccitt
