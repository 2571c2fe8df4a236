#pragma once
// GIF files built byte by byte for the codec's tests, and the codec's reader
// and writer called the way the I/O component calls them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/gif/gif_codec.h"
#include "imaging/io/lzw/gif_lzw.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline toolkit::TMemoryStream MemoryStreamOf(const Bytes& bytes) {
  toolkit::TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

inline Bytes ContentsOf(toolkit::TMemoryStream& stream) {
  Bytes bytes(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Appends the blocks of a GIF file in the order they are asked for.
class GifBuilder {
public:
  // Header with a global table of `colours` red, green, blue triples (none
  // when empty; `table_bits` then still goes into the packed byte).
  GifBuilder& Header(int width, int height, const Bytes& colours, int background = 0, int table_bits = -1,
                     const std::string& signature = "GIF89a") {
    Append(BytesOf(signature));
    U16(width);
    U16(height);
    const int bits = table_bits >= 0 ? table_bits : BitsFor(colours);
    bytes_.push_back(static_cast<uint8_t>((colours.empty() ? 0 : 0x80) | bits));
    bytes_.push_back(static_cast<uint8_t>(background));
    bytes_.push_back(0);
    Append(colours);
    return *this;
  }
  GifBuilder& Control(bool transparent, int transparent_index, int delay = 0) {
    Append({0x21, 0xF9, 4, static_cast<uint8_t>(transparent ? 1 : 0)});
    U16(delay);
    Append({static_cast<uint8_t>(transparent_index), 0});
    return *this;
  }
  GifBuilder& Comment(const std::vector<std::string>& sub_blocks) {
    Append({0x21, 0xFE});
    for (const std::string& block : sub_blocks) {
      bytes_.push_back(static_cast<uint8_t>(block.size()));
      Append(BytesOf(block));
    }
    bytes_.push_back(0);
    return *this;
  }
  // An image with `indexes` (width x height, rows top first) coded by our
  // encoder at `code_bits`; a local table when `local` is not empty.
  GifBuilder& Image(int width, int height, const Bytes& indexes, int code_bits = 8, const Bytes& local = {},
                    bool interlaced = false, int left = 0, int top = 0) {
    Descriptor(left, top, width, height, local, interlaced);
    toolkit::TMemoryStream data;
    GifLzwEncode(data, height, width, interlaced, indexes.data(), code_bits);
    Append(ContentsOf(data));
    return *this;
  }
  GifBuilder& Descriptor(int left, int top, int width, int height, const Bytes& local = {},
                         bool interlaced = false) {
    bytes_.push_back(0x2C);
    U16(left);
    U16(top);
    U16(width);
    U16(height);
    bytes_.push_back(static_cast<uint8_t>((local.empty() ? 0 : 0x80) | (interlaced ? 0x40 : 0) | BitsFor(local)));
    Append(local);
    return *this;
  }
  GifBuilder& Raw(const Bytes& bytes) {
    Append(bytes);
    return *this;
  }
  GifBuilder& Trailer() {
    bytes_.push_back(0x3B);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

private:
  // The table bits n of a table of 2^(n+1) entries.
  static int BitsFor(const Bytes& colours) {
    int bits = 0;
    while ((size_t{6} << bits) < colours.size()) ++bits;
    return bits;
  }
  void U16(int value) {
    bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes_.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  void Append(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  Bytes bytes_;
};

struct GifRead {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  bool aborted = false;
  int count = 0;
  std::vector<int> progress;
};

// Runs the GIF reader over `file` with `params` (its frame index and LZW
// copies as the caller left them).
inline std::unique_ptr<GifRead> ReadGifWith(const Bytes& file, TIOParamsVals& params, bool params_only = false,
                                            bool no_alpha_mask = false) {
  auto result = std::make_unique<GifRead>();
  toolkit::TMemoryStream stream = MemoryStreamOf(file);
  TIOProgressContext progress;
  progress.AbortFlag = &result->aborted;
  progress.OnProgress = [&](toolkit::TObject*, int percent) { result->progress.push_back(percent); };
  TIOParamsVals* params_ptr = &params;
  TIEMask* mask = nullptr;
  TIOCodecReadCall call(stream, result->bitmap, params_ptr, params_only, progress, mask, no_alpha_mask);
  kGifCodec.Reader(call);
  result->mask.reset(mask);
  result->count = call.Count;
  return result;
}

inline std::unique_ptr<GifRead> ReadGif(const Bytes& file, int frame = 0, bool params_only = false) {
  InstallLzwHooks();
  TIOParamsVals params;
  params.GifFrameIndex = frame;
  return ReadGifWith(file, params, params_only);
}

struct GifWrite {
  Bytes file;
  bool aborted = false;
  std::vector<int> progress;
};

inline GifWrite WriteGifWith(TIEBitmap& bitmap, TIOParamsVals& params) {
  GifWrite result;
  toolkit::TMemoryStream stream;
  TIOProgressContext progress;
  progress.AbortFlag = &result.aborted;
  progress.OnProgress = [&](toolkit::TObject*, int percent) { result.progress.push_back(percent); };
  TIOParamsVals* params_ptr = &params;
  TIOCodecWriteCall call{stream, bitmap, params_ptr, progress};
  kGifCodec.Writer(call);
  result.file = ContentsOf(stream);
  return result;
}

// The blue, green, red bytes of pixel (x, y) of an RGB24 picture.
inline Bytes PixelOf(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.RowPointer(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

}  // namespace snaphook::testing
