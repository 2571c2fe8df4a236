#include "imaging/io/ccitt/fax_decoder.h"

#include <algorithm>

#include "imaging/io/ccitt/fax_rows.h"
#include "imaging/io/ccitt/fax_tables.h"

namespace snaphook::ccitt {

namespace {

// Eleven zero bits start an end of line (or the fill before one); no run or
// mode code has that many.
constexpr uint32_t kEndOfLinePrefixBits = 11;

}  // namespace

FaxDecoder::FaxDecoder(std::span<const uint8_t> input, int32_t width, FaxCoding coding, int fill_order)
    : input_(input), total_bits_(static_cast<uint64_t>(input.size()) * 8), width_(std::max(width, 0)),
      coding_(coding) {
  if (fill_order == 2) reversal_ = BitReversal().data();
  changes_.reserve(64);
  reference_.reserve(64);
}

// Tops the window up to at least 57 bits: eight bytes at a time where they
// are all inside the input and in fill order 1, else byte by byte.
void FaxDecoder::Refill() {
  if (!reversal_ && next_byte_ + 8 <= input_.size()) {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | input_[next_byte_ + static_cast<size_t>(i)];
    const int bytes = (64 - window_bits_) / 8;
    const int filled = window_bits_ + 8 * bytes;
    const uint64_t keep = filled >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> filled);
    window_ |= (word >> window_bits_) & keep;
    window_bits_ = filled;
    next_byte_ += static_cast<size_t>(bytes);
    return;
  }
  while (window_bits_ <= 56) {
    uint8_t byte = 0;
    if (next_byte_ < input_.size()) byte = reversal_ ? reversal_[input_[next_byte_]] : input_[next_byte_];
    ++next_byte_;
    window_ |= static_cast<uint64_t>(byte) << (56 - window_bits_);
    window_bits_ += 8;
  }
}

// Zeros past the data's end are no end of line.
bool FaxDecoder::AtEndOfLine() {
  return consumed_ + kEndOfLinePrefixBits <= total_bits_ && Peek(kEndOfLinePrefixBits) == 0;
}

// Zeros up to the next one bit (fill and the end of line's own eleven),
// then that bit.
void FaxDecoder::SkipEndOfLine() {
  while (!Exhausted()) {
    const uint32_t bits = Peek(32);
    if (bits == 0) {
      Skip(32);
      continue;
    }
    const int zeros = std::countl_zero(bits);
    Skip(zeros + 1);
    return;
  }
}

FaxDecoder::RunStatus FaxDecoder::ReadRun(int colour, int32_t& run) {
  const FaxRunEntry* table = RunLookup(static_cast<FaxColour>(colour));
  run = 0;
  for (;;) {
    if (Exhausted()) return RunStatus::kEnd;
    const uint32_t bits = Peek(kRunLookupBits);
    if ((bits >> (kRunLookupBits - kEndOfLinePrefixBits)) == 0) return RunStatus::kEndOfLine;
    const FaxRunEntry& entry = table[bits];
    if (entry.kind == 0) {
      Skip(1);
      continue;
    }
    Skip(entry.bits);
    if (consumed_ > total_bits_) return RunStatus::kEnd;
    // Runs only grow up to the row's width; more make-up codes add nothing.
    run = std::min(run + entry.run, width_);
    if (entry.kind == 1) return RunStatus::kRun;
  }
}

bool FaxDecoder::DecodeRow(uint8_t* row) {
  changes_.clear();
  bool complete = false;
  switch (coding_) {
    case FaxCoding::kModifiedHuffman:
      complete = DecodeOneDimensional();
      // Each row starts on a byte boundary.
      if (const int partial = static_cast<int>(consumed_ & 7); partial != 0 && !Exhausted()) Skip(8 - partial);
      break;
    case FaxCoding::kGroup3OneD:
      while (AtEndOfLine()) SkipEndOfLine();
      complete = DecodeOneDimensional();
      break;
    case FaxCoding::kGroup3TwoD: {
      bool one_dimensional = false;
      bool tagged = false;
      while (AtEndOfLine()) {
        SkipEndOfLine();
        one_dimensional = Exhausted() || Peek(1) == 1;
        if (!Exhausted()) Skip(1);
        tagged = true;
      }
      // A row without its end of line goes on two-dimensionally.
      complete = tagged && one_dimensional ? DecodeOneDimensional() : DecodeTwoDimensional();
      break;
    }
    case FaxCoding::kGroup4:
      // An end of line where a row starts is the end of the data (EOFB).
      complete = !AtEndOfLine() && DecodeTwoDimensional();
      break;
  }
  PaintRow(row, width_, changes_, true);
  reference_.swap(changes_);
  return complete;
}

bool FaxDecoder::DecodeOneDimensional() {
  int32_t a0 = 0;
  int colour = kWhite;
  while (a0 < width_) {
    int32_t run = 0;
    switch (ReadRun(colour, run)) {
      case RunStatus::kEnd:
        return false;
      case RunStatus::kEndOfLine:
        // Where the row begins an end of line is passed over; later it ends
        // the row and stays for the next one.
        if (a0 == 0 && colour == kWhite && changes_.empty()) {
          SkipEndOfLine();
          continue;
        }
        return true;
      case RunStatus::kRun:
        break;
    }
    a0 = std::min(a0 + run, width_);
    AddChange(a0);
    colour ^= 1;
  }
  return true;
}

// T.4 / T.6 two-dimensional coding against `reference_`. a0 starts just
// before the row (-1); b1 is the first changing element of the reference
// after a0 whose colour is the opposite of a0's, b2 the one after it. In
// the change lists, even entries start black pixels and odd ones white.
bool FaxDecoder::DecodeTwoDimensional() {
  const size_t reference_count = reference_.size();
  for (int i = 0; i < 3; ++i) reference_.push_back(width_);
  const FaxModeEntry* modes = ModeLookup();
  int32_t a0 = -1;
  int colour = kWhite;
  size_t b_index = 0;
  bool complete = true;
  while (a0 < width_) {
    if (Exhausted()) {
      complete = false;
      break;
    }
    while (b_index < reference_count && reference_[b_index] <= a0) ++b_index;
    size_t b = b_index;
    if ((b & 1) != static_cast<size_t>(colour)) ++b;
    const int32_t b1 = reference_[b];
    const int32_t b2 = reference_[b + 1];
    const int32_t start = std::max(a0, 0);

    const FaxModeEntry& entry = modes[Peek(kModeLookupBits)];
    if (entry.mode == FaxMode::kEndOfLine) {
      if (!AtEndOfLine()) {  // seven zeros, no end of line: not a code
        Skip(1);
        continue;
      }
      // An end of line inside the row ends it; the rest keeps a0's colour.
      break;
    }
    if (entry.mode == FaxMode::kInvalid) {
      Skip(1);
      continue;
    }
    if (entry.mode == FaxMode::kExtension) {
      if (Peek(10) != 0x0F) {  // only uncompressed mode (0000001111) is defined
        Skip(1);
        continue;
      }
      Skip(10);
      int32_t position = start;
      if (!ReadUncompressed(position, colour)) {
        complete = false;
        break;
      }
      a0 = position;
      continue;
    }
    Skip(entry.bits);
    if (consumed_ > total_bits_) {
      complete = false;
      break;
    }
    switch (entry.mode) {
      case FaxMode::kPass:
        a0 = b2;
        break;
      case FaxMode::kHorizontal: {
        int32_t first = 0;
        int32_t second = 0;
        if (ReadRun(colour, first) != RunStatus::kRun || ReadRun(colour ^ 1, second) != RunStatus::kRun) {
          complete = false;
          a0 = width_;
          break;
        }
        const int32_t a1 = std::min(start + first, width_);
        const int32_t a2 = std::min(a1 + second, width_);
        AddChange(a1);
        AddChange(a2);
        a0 = a2;
        break;
      }
      case FaxMode::kVertical: {
        // A changing element before a0 (an encoder's slip, or damage) is
        // taken as a0 itself: the codes that follow stay in step.
        const int32_t a1 = std::min(std::max(b1 + entry.offset, start), width_);
        AddChange(a1);
        a0 = a1;
        colour ^= 1;
        break;
      }
      default:
        break;
    }
  }
  reference_.resize(reference_count);
  return complete;
}

// Uncompressed mode (T.4 extension): code words of h bits, h - 1 zeros and
// a one. h 1..5: h - 1 white pixels and one black; h 6: five white; h 7..11:
// h - 7 white pixels, then the mode ends and the next bit gives the colour
// that continues.
bool FaxDecoder::ReadUncompressed(int32_t& position, int& colour) {
  auto emit = [&](int pixel_colour, int32_t count) {
    if (count <= 0 || position >= width_) return;
    const int current = static_cast<int>(changes_.size() & 1);
    if (current != pixel_colour) AddChange(position);
    position = std::min(position + count, width_);
  };
  for (;;) {
    if (Exhausted()) return false;
    const uint32_t bits = Peek(11);
    if (bits == 0) return false;  // longer than any code word
    const int h = std::countl_zero(bits << 21) + 1;
    Skip(h);
    if (h <= 5) {
      emit(kWhite, h - 1);
      emit(kBlack, 1);
    } else if (h == 6) {
      emit(kWhite, 5);
    } else {
      emit(kWhite, h - 7);
      if (Exhausted()) return false;
      colour = static_cast<int>(Peek(1));
      Skip(1);
      if (static_cast<int>(changes_.size() & 1) != colour) AddChange(position);
      return true;
    }
  }
}

}  // namespace snaphook::ccitt
