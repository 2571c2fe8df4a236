#include "imaging/io/lzw/gif_lzw.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/io/lzw/lzw_common.h"

namespace snaphook {
namespace {

using toolkit::TStream;

constexpr int kMinCodeSizeLow = 2;
// Clear and End must fit the first 12-bit code; the encoders some files come
// from start that wide (11) even for 8-bit indexes.
constexpr int kMinCodeSizeHigh = 11;
constexpr unsigned kMaxCodeWidth = 12;
// Indexes are bytes: a root above 255 names no colour any table can hold.
constexpr unsigned kRootLimit = 256;

// ---------------------------------------------------------------------------
// Image data gathering

// The sub-blocks' payload in one piece, so that decoding never calls the stream.
class ImageData {
public:
  size_t size() const { return size_; }
  const uint8_t* data() const { return bytes_.get(); }

  // Appends the payload of sub-blocks up to the terminator or the stream's end.
  void Collect(TStream& stream) {
    Reserve(HintedSize(stream));
    for (;;) {
      uint8_t length = 0;
      if (stream.Read(&length, 1) != 1 || length == 0) return;
      Reserve(size_ + length);
      const int64_t got = stream.Read(bytes_.get() + size_, length);
      if (got <= 0) return;
      size_ += static_cast<size_t>(got);
    }
  }

private:
  // What is left of the stream, bounded so a lying Size() cannot make us
  // allocate much more than the data really needs.
  static size_t HintedSize(TStream& stream) {
    const int64_t left = stream.Size() - stream.Position();
    return static_cast<size_t>(std::clamp<int64_t>(left, 0, int64_t{64} << 20));
  }

  void Reserve(size_t wanted) {
    if (wanted <= capacity_) return;
    const size_t capacity = std::max({wanted, capacity_ * 2, size_t{4096}});
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (size_) std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// ---------------------------------------------------------------------------
// Decoding

// Codes least significant bit first. A code is only ever taken whole: the
// bits of a last, partial code are padding, not data.
class LsbCodeReader {
public:
  LsbCodeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  [[nodiscard]] bool Next(unsigned width, unsigned& code) {
    if (bits_ < width) {
      Refill();
      if (bits_ < width) return false;
    }
    code = static_cast<unsigned>(buffer_) & ((1u << width) - 1);
    buffer_ >>= width;
    bits_ -= width;
    return true;
  }

  // True while some collected byte has not been touched by any code.
  bool BytesRemainUnread() const {
    const size_t consumed_bits = position_ * 8 - bits_;
    return (consumed_bits + 7) / 8 < size_;
  }

private:
  void Refill() {
    if (size_ - position_ >= 8) {
      // Bytes above the ones counted in bits_ are loaded again, at the same
      // place, by the next refill, so OR-ing them in early is harmless.
      buffer_ |= lzw::LoadLittleEndian64(data_ + position_) << bits_;
      position_ += (63 - bits_) >> 3;
      bits_ |= 56;
      return;
    }
    while (bits_ <= 56 && position_ < size_) {
      buffer_ |= uint64_t{data_[position_++]} << bits_;
      bits_ += 8;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  uint64_t buffer_ = 0;
  unsigned bits_ = 0;
};

enum class DecodeOutcome { kFinished, kCorrupt };

// Decodes the codes into one linear buffer of `capacity` bytes; bytes past
// its end are dropped. Every string the table refers to lies complete before
// the current position, so each one is copied back from where it was
// written. The state lives in plain locals: stores into the output could
// otherwise alias it and force reloads on every byte.
DecodeOutcome DecodeLinear(const ImageData& data, unsigned min_code_size, uint8_t* out, uint64_t capacity) {
  LsbCodeReader reader(data.data(), data.size());
  // One slot past the last code: once the table is full, entries are still
  // "added" there and never read, so the hot path needs no fullness test.
  const auto table = std::make_unique_for_overwrite<uint64_t[]>(lzw::kMaxCodes + 1);
  uint64_t* const entries = table.get();
  const unsigned clear = 1u << min_code_size;
  const unsigned end = clear + 1;
  const unsigned roots = std::min(clear, kRootLimit);
  capacity = std::min(capacity, lzw::kMaxOffset);

  unsigned width = min_code_size + 1;
  unsigned next_free = end + 1;
  unsigned limit = 1u << width;
  bool started = false;  // data that does not open with a Clear is read as if it did
  uint64_t pos = 0;
  uint64_t prev_pos = 0;
  unsigned prev_len = 0;
  unsigned prev_first = 0;

  auto put_byte = [&](unsigned byte) {
    if (pos < capacity) out[pos++] = static_cast<uint8_t>(byte);
  };
  auto put_copy = [&](uint64_t from, unsigned length) {
    const uint64_t room = capacity - pos;
    if (length <= room) {
      lzw::CopyString(out + pos, out + from, length);
      pos += length;
    } else {
      if (room) std::memcpy(out + pos, out + from, room);
      pos = capacity;
    }
  };
  // The previous string plus the first byte of the one written after it.
  // A full table stays as it is until the next Clear (a "deferred clear"):
  // the encoder goes on with 12-bit codes of the strings it already has.
  auto add_entry = [&] {
    entries[next_free] = lzw::PackEntry(prev_pos, prev_first, prev_len + 1);
    next_free += next_free < lzw::kMaxCodes;
    if (next_free == limit && width < kMaxCodeWidth) {
      limit <<= 1;
      ++width;
    }
  };

  unsigned code = 0;
  if (!reader.Next(width, code)) return DecodeOutcome::kFinished;
  for (;;) {
    const uint64_t at = pos;
    if (code < roots && started) {
      put_byte(code);
      add_entry();
      prev_len = 1;
      prev_first = code;
    } else if (code > end && code < next_free) {
      const uint64_t entry = entries[code];
      put_copy(lzw::EntryOffset(entry), lzw::EntryLength(entry));
      add_entry();
      prev_len = lzw::EntryLength(entry);
      prev_first = lzw::EntryFirst(entry);
    } else if (code == next_free && started) {
      // The code being defined: the previous string plus its own first byte.
      add_entry();
      put_copy(prev_pos, prev_len);
      put_byte(prev_first);
      prev_len += 1;
    } else if (code == clear || !started) {
      width = min_code_size + 1;
      next_free = end + 1;
      limit = 1u << width;
      while (code == clear) {
        if (!reader.Next(width, code)) return DecodeOutcome::kFinished;
      }
      if (code == end) {
        // An End straight after a Clear with data still behind it is not a
        // picture that ends early but a broken block.
        return reader.BytesRemainUnread() ? DecodeOutcome::kCorrupt : DecodeOutcome::kFinished;
      }
      if (code >= next_free) code = 0;
      if (code >= roots) return DecodeOutcome::kCorrupt;
      put_byte(code);
      prev_len = 1;
      prev_first = code;
      started = true;
    } else if (code == end) {
      return DecodeOutcome::kFinished;
    } else {
      // A code beyond the table, or a root no byte can hold.
      return DecodeOutcome::kCorrupt;
    }
    prev_pos = at;
    if (!reader.Next(width, code)) return DecodeOutcome::kFinished;
  }
}

// Image rows in the order an interlaced picture stores them: every 8th row
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> InterlacedRowOrder(int height) {
  static constexpr int kPassStart[] = {0, 4, 2, 1};
  static constexpr int kPassStep[] = {8, 8, 4, 2};
  std::vector<int> order;
  order.reserve(static_cast<size_t>(height));
  for (int pass = 0; pass < 4; ++pass) {
    for (int row = kPassStart[pass]; row < height; row += kPassStep[pass]) order.push_back(row);
  }
  return order;
}

// Rearranges rows in place so that row j receives the old row source[j].
void GatherRows(uint8_t* pixels, size_t width, const std::vector<int>& source) {
  const size_t height = source.size();
  std::vector<uint8_t> spare(width);
  std::vector<bool> done(height, false);
  auto row = [&](size_t r) { return pixels + r * width; };
  for (size_t start = 0; start < height; ++start) {
    if (done[start] || static_cast<size_t>(source[start]) == start) continue;
    std::memcpy(spare.data(), row(start), width);
    size_t j = start;
    for (;;) {
      done[j] = true;
      const auto from = static_cast<size_t>(source[j]);
      if (from == start) {
        std::memcpy(row(j), spare.data(), width);
        break;
      }
      std::memcpy(row(j), row(from), width);
      j = from;
    }
  }
}

std::vector<int> Inverse(const std::vector<int>& order) {
  std::vector<int> inverse(order.size());
  for (size_t k = 0; k < order.size(); ++k) inverse[static_cast<size_t>(order[k])] = static_cast<int>(k);
  return inverse;
}

// ---------------------------------------------------------------------------
// Encoding

// Emits codes least significant bit first into 254-byte sub-blocks.
class GifCodeWriter {
public:
  GifCodeWriter(TStream& stream, int init_bits)
      : stream_(stream), init_bits_(init_bits), clear_code_(1 << init_bits) {
    ResetWidth();
  }

  int ClearCode() const { return clear_code_; }
  int EndCode() const { return clear_code_ + 1; }
  int next_free = 0;
  bool clear_pending = false;

  void Output(int code) {
    accumulator_ &= (uint32_t{1} << accumulated_) - 1;
    accumulator_ |= static_cast<uint32_t>(code) << accumulated_;
    accumulated_ += width_;
    while (accumulated_ >= 8) {
      PutByte(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      accumulated_ -= 8;
    }
    if (next_free > max_code_ || clear_pending) {
      if (clear_pending) {
        ResetWidth();
        clear_pending = false;
      } else {
        ++width_;
        max_code_ = width_ == kMaxCodeWidth ? lzw::kMaxCodes : (1 << width_) - 1;
      }
    }
  }

  void Finish() {
    if (accumulated_ > 0) PutByte(static_cast<uint8_t>(accumulator_));
    accumulated_ = 0;
    FlushBlock();
  }

private:
  static constexpr int kBlockBytes = 254;

  void ResetWidth() {
    width_ = static_cast<unsigned>(init_bits_ + 1);
    max_code_ = (1 << width_) - 1;
  }
  void PutByte(uint8_t byte) {
    block_[1 + block_count_++] = byte;
    if (block_count_ == kBlockBytes) FlushBlock();
  }
  void FlushBlock() {
    if (block_count_ == 0) return;
    block_[0] = static_cast<uint8_t>(block_count_);
    stream_.WriteBuffer(block_, block_count_ + 1);
    block_count_ = 0;
  }

  TStream& stream_;
  const int init_bits_;
  const int clear_code_;
  unsigned width_ = 0;
  int max_code_ = 0;
  uint32_t accumulator_ = 0;
  unsigned accumulated_ = 0;
  uint8_t block_[1 + kBlockBytes] = {};
  int block_count_ = 0;
};

// Feeds the pixels in storage order, interlaced or not.
class PixelSource {
public:
  PixelSource(const uint8_t* pixels, int height, int width, bool interlaced, int bits)
      : pixels_(pixels), width_(static_cast<size_t>(width)), mask_((1u << bits) - 1) {
    if (interlaced) {
      rows_ = InterlacedRowOrder(height);
    } else {
      rows_.resize(static_cast<size_t>(height));
      for (int r = 0; r < height; ++r) rows_[static_cast<size_t>(r)] = r;
    }
    if (width_ == 0) rows_.clear();
    Seek();
  }

  bool Next(int& pixel) {
    if (row_index_ >= rows_.size()) return false;
    // The caller keeps indexes below 2^bits; masking keeps a stray one from
    // turning into a Clear or End code.
    pixel = static_cast<int>(row_[column_] & mask_);
    if (++column_ == width_) {
      ++row_index_;
      Seek();
    }
    return true;
  }

private:
  void Seek() {
    column_ = 0;
    if (row_index_ < rows_.size()) row_ = pixels_ + static_cast<size_t>(rows_[row_index_]) * width_;
  }

  const uint8_t* pixels_;
  size_t width_;
  unsigned mask_;
  std::vector<int> rows_;
  size_t row_index_ = 0;
  size_t column_ = 0;
  const uint8_t* row_ = nullptr;
};

}  // namespace

void GifLzwDecode(TStream& Stream, int Height, int Width, bool Interlaced, uint8_t* Pixels) {
  const int64_t start = Stream.Position();
  uint8_t min_code_size = 0;
  if (Stream.Read(&min_code_size, 1) != 1 || min_code_size < kMinCodeSizeLow ||
      min_code_size > kMinCodeSizeHigh) {
    Stream.SetPosition(start);
    return;
  }
  ImageData data;
  data.Collect(Stream);
  if (data.size() == 0) return;

  const bool has_pixels = Width > 0 && Height > 0 && Pixels != nullptr;
  const size_t width = has_pixels ? static_cast<size_t>(Width) : 0;
  const size_t capacity = has_pixels ? width * static_cast<size_t>(Height) : 0;
  // Interlaced rows are decoded in storage order into the same buffer and
  // moved to their places afterwards; moving the untouched rows out of the
  // way first keeps the pixels the data does not reach where they were.
  std::vector<int> order;
  if (Interlaced && capacity > 0) {
    order = InterlacedRowOrder(Height);
    GatherRows(Pixels, width, order);
  }
  const DecodeOutcome outcome = DecodeLinear(data, min_code_size, Pixels, capacity);
  if (!order.empty()) GatherRows(Pixels, width, Inverse(order));
  if (outcome == DecodeOutcome::kCorrupt) Stream.SetPosition(start);
}

void GifLzwEncode(TStream& Stream, int Height, int Width, bool Interlaced, const uint8_t* Pixels,
                  int BitsPerPixel) {
  const int init_bits = std::clamp(BitsPerPixel, kMinCodeSizeLow, 8);
  const auto code_size = static_cast<uint8_t>(init_bits);
  Stream.WriteBuffer(&code_size, 1);

  GifCodeWriter writer(Stream, init_bits);
  writer.next_free = writer.ClearCode() + 2;
  PixelSource source(Pixels, std::max(Height, 0), std::max(Width, 0), Interlaced, init_bits);
  auto table = std::make_unique<lzw::HashedStringTable>();
  table->Clear();

  int ent = 0;
  const bool any = source.Next(ent);
  writer.Output(writer.ClearCode());
  if (any) {
    int pixel = 0;
    while (source.Next(pixel)) {
      const int code = table->Find(ent, pixel);
      if (code >= 0) {
        ent = code;
        continue;
      }
      writer.Output(ent);
      ent = pixel;
      if (writer.next_free < lzw::kMaxCodes) {
        table->Insert(writer.next_free++);
      } else {
        table->Clear();
        writer.next_free = writer.ClearCode() + 2;
        writer.clear_pending = true;
        writer.Output(writer.ClearCode());
      }
    }
    writer.Output(ent);
  }
  writer.Output(writer.EndCode());
  writer.Finish();
  const uint8_t terminator = 0;
  Stream.WriteBuffer(&terminator, 1);
}

}  // namespace snaphook
