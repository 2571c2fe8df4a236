#include "imaging/io/lzw/tiff_lzw.h"

#include <algorithm>
#include <memory>

#include "imaging/io/lzw/lzw_common.h"

namespace snaphook {
namespace {

constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kMinWidth = 9;
constexpr unsigned kMaxWidth = 12;
// Room the output keeps for one more string: no string can be longer than
// the table has entries.
constexpr size_t kStringRoom = lzw::kMaxCodes + 1;

// Codes most significant bit first, never reading outside the strip's bytes.
// A last, partial code is padding, not data.
class MsbCodeReader {
public:
  MsbCodeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  [[nodiscard]] bool Next(unsigned width, unsigned& code) {
    if (bits_ < width) {
      Refill();
      if (bits_ < width) return false;
    }
    code = static_cast<unsigned>(buffer_ >> (64 - width));
    buffer_ <<= width;
    bits_ -= width;
    return true;
  }

private:
  void Refill() {
    if (size_ - position_ >= 8) {
      // Bits below the ones counted in bits_ come back at the same place with
      // the next refill, so OR-ing them in early is harmless.
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = (word << 8) | data_[position_ + i];
      buffer_ |= word >> bits_;
      position_ += (63 - bits_) >> 3;
      bits_ |= 56;
      return;
    }
    while (bits_ <= 56 && position_ < size_) {
      buffer_ |= uint64_t{data_[position_++]} << (56 - bits_);
      bits_ += 8;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  uint64_t buffer_ = 0;
  unsigned bits_ = 0;
};

}  // namespace

// The decoded bytes since the last Clear stay in one buffer: the table's
// strings are copied back from there, and the caller's chunks are slices of
// it. The buffer is compacted when it fills, keeping only what the table and
// the pending chunk still need.
struct TTiffLzwDecodeState {
  TTiffLzwDecodeState(const uint8_t* input, size_t size) : reader(input, size) {}

  uint8_t* Produce(size_t chunk);

  MsbCodeReader reader;
  std::unique_ptr<uint8_t[]> out;
  size_t capacity = 0;
  size_t chunk_start = 0;  // first byte not yet handed out
  size_t end = 0;          // bytes produced so far
  size_t handed = 0;       // size of the chunk handed out last
  size_t table_base = 0;   // where the strings of the current table begin
  bool finished = false;
  bool failed = false;

  unsigned width = kMinWidth;
  unsigned width_limit = (1u << kMinWidth) - 1;
  unsigned next_free = kFirstFree;
  unsigned prev_code = kClearCode;  // kClearCode: no previous code yet
  size_t prev_pos = 0;
  unsigned prev_len = 0;
  unsigned prev_first = 0;
  uint64_t entries[lzw::kMaxCodes];

private:
  void EnsureRoom(size_t room);
  void ResetTable();
  bool AddEntry();
  void StartAfterClear(unsigned code);
  void DecodeCode(unsigned code);
};

void TTiffLzwDecodeState::EnsureRoom(size_t room) {
  if (capacity - end >= room) return;
  const size_t keep = std::min(chunk_start, table_base);
  const size_t live = end - keep;
  if (keep > 0 && live + room <= capacity / 2) {
    std::memmove(out.get(), out.get() + keep, live);
    const uint64_t shift = uint64_t{keep} << lzw::kOffsetShift;
    for (unsigned code = kFirstFree; code < next_free; ++code) entries[code] -= shift;
    chunk_start -= keep;
    table_base -= keep;
    prev_pos -= keep;
    end = live;
    return;
  }
  const size_t grown = std::max({capacity * 2, end + room, size_t{1} << 16});
  auto bigger = std::make_unique_for_overwrite<uint8_t[]>(grown);
  if (end) std::memcpy(bigger.get(), out.get(), end);
  out = std::move(bigger);
  capacity = grown;
}

void TTiffLzwDecodeState::ResetTable() {
  width = kMinWidth;
  width_limit = (1u << kMinWidth) - 1;
  next_free = kFirstFree;
  table_base = end;
}

// The previous string plus the first byte of the string written after it.
bool TTiffLzwDecodeState::AddEntry() {
  if (prev_code >= next_free || next_free >= lzw::kMaxCodes) return false;
  entries[next_free] = lzw::PackEntry(prev_pos, prev_first, prev_len + 1);
  // Early change: the width grows one code before each power of two.
  if (++next_free >= width_limit && width < kMaxWidth) {
    ++width;
    width_limit = (1u << width) - 1;
  }
  return true;
}

void TTiffLzwDecodeState::StartAfterClear(unsigned code) {
  if (code > kEndCode) {
    failed = true;
    return;
  }
  prev_code = code;
  prev_pos = end;
  prev_len = 1;
  prev_first = code;
  out[end++] = static_cast<uint8_t>(code);
}

void TTiffLzwDecodeState::DecodeCode(unsigned code) {
  const size_t at = end;
  if (code < next_free) {
    unsigned length = 1;
    unsigned first = code;
    if (code < kClearCode) {
      out[end] = static_cast<uint8_t>(code);
    } else {
      const uint64_t entry = entries[code];
      length = lzw::EntryLength(entry);
      first = lzw::EntryFirst(entry);
      lzw::CopyString(out.get() + end, out.get() + lzw::EntryOffset(entry), length);
    }
    if (!AddEntry()) {
      failed = true;
      return;
    }
    end += length;
    prev_len = length;
    prev_first = first;
  } else {
    // A code not yet in the table stands for the previous string plus its
    // own first byte.
    if (!AddEntry()) {
      failed = true;
      return;
    }
    lzw::CopyString(out.get() + end, out.get() + prev_pos, prev_len);
    out[end + prev_len] = static_cast<uint8_t>(prev_first);
    end += prev_len + 1;
    prev_len += 1;
  }
  prev_code = code;
  prev_pos = at;
}

uint8_t* TTiffLzwDecodeState::Produce(size_t chunk) {
  chunk_start = std::min(chunk_start + handed, end);
  handed = chunk;
  // Compaction may move chunk_start, so the held count is recomputed each time.
  while (end - chunk_start < chunk && !finished && !failed) {
    EnsureRoom(kStringRoom);
    unsigned code = 0;
    if (!reader.Next(width, code)) {
      finished = true;
    } else if (code == kClearCode || prev_code == kClearCode) {
      // Data that does not open with a Clear is read as if it did.
      ResetTable();
      while (code == kClearCode && !finished) finished = !reader.Next(width, code);
      if (finished || code == kEndCode) {
        finished = true;
      } else {
        StartAfterClear(code);
      }
    } else if (code == kEndCode) {
      finished = true;
    } else {
      DecodeCode(code);
    }
  }
  if (failed) return nullptr;
  EnsureRoom(std::max<size_t>(chunk, 1));
  if (end < chunk_start + chunk) std::memset(out.get() + end, 0, chunk_start + chunk - end);
  return out.get() + chunk_start;
}

uint8_t* TiffLzwDecode(const uint8_t* Input, int64_t InputSize, int ChunkSize,
                       TTiffLzwDecodeState*& State) {
  if (Input == nullptr) {
    delete State;
    State = nullptr;
    return nullptr;
  }
  if (State == nullptr) {
    State = new TTiffLzwDecodeState(Input, static_cast<size_t>(std::max<int64_t>(InputSize, 0)));
  }
  return State->Produce(static_cast<size_t>(std::max(ChunkSize, 0)));
}

// ---------------------------------------------------------------------------
// Encoding

struct TTiffLzwEncodeState {
  TTiffLzwEncodeState() { table.Clear(); }

  void Encode(const uint8_t* data, size_t count);
  void Finish();
  void Output(unsigned code);

  toolkit::TStream* stream = nullptr;  // the one given to the current call
  lzw::HashedStringTable table;
  int ent = -1;  // -1 until the strip's first byte
  int next_free = kFirstFree;
  unsigned width = kMinWidth;
  int max_code = (1 << kMinWidth) - 1;
  bool clear_pending = false;
  uint32_t accumulator = 0;  // waiting bits, at the top
  unsigned accumulated = 0;

private:
  static constexpr int kBlockBytes = 254;
  // The encoder clears one code earlier than the table could hold, so the
  // largest code ever written is 4093.
  static constexpr int kClearAt = lzw::kMaxCodes - 2;

  void PutByte(uint8_t byte) {
    block[block_count++] = byte;
    if (block_count == kBlockBytes) FlushBlock();
  }
  void FlushBlock() {
    if (block_count) stream->WriteBuffer(block, block_count);
    block_count = 0;
  }

  uint8_t block[kBlockBytes] = {};
  int block_count = 0;
};

void TTiffLzwEncodeState::Output(unsigned code) {
  accumulator |= code << (32 - accumulated - width);
  accumulated += width;
  while (accumulated >= 8) {
    PutByte(static_cast<uint8_t>(accumulator >> 24));
    accumulator <<= 8;
    accumulated -= 8;
  }
  if (next_free >= max_code || clear_pending) {
    if (clear_pending) {
      width = kMinWidth;
      clear_pending = false;
    } else {
      ++width;
    }
    max_code = (1 << width) - 1;
  }
}

void TTiffLzwEncodeState::Encode(const uint8_t* data, size_t count) {
  size_t i = 0;
  if (ent < 0 && count > 0) ent = data[i++];
  for (; i < count; ++i) {
    const int byte = data[i];
    const int code = table.Find(ent, byte);
    if (code >= 0) {
      ent = code;
      continue;
    }
    Output(static_cast<unsigned>(ent));
    ent = byte;
    if (next_free < kClearAt) {
      table.Insert(next_free++);
    } else {
      table.Clear();
      next_free = kFirstFree;
      clear_pending = true;
      Output(kClearCode);
    }
  }
}

void TTiffLzwEncodeState::Finish() {
  if (ent >= 0) Output(static_cast<unsigned>(ent));
  Output(kEndCode);
  if (accumulated > 0) PutByte(static_cast<uint8_t>(accumulator >> 24));
  accumulated = 0;
  FlushBlock();
}

void TiffLzwEncode(const uint8_t* Data, int Count, toolkit::TStream& Stream,
                   TTiffLzwEncodeState*& State) {
  if (State == nullptr) {
    if (Data == nullptr) return;
    State = new TTiffLzwEncodeState();
    State->stream = &Stream;
    State->Output(kClearCode);
  }
  State->stream = &Stream;
  if (Data == nullptr) {
    std::unique_ptr<TTiffLzwEncodeState> closing(State);
    State = nullptr;
    closing->Finish();
    return;
  }
  State->Encode(Data, static_cast<size_t>(std::max(Count, 0)));
}

}  // namespace snaphook
