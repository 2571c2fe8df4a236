#pragma once
// Small top-down pixel buffers with the row interface of the resamplers, for
// tests that build pictures by hand.

#include <cstdint>
#include <vector>

#include "imaging/processing/resample.h"

namespace snaphook::testing {

struct PixelBuffer {
  int Width = 0;
  int Height = 0;
  resampling::RowFormat Format = resampling::RowFormat::Bgr24;
  size_t Stride = 0;
  std::vector<uint8_t> Bytes;

  PixelBuffer(int width, int height, resampling::RowFormat format, uint8_t fill = 0)
      : Width(width), Height(height), Format(format) {
    Stride = (static_cast<size_t>(width) * resampling::BitsPerPixelOf(format) + 31) / 32 * 4;
    Bytes.assign(Stride * static_cast<size_t>(height), fill);
  }

  uint8_t* Row(int y) { return Bytes.data() + Stride * static_cast<size_t>(y); }
  const uint8_t* Row(int y) const { return Bytes.data() + Stride * static_cast<size_t>(y); }
  uint8_t& At(int x, int y, int channel = 0) {
    const int channels = resampling::BitsPerPixelOf(Format) / 8;
    return Row(y)[x * channels + channel];
  }
  bool Bit(int x, int y) const { return resampling::GetBit(Row(y), x); }
  void SetBit(int x, int y, bool value) { resampling::SetBit(Row(y), x, value); }

  resampling::ImageRows Rows() {
    return resampling::RowsOfBuffer(Bytes.data(), Width, Height, static_cast<std::ptrdiff_t>(Stride), Format);
  }
};

// Deterministic pseudo-random bytes, so fixtures need no files.
inline uint8_t NoiseByte(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<uint8_t>(state >> 24);
}

// Collects progress values in the order they arrive.
struct ProgressLog {
  std::vector<int> Values;
  resampling::ResampleProgress Handler() {
    resampling::ResampleProgress progress;
    progress.OnProgress = [this](toolkit::TObject*, int percent) { Values.push_back(percent); };
    return progress;
  }
};

}  // namespace snaphook::testing
