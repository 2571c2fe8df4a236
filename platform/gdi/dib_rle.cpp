/*
 * Decodes RLE8 and RLE4 data into the sink's 24-bit rows with a small state machine: Run reads
 * two-byte codes and hands each to run repetition, literal copy, end of line, delta or end of
 * bitmap. The decoder tracks the column x_, the stored row row_ and entered_, the first stored row
 * not yet zeroed. EnterRow zeroes rows before they are written, and Finish zeroes every row never
 * entered, whatever the result. MoveUp reports each row it leaves through RowDone, so the sink
 * sees rows from bottom to top.
 */
#include "platform/gdi/dib_rle.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/gdi/dib_row_convert.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::gdi {

namespace {

enum Escape : uint8_t { kEndOfLine = 0, kEndOfBitmap = 1, kDelta = 2 };

template <typename Reader>
class RleDecoder {
public:
  RleDecoder(Reader& in, const DibFormat& format, DibRowSink& sink)
      : in_(in), format_(format), sink_(sink), lookup_(MakeDibColorLookup(format.palette)),
        nibbles_(format.compression == DibCompression::kRle4) {}

  DibUnpackResult Run() {
    EnterRow(0);
    while (true) {
      std::array<uint8_t, 2> code{};
      if (!in_.Read(code.data(), code.size())) return Finish(DibUnpackResult::kTruncated);
      // A non-zero first byte is a run: code[0] pixels of value code[1].
      if (code[0] != 0) {
        Repeat(code[0], code[1]);
        continue;
      }
      switch (code[1]) {
        // End of line goes to column 0 of the next row up; leaving the top row ends decoding as
        // complete.
        case kEndOfLine:
          x_ = 0;
          if (!MoveUp(1)) return Finish(result_);
          break;
        case kEndOfBitmap: return Finish(DibUnpackResult::kComplete);
        case kDelta:
          if (!Delta()) return Finish(result_);
          break;
        default:
          if (!Literal(code[1])) return Finish(DibUnpackResult::kTruncated);
          break;
      }
    }
  }

private:
  // Makes stored rows (row_, stored] black and makes `stored` current.
  void EnterRow(int32_t stored) {
    // Zeroes each stored row from entered_ up to `stored`, so rows skipped by a multi-row delta
    // are black too. The sink index is flipped because stored row 0 is the bottom row. Writing
    // width x 3 bytes holds because CanUnpackDib admits RLE data only with the 24-bit output.
    for (int32_t next = entered_; next <= stored; ++next) {
      row_pointer_ = sink_.Row(format_.height - 1 - next);
      std::memset(row_pointer_, 0, static_cast<size_t>(format_.width) * 3);
    }
    entered_ = std::max(entered_, stored + 1);
    row_ = stored;
  }

  // Leaves `rows` rows upward; false when decoding ends (the picture is
  // complete or the sink stopped it).
  bool MoveUp(int32_t rows) {
    for (int32_t i = 0; i < rows; ++i) {
      if (!sink_.RowDone()) {
        result_ = DibUnpackResult::kStopped;
        return false;
      }
      // RowDone comes before the top check, so the top row is reported to the sink as well when a
      // code leaves it.
      if (row_ + i + 1 >= format_.height) {
        result_ = DibUnpackResult::kComplete;
        return false;
      }
    }
    EnterRow(row_ + rows);
    return true;
  }

  bool Delta() {
    std::array<uint8_t, 2> step{};
    if (!in_.Read(step.data(), step.size())) {
      result_ = DibUnpackResult::kTruncated;
      return false;
    }
    // Example: x_ 5, dx 10 and width 12 give column 12, where Put writes nothing.
    x_ = std::min<int32_t>(x_ + step[0], format_.width);
    return step[1] == 0 || MoveUp(step[1]);
  }

  void Put(uint8_t index) {
    if (x_ >= format_.width) return;
    const DibColor& colour = lookup_[index];
    uint8_t* pixel = row_pointer_ + static_cast<size_t>(x_) * 3;
    pixel[0] = colour.blue;
    pixel[1] = colour.green;
    pixel[2] = colour.red;
    ++x_;
  }

  // RLE4 alternates the high and the low nibble of the value.
  void Repeat(int count, uint8_t value) {
    count = std::min(count, format_.width - x_);
    // RLE4 example: count 5 and value 0x12 put indexes 1, 2, 1, 2, 1.
    for (int i = 0; i < count; ++i) Put(nibbles_ ? static_cast<uint8_t>(i % 2 ? value & 15 : value >> 4) : value);
  }

  bool Literal(int count) {
    // Example: RLE4 count 5 needs 3 bytes and reads 4; RLE8 count 3 reads 4. At most 255 indexes
    // pad to 256 bytes, the array's size.
    const int bytes = nibbles_ ? (count + 1) / 2 : count;
    std::array<uint8_t, 256> indexes{};
    // Literals are padded to a whole number of 16-bit words.
    if (!in_.Read(indexes.data(), static_cast<size_t>(bytes + bytes % 2))) return false;
    for (int i = 0; i < count; ++i) {
      Put(nibbles_ ? static_cast<uint8_t>(i % 2 ? indexes[i / 2] & 15 : indexes[i / 2] >> 4) : indexes[i]);
    }
    return true;
  }

  DibUnpackResult Finish(DibUnpackResult result) {
    for (int32_t stored = entered_; stored < format_.height; ++stored) {
      std::memset(sink_.Row(format_.height - 1 - stored), 0, static_cast<size_t>(format_.width) * 3);
    }
    return result;
  }

  Reader& in_;
  const DibFormat& format_;
  DibRowSink& sink_;
  const DibColorLookup lookup_;
  const bool nibbles_;
  int32_t x_ = 0;
  int32_t row_ = 0;      // stored row being decoded, 0 the bottom row
  int32_t entered_ = 0;  // stored rows below this one have been made black
  uint8_t* row_pointer_ = nullptr;
  DibUnpackResult result_ = DibUnpackResult::kComplete;
};

}  // namespace

template <typename Reader>
DibUnpackResult DecodeDibRle(Reader& in, const DibFormat& format, DibRowSink& sink) {
  return RleDecoder<Reader>(in, format, sink).Run();
}

template DibUnpackResult DecodeDibRle(toolkit::StickyReader&, const DibFormat&, DibRowSink&);
template DibUnpackResult DecodeDibRle(toolkit::StreamStickyReader&, const DibFormat&, DibRowSink&);

}  // namespace snaphook::gdi
