/*
 * Turns bit rows into T.4 / T.6 code bits. EncodeRow finds each row's changing elements and codes
 * them one- or two-dimensionally through PutRun and the mode codes, and Put packs every code into
 * output bytes. Each row's changes become the reference for the next row, so rows must be given in
 * order, followed by one Finish call that closes the strip and writes the last partial byte.
 */
#include "imaging/io/ccitt/fax_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/io/ccitt/fax_rows.h"
#include "imaging/io/ccitt/fax_tables.h"

namespace snaphook::ccitt {

FaxEncoder::FaxEncoder(int32_t width, FaxCoding coding, int fill_order)
    : width_(std::max(width, 0)), coding_(coding), reverse_(fill_order == 2) {}

// Adds the code's low `bits` bits below the pending ones and sends whole bytes out from the top;
// the final mask keeps only the leftover bits, so pending_ stays small.
void FaxEncoder::Put(uint32_t code, int bits) {
  pending_ = (pending_ << bits) | code;
  pending_bits_ += bits;
  while (pending_bits_ >= 8) {
    pending_bits_ -= 8;
    const auto byte = static_cast<uint8_t>(pending_ >> pending_bits_);
    output_.push_back(reverse_ ? BitReversal()[byte] : byte);
  }
  pending_ &= (uint64_t{1} << pending_bits_) - 1;
}

// Make-up codes of 2560 while more than that is left, the make-up code of
// the rest's multiple of 64, then the terminating code of the remainder.
void FaxEncoder::PutRun(int colour, int32_t run) {
  const auto terminating = TerminatingCodes(static_cast<FaxColour>(colour));
  const auto make_up = MakeUpCodes(static_cast<FaxColour>(colour));
  const auto extended = ExtendedMakeUpCodes();
  // For example, a run of 3000 writes one 2560 code and leaves 440; 440 / 64 = 6 picks make_up[5],
  // and terminating[56] writes the remaining 56.
  while (run > 2560) {
    Put(extended.back().code, extended.back().bits);
    run -= 2560;
  }
  if (run >= 64) {
    const int32_t multiple = run / 64;  // 1..40
    const FaxCode& code = multiple <= 27 ? make_up[static_cast<size_t>(multiple - 1)]
                                         : extended[static_cast<size_t>(multiple - 28)];
    Put(code.code, code.bits);
    run -= multiple * 64;
  }
  // A terminating code is written even for a remainder of 0, so every run, including one of
  // exactly 64 or 2560, ends with one.
  const FaxCode& code = terminating[static_cast<size_t>(run)];
  Put(code.code, code.bits);
}

void FaxEncoder::Flush(bool pad) {
  if (pad && pending_bits_ > 0) Put(0, 8 - pending_bits_);
}

void FaxEncoder::EncodeRow(const uint8_t* row) {
  ChangesOf(row, width_, changes_);
  switch (coding_) {
    case FaxCoding::kModifiedHuffman:
      EncodeOneDimensional();
      Flush(true);
      break;
    case FaxCoding::kGroup3OneD:
      Put(kEndOfLineCode.code, kEndOfLineCode.bits);
      EncodeOneDimensional();
      break;
    case FaxCoding::kGroup3TwoD:
      Put(kEndOfLineCode.code, kEndOfLineCode.bits);
      Put(first_row_ ? 1 : 0, 1);
      if (first_row_) {
        EncodeOneDimensional();
      } else {
        EncodeTwoDimensional();
      }
      break;
    case FaxCoding::kGroup4:
      EncodeTwoDimensional();
      break;
  }
  first_row_ = false;
  // For kGroup4 the first row's reference is empty, so only the all-white sentinels are seen.
  reference_.swap(changes_);
}

void FaxEncoder::EncodeOneDimensional() {
  int32_t a0 = 0;
  int colour = kWhite;
  for (const int32_t change : changes_) {
    // A row that starts black begins with a white run of 0, because coding always starts with
    // white.
    PutRun(colour, change - a0);
    a0 = change;
    colour ^= 1;
  }
  PutRun(colour, width_ - a0);
}

// T.4 / T.6 two-dimensional coding: vertical mode when a1 lies within 3
// pixels of b1, pass mode when b2 lies before a1, horizontal otherwise.
void FaxEncoder::EncodeTwoDimensional() {
  const size_t count = changes_.size();
  const size_t reference_count = reference_.size();
  // Three sentinels at width keep a_index + 1, b and b + 1 inside both lists at the row's end.
  for (int i = 0; i < 3; ++i) {
    changes_.push_back(width_);
    reference_.push_back(width_);
  }
  int32_t a0 = -1;
  int colour = kWhite;
  size_t a_index = 0;
  size_t b_index = 0;
  while (a0 < width_) {
    while (a_index < count && changes_[a_index] <= a0) ++a_index;
    while (b_index < reference_count && reference_[b_index] <= a0) ++b_index;
    size_t b = b_index;
    // Moves b to the next entry whose parity matches colour, so b1 is a change away from a0's
    // colour.
    if ((b & 1) != static_cast<size_t>(colour)) ++b;
    const int32_t a1 = changes_[a_index];
    const int32_t b1 = reference_[b];
    const int32_t b2 = reference_[b + 1];
    // Pass mode moves a0 under b2 and keeps the colour.
    if (b2 < a1) {
      Put(kPassCode.code, kPassCode.bits);
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      const FaxCode& code = kVerticalCodes[static_cast<size_t>(a1 - b1 + 3)];
      Put(code.code, code.bits);
      a0 = a1;
      colour ^= 1;
    } else {
      const int32_t a2 = changes_[a_index + 1];
      // a0 is -1 at the row's start, so the first run is counted from pixel 0.
      const int32_t start = std::max(a0, 0);
      Put(kHorizontalCode.code, kHorizontalCode.bits);
      PutRun(colour, a1 - start);
      PutRun(colour ^ 1, a2 - a1);
      a0 = a2;
    }
  }
  // Removes the sentinels so they never reach the next row's reference after the swap.
  changes_.resize(count);
  reference_.resize(reference_count);
}

void FaxEncoder::Finish() {
  switch (coding_) {
    case FaxCoding::kModifiedHuffman:
    case FaxCoding::kGroup3OneD:
      break;
    case FaxCoding::kGroup3TwoD:
      Put(kEndOfLineCode.code, kEndOfLineCode.bits);
      break;
    case FaxCoding::kGroup4:
      Put(kEndOfLineCode.code, kEndOfLineCode.bits);
      Put(kEndOfLineCode.code, kEndOfLineCode.bits);
      break;
  }
  Flush(true);
}

}  // namespace snaphook::ccitt
