#include "imaging/io/lzw/tiff_lzw.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "imaging/io/lzw/lzw_common.h"

namespace snaphook {
namespace {

static_assert(std::endian::native == std::endian::little, "string heads are stored little-endian");

constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kMinWidth = 9;
constexpr unsigned kMaxWidth = 12;
// Room the output keeps for one more string: no string can be longer than
// the table has entries, and strings are copied in 16-byte steps.
constexpr size_t kStringRoom = lzw::kMaxCodes + 1 + 16;
constexpr unsigned kRoots = 256;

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
      buffer_ |= lzw::LoadBigEndian64(data_ + position_) >> bits_;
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
  TTiffLzwDecodeState(const uint8_t* input, size_t size) : reader(input, size) {
    EnsureRoom(kStringRoom);
    // Roots are one-byte strings like any other, so every known code is
    // written the same way.
    for (unsigned code = 0; code < kRoots; ++code) {
      entries[code] = lzw::PackEntry(0, code, 1);
      heads[code] = code;
    }
  }

  uint8_t* Produce(size_t chunk);

private:
  // The scalars the decoding loop works on, kept in locals while it runs:
  // stores into the output may alias anything reached through `this`.
  struct Cursor {
    size_t end = 0;  // bytes produced so far
    unsigned width = kMinWidth;
    unsigned width_limit = (1u << kMinWidth) - 1;
    unsigned next_free = 0;  // 0 until the first table starts
    unsigned prev_code = 0;
    size_t prev_pos = 0;
    unsigned prev_len = 0;
    uint64_t prev_head = 0;  // first byte lowest
  };

  void Decode(size_t chunk);
  void EnsureRoom(size_t room);
  void Compact();

  MsbCodeReader reader;
  Cursor cursor;
  std::unique_ptr<uint8_t[]> out;
  size_t capacity = 0;
  size_t chunk_start = 0;  // first byte not yet handed out
  size_t handed = 0;       // size of the chunk handed out last
  size_t table_base = 0;   // where the strings of the current table begin
  bool finished = false;
  bool failed = false;
  uint64_t entries[lzw::kMaxCodes];
  // The first 8 bytes of each string, first byte lowest: most strings are
  // that short and are written with one store, without reading back output
  // that may still sit in the store buffer.
  uint64_t heads[lzw::kMaxCodes];
};

// Drops the bytes that neither the table nor the pending chunk need.
void TTiffLzwDecodeState::Compact() {
  Cursor& c = cursor;
  const size_t shift = std::min(chunk_start, table_base);
  if (shift == 0) return;
  std::memmove(out.get(), out.get() + shift, c.end - shift);
  for (unsigned code = kFirstFree; code < c.next_free; ++code) {
    entries[code] -= uint64_t{shift} << lzw::kOffsetShift;
  }
  chunk_start -= shift;
  table_base -= shift;
  c.prev_pos -= shift;
  c.end -= shift;
}

void TTiffLzwDecodeState::EnsureRoom(size_t room) {
  Cursor& c = cursor;
  if (capacity - c.end >= room) return;
  if (c.end > 0) {
    Compact();
    if (capacity - c.end >= room && c.end <= capacity / 2) return;
  }
  const size_t grown = std::max({capacity * 2, c.end + room, size_t{1} << 16});
  auto bigger = std::make_unique_for_overwrite<uint8_t[]>(grown);
  if (c.end) std::memcpy(bigger.get(), out.get(), c.end);
  out = std::move(bigger);
  capacity = grown;
}

// Decodes until `chunk` bytes are held past chunk_start, the data ends, or it
// turns out corrupt. The cursor lives in plain locals while the loop runs.
void TTiffLzwDecodeState::Decode(size_t chunk) {
  MsbCodeReader codes = reader;
  size_t end = cursor.end;
  unsigned width = cursor.width;
  unsigned width_limit = cursor.width_limit;
  unsigned next_free = cursor.next_free;
  unsigned prev_code = cursor.prev_code;
  size_t prev_pos = cursor.prev_pos;
  unsigned prev_len = cursor.prev_len;
  uint64_t prev_head = cursor.prev_head;
  auto save = [&] {
    cursor = {end, width, width_limit, next_free, prev_code, prev_pos, prev_len, prev_head};
  };
  auto load = [&] {
    end = cursor.end;
    prev_pos = cursor.prev_pos;
  };

  uint8_t* o = out.get();
  size_t room_end = capacity - kStringRoom;
  size_t goal = chunk_start + chunk;
  bool stop = false;
  bool corrupt = false;

  // A new entry: the previous string plus the first byte of the string
  // written after it. The width grows one code before each power of two.
  auto add_entry = [&](unsigned first) -> bool {
    if (prev_code >= next_free || next_free >= lzw::kMaxCodes) return false;
    entries[next_free] = lzw::PackEntry(prev_pos, prev_head & 0xFF, prev_len + 1);
    heads[next_free] = prev_len < 8 ? prev_head | (uint64_t{first} << (8 * prev_len)) : prev_head;
    if (++next_free >= width_limit && width < kMaxWidth) {
      ++width;
      width_limit = (1u << width) - 1;
    }
    return true;
  };

  // One comparison per code covers both the goal and the room left.
  size_t check_at = std::min(goal, room_end + 1);
  for (;;) {
    if (end >= check_at) {
      if (end >= goal) break;
      save();
      EnsureRoom(kStringRoom);
      load();
      o = out.get();
      room_end = capacity - kStringRoom;
      goal = chunk_start + chunk;
      check_at = std::min(goal, room_end + 1);
      if (end >= goal) break;
    }
    unsigned code = 0;
    if (!codes.Next(width, code)) {
      stop = true;
      break;
    }
    size_t at = end;
    if (code < next_free && code - kClearCode > 1) {
      const uint64_t entry = entries[code];
      const uint64_t head = heads[code];
      const unsigned length = lzw::EntryLength(entry);
      if (length <= 8) {
        lzw::StoreUnaligned(o + end, head);
      } else {
        lzw::CopyStringWithSlack(o + end, o + lzw::EntryOffset(entry), length);
      }
      end += length;
      if (!add_entry(static_cast<unsigned>(head & 0xFF))) {
        corrupt = true;
        break;
      }
      prev_len = length;
      prev_head = head;
    } else if (code == kClearCode || next_free == 0) {
      // Data that does not open with a Clear is read as if it did.
      width = kMinWidth;
      width_limit = (1u << kMinWidth) - 1;
      next_free = kFirstFree;
      table_base = end;
      if (end > capacity / 2) {
        // Cheap now: only the pending chunk has to move.
        save();
        Compact();
        load();
        goal = chunk_start + chunk;
        check_at = std::min(goal, room_end + 1);
        at = end;
      }
      while (code == kClearCode && !stop) stop = !codes.Next(width, code);
      if (stop || code == kEndCode) {
        stop = true;
        break;
      }
      if (code > kEndCode) {
        corrupt = true;
        break;
      }
      o[end++] = static_cast<uint8_t>(code);
      prev_len = 1;
      prev_head = code;
    } else if (code == kEndCode) {
      stop = true;
      break;
    } else {
      // A code not yet in the table stands for the previous string plus its
      // own first byte.
      const auto first = static_cast<unsigned>(prev_head & 0xFF);
      if (!add_entry(first)) {
        corrupt = true;
        break;
      }
      if (prev_len < 8) {
        prev_head |= uint64_t{first} << (8 * prev_len);
        lzw::StoreUnaligned(o + end, prev_head);
      } else {
        lzw::CopyStringWithSlack(o + end, o + prev_pos, prev_len);
        o[end + prev_len] = static_cast<uint8_t>(first);
      }
      end += prev_len + 1;
      prev_len += 1;
    }
    prev_code = code;
    prev_pos = at;
  }
  save();
  reader = codes;
  finished = stop;
  failed = corrupt;
}

uint8_t* TTiffLzwDecodeState::Produce(size_t chunk) {
  chunk_start = std::min(chunk_start + handed, cursor.end);
  handed = chunk;
  if (!finished && !failed) Decode(chunk);
  if (failed) return nullptr;
  EnsureRoom(std::max<size_t>(chunk, 1));
  const size_t end = cursor.end;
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
