#pragma once
// Helpers of the JPEG codec tests: fixtures as byte vectors, decoding and
// encoding through memory streams, and a walk over a file's marker segments.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/io/jpeg/jpegfilt.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/view/ieview.h"
#include "platform/toolkit/stream.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {

inline Bytes JpegFixture(const char* name) { return ReadBytes(FixturePath(std::filesystem::path("jpeg") / name)); }

// The screen resolution codecs fall back on, for one test.
class ScreenDpiOverride {
public:
  ScreenDpiOverride(int x, int y) : x_(ScreenDpiX()), y_(ScreenDpiY()) { SetScreenDpi(x, y); }
  ~ScreenDpiOverride() { SetScreenDpi(x_, y_); }
  ScreenDpiOverride(const ScreenDpiOverride&) = delete;
  ScreenDpiOverride& operator=(const ScreenDpiOverride&) = delete;

private:
  int x_;
  int y_;
};

struct Decoded {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
};

inline Decoded DecodeJpeg(const Bytes& bytes, const std::function<void(TIOParamsVals&)>& setup = {},
                          bool params_only = false, TIEProgressEvent on_progress = {}) {
  Decoded result;
  if (setup) setup(*result.params);
  auto stream = StreamOf(bytes);
  TIOProgressContext progress;
  progress.AbortFlag = &result.aborted;
  progress.OnProgress = std::move(on_progress);
  ReadJpegStream(*stream, *result.bitmap, *result.params, params_only, progress);
  return result;
}

// Writes `bitmap`; the abort flag lands in `aborted` when given.
inline Bytes EncodeJpeg(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
  toolkit::TMemoryStream stream;
  bool own = false;
  TIOProgressContext progress;
  progress.AbortFlag = aborted != nullptr ? aborted : &own;
  WriteJpegStream(stream, bitmap, params, progress);
  return BytesOf(stream);
}

inline Bytes RowBytesOf(TIEBitmap& bitmap, int y) {
  const uint8_t* row = bitmap.RowPointer(y);
  return Bytes(row, row + bitmap.Width() * 3);
}

// One marker segment before the first scan: its code and where its length field starts.
struct Segment {
  uint8_t code = 0;
  size_t length_offset = 0;
  size_t length = 0;  // counts the length field itself, as in the file
};

// The segments from just after SOI up to (not including) SOS.
inline std::vector<Segment> HeaderSegments(const Bytes& file) {
  std::vector<Segment> segments;
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA) {
    const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
    segments.push_back({file[at + 1], at + 2, length});
    at += 2 + length;
  }
  return segments;
}

inline Bytes MakeSegment(uint8_t code, const Bytes& data) {
  const size_t length = data.size() + 2;
  Bytes segment = {0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  segment.insert(segment.end(), data.begin(), data.end());
  return segment;
}

inline Bytes MarkerData(const TIEMarkerList& markers, int index) {
  const uint8_t* data = markers.MarkerData(index);
  return Bytes(data, data + markers.MarkerLength(index));
}

}  // namespace snaphook::testing
