#pragma once
// A codec's reader and writer called straight, not through the component,
// over memory streams: how codec tests reach a reader's own arguments
// (parameters only, a size limit, a mask) and see exactly the bytes a writer
// produced. Plus pixel and field access those tests share.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook::testing {

// What a reader left: its abort flag, the picture, the parameters it read,
// and the mask, for readers that give one.
struct DirectDecoding {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  std::unique_ptr<TIEMask> mask;
};

// Runs `read(stream, decoding, progress)` on a memory stream holding `file`
// (bytes or a string), positioned at 0, with the abort flag wired to
// decoding.aborted.
template <typename File, typename Read>
DirectDecoding ReadFromMemory(const File& file, Read&& read) {
  DirectDecoding decoding;
  toolkit::TMemoryStream stream;
  if (!file.empty()) stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(0);
  TIOProgressContext progress;
  progress.AbortFlag = &decoding.aborted;
  read(stream, decoding, progress);
  return decoding;
}

// What a writer left: its abort flag and the file, as bytes or a string.
template <typename File = std::vector<uint8_t>>
struct DirectEncoding {
  bool aborted = false;
  File file;
};

// Runs `write(stream, progress)` into a memory stream, with the abort flag
// wired to the result's.
template <typename File = std::vector<uint8_t>, typename Write>
DirectEncoding<File> WriteToMemory(Write&& write) {
  DirectEncoding<File> encoding;
  toolkit::TMemoryStream stream;
  TIOProgressContext progress;
  progress.AbortFlag = &encoding.aborted;
  write(stream, progress);
  const auto* bytes = reinterpret_cast<const typename File::value_type*>(stream.Memory());
  encoding.file.assign(bytes, bytes + stream.Size());
  return encoding;
}

// Red, green, blue of a pixel of an ieplRGB24 bitmap (stored blue first).
inline std::vector<int> RgbAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.RowPointer(y) + 3 * x;
  return {pixel[2], pixel[1], pixel[0]};
}

// Whether a pixel of an ieplBilevel bitmap is set (white).
inline bool WhiteAt(TIEBitmap& bitmap, int x, int y) { return bitmap.RowPointer(y)[x / 8] & (0x80 >> (x % 8)); }

// Little-endian fields of a written file.
inline uint32_t U16At(const std::vector<uint8_t>& file, size_t offset) {
  return file.at(offset) | uint32_t{file.at(offset + 1)} << 8;
}
inline uint32_t U32At(const std::vector<uint8_t>& file, size_t offset) {
  return U16At(file, offset) | U16At(file, offset + 2) << 16;
}

}  // namespace snaphook::testing
