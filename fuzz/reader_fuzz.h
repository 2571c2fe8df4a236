#pragma once
// What the reader fuzz targets share: the fuzzer's bytes in a memory stream,
// reads of them from the start with a fresh abort flag and a fuzzing run's
// pixel budget, the usual round of a parameters-only read followed by full
// reads, and the checks a read that succeeded must pass. A broken promise
// aborts, which libFuzzer reports as a crash with the input that caused it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/codec.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/stream.h"

namespace snaphook::fuzzing {

// Pictures larger than this are refused through the readers' own budget, so
// a run spends its time on parsing rather than on filling pixels.
inline constexpr uint64_t kMaxPixels = uint64_t{4} << 20;

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The mask a reader may create; released with the slot.
class MaskSlot {
public:
  MaskSlot() = default;
  MaskSlot(const MaskSlot&) = delete;
  MaskSlot& operator=(const MaskSlot&) = delete;
  ~MaskSlot() { delete mask_; }

  TIEMask*& Ref() { return mask_; }
  const TIEMask* Get() const { return mask_; }

private:
  TIEMask* mask_ = nullptr;
};

// How one read through a codec's reader routine is made.
struct ReadOptions {
  bool params_only = false;
  bool no_alpha_mask = false;
  int64_t data_length = 0;   // the call's DataLength: 0 for up to the stream's end
  int32_t* count = nullptr;  // in and out: the frames or pages the reader found
};

// The fuzzer's bytes as the stream a reader is given.
class ReaderInput {
public:
  ReaderInput(const uint8_t* data, size_t size) { stream_.WriteBuffer(data, static_cast<int64_t>(size)); }

  toolkit::TMemoryStream& Stream() { return stream_; }

  // One read from the start of the bytes through a codec's reader routine,
  // as the I/O component calls it, within the fuzzing budget and with a
  // fresh abort flag. True when the read left the flag down.
  bool Read(TIOCodecReader reader, TIEBitmap& bitmap, TIOParamsVals& params, MaskSlot& mask,
            const ReadOptions& options = {}) {
    bool aborted = false;
    TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    stream_.SetPosition(0);
    TIOParamsVals* params_pointer = &params;
    TIOCodecReadCall call(stream_, bitmap, params_pointer, options.params_only, progress, mask.Ref(),
                          options.no_alpha_mask);
    call.DataLength = options.data_length;
    call.MaxPixels = kMaxPixels;
    if (options.count != nullptr) call.Count = *options.count;
    reader(call);
    if (options.count != nullptr) *options.count = call.Count;
    return !aborted;
  }

private:
  toolkit::TMemoryStream stream_;
};

// A read that succeeded left a picture of `width` x `height` in one of the
// two layouts readers produce, and a mask it made of the picture's size.
inline void CheckPicture(const TIEBitmap& bitmap, int width, int height, const TIEMask* mask = nullptr) {
  Check(bitmap.Width() == width && bitmap.Height() == height);
  Check(bitmap.PixelLayout() == ieplRGB24 || bitmap.PixelLayout() == ieplBilevel);
  Check(mask == nullptr || (mask->Width() == width && mask->Height() == height));
}

// ... of the size its parameters state.
inline void CheckPicture(const TIEBitmap& bitmap, const TIOParamsVals& params, const TIEMask* mask = nullptr) {
  CheckPicture(bitmap, params.Width, params.Height, mask);
}

// The usual round: the parameters alone, and when they read, the picture
// into a mask and then without one (transparency composited away), each
// read on fresh parameters, picture and mask.
inline void ParamsThenPicture(ReaderInput& input, TIOCodecReader reader) {
  const auto read = [&](bool params_only, bool no_alpha_mask) {
    TIOParamsVals params;
    TIEBitmap bitmap;
    MaskSlot mask;
    return input.Read(reader, bitmap, params, mask, {.params_only = params_only, .no_alpha_mask = no_alpha_mask});
  };
  if (!read(true, true)) return;
  read(false, false);
  read(false, true);
}

// The round of readers told the data's length: the parameters; when they
// read, the picture, checked against them; then the picture again from a
// data length of half the bytes, which must bound every read.
inline void ParamsThenPictureThenCut(ReaderInput& input, TIOCodecReader reader) {
  TIOParamsVals params;
  TIEBitmap bitmap;
  MaskSlot mask;
  if (!input.Read(reader, bitmap, params, mask, {.params_only = true})) return;
  if (input.Read(reader, bitmap, params, mask)) CheckPicture(bitmap, params);
  TIEBitmap cut;
  input.Read(reader, cut, params, mask, {.data_length = input.Stream().Size() / 2});
}

}  // namespace snaphook::fuzzing
