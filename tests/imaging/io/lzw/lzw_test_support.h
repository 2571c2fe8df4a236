#pragma once
// Helpers for the LZW tests: code packers that build code streams by hand,
// block framing, and one-call wrappers around the decoders.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "imaging/io/lzw/gif_lzw.h"
#include "imaging/io/lzw/tiff_lzw.h"
#include "platform/toolkit/stream.h"

namespace snaphook::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t count, unsigned bits, uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(engine() & ((1u << bits) - 1));
  return bytes;
}

// Packs codes of the given widths, least significant bit first (GIF).
class LsbPacker {
public:
  void Put(unsigned code, unsigned width) {
    accumulator_ |= uint64_t{code} << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      count_ -= 8;
    }
  }
  Bytes Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(accumulator_));
    count_ = 0;
    accumulator_ = 0;
    return bytes_;
  }

private:
  Bytes bytes_;
  uint64_t accumulator_ = 0;
  unsigned count_ = 0;
};

// Packs codes most significant bit first (TIFF).
class MsbPacker {
public:
  void Put(unsigned code, unsigned width) {
    for (int bit = static_cast<int>(width) - 1; bit >= 0; --bit) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((code >> bit) & 1));
      if (++count_ == 8) {
        bytes_.push_back(current_);
        count_ = 0;
        current_ = 0;
      }
    }
  }
  Bytes Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(current_ << (8 - count_)));
    count_ = 0;
    current_ = 0;
    return bytes_;
  }

private:
  Bytes bytes_;
  uint8_t current_ = 0;
  unsigned count_ = 0;
};

// A GIF image-data block: code size byte, sub-blocks of up to 255 bytes, terminator.
inline Bytes GifBlock(uint8_t min_code_size, const Bytes& data, bool terminator = true) {
  Bytes block{min_code_size};
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    block.push_back(static_cast<uint8_t>(n));
    block.insert(block.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
  }
  if (terminator) block.push_back(0);
  return block;
}

inline toolkit::TMemoryStream StreamOf(const Bytes& bytes) {
  toolkit::TMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

struct GifDecoded {
  Bytes pixels;
  int64_t position = 0;  // stream position after the call
};

// Decodes `block` (followed by whatever else is in it) into a Width x Height
// buffer that starts out filled with `fill`.
inline GifDecoded DecodeGif(const Bytes& block, int width, int height, bool interlaced,
                            uint8_t fill = 0xEE) {
  auto stream = StreamOf(block);
  GifDecoded result;
  result.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  GifLzwDecode(stream, height, width, interlaced, result.pixels.data());
  result.position = stream.Position();
  return result;
}

inline Bytes EncodeGif(const Bytes& pixels, int width, int height, bool interlaced, int bits) {
  toolkit::TMemoryStream stream;
  GifLzwEncode(stream, height, width, interlaced, pixels.data(), bits);
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// Encodes `data` as one strip, `row` bytes per call.
inline Bytes EncodeTiff(const Bytes& data, size_t row) {
  toolkit::TMemoryStream stream;
  TTiffLzwEncodeState* state = nullptr;
  for (size_t at = 0; at < data.size(); at += row) {
    const size_t n = std::min(row, data.size() - at);
    TiffLzwEncode(data.data() + at, static_cast<int>(n), stream, state);
  }
  if (state == nullptr) {
    const uint8_t none = 0;
    TiffLzwEncode(&none, 0, stream, state);
  }
  TiffLzwEncode(nullptr, 0, stream, state);
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// Decodes `total` bytes of one strip in chunks of `chunk`; nullopt when the
// decoder reports corrupt data. The strip is copied into a buffer of exactly
// its size so that any read past it trips the address sanitizer.
inline std::optional<Bytes> DecodeTiff(const Bytes& strip, size_t total, size_t chunk) {
  const auto input = std::make_unique<uint8_t[]>(std::max<size_t>(strip.size(), 1));
  std::copy(strip.begin(), strip.end(), input.get());
  TTiffLzwDecodeState* state = nullptr;
  Bytes out;
  std::optional<Bytes> result;
  bool failed = false;
  while (out.size() < total) {
    const size_t n = std::min(chunk, total - out.size());
    const uint8_t* got = TiffLzwDecode(input.get(), static_cast<int64_t>(strip.size()),
                                       static_cast<int>(n), state);
    if (got == nullptr) {
      failed = true;
      break;
    }
    out.insert(out.end(), got, got + n);
  }
  TiffLzwDecode(nullptr, 0, 0, state);
  if (!failed) result = std::move(out);
  return result;
}

}  // namespace snaphook::testing
