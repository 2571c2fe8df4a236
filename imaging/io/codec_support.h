#pragma once
// What every codec shares at its boundary with the I/O component:
//  - the abort flag a codec reports failure through, even when the caller
//    passed none, and the rule that nothing thrown inside a reader leaves it;
//  - the declared-size guard that refuses a header whose picture the data
//    could never describe, before anything is allocated;
//  - the per-row progress step.
// Row lengths come from CheckedRowBytes (imaging/core/checked_size.h).

#include <cstdint>
#include <type_traits>
#include <utility>

#include "imaging/core/checked_size.h"
#include "imaging/core/types.h"
#include "imaging/io/codec.h"

namespace snaphook {

// The flag a codec sets on failure: the caller's, or a private one.
class TIOCodecAbort {
public:
  explicit TIOCodecAbort(TIOProgressContext& progress)
      : flag_(progress.AbortFlag ? progress.AbortFlag : &own_) {}
  TIOCodecAbort(const TIOCodecAbort&) = delete;
  TIOCodecAbort& operator=(const TIOCodecAbort&) = delete;

  bool* Flag() { return flag_; }
  void Set() { *flag_ = true; }
  bool IsSet() const { return *flag_; }

private:
  bool own_ = false;
  bool* flag_;
};

// Runs a reader's work. Whatever escapes it (a stream that raised, an
// allocation that failed, a parser that gave up by throwing) sets the abort
// flag; the rows decoded so far stay in the bitmap.
template <typename Body>
void RunReaderBoundary(TIOProgressContext& progress, Body&& body) noexcept {
  TIOCodecAbort abort(progress);
  try {
    std::forward<Body>(body)(abort);
  } catch (...) {
    abort.Set();
  }
}

// Runs a writer's work. `encode` either takes the abort flag and sets it
// itself where the file falls short, or takes nothing and returns whether
// the file was written. Whatever escapes it (a stream that raised, an
// allocation that failed) sets the abort flag, as a false return does.
template <typename Encode>
void RunWriterBoundary(TIOProgressContext& progress, Encode&& encode) noexcept {
  RunReaderBoundary(progress, [&](TIOCodecAbort& abort) {
    if constexpr (std::is_invocable_v<Encode, TIOCodecAbort&>) {
      std::forward<Encode>(encode)(abort);
    } else {
      if (!std::forward<Encode>(encode)()) abort.Set();
    }
  });
}

// Pictures up to this many pixels are decoded whatever the data's size.
inline constexpr uint64_t kAlwaysDecodedPixels = uint64_t{16} << 20;

// The declared-size guard. A header declaring width x height pixels is
// refused when a side is not positive or above kMaxDimension, when the
// picture exceeds `max_pixels` (a caller's budget; 0 for none), or when it
// is above kAlwaysDecodedPixels and holds more than `max_pixels_per_byte`
// pixels per byte of the `bytes_available` (negative: unknown, not checked).
// Each codec states its densest coding as `max_pixels_per_byte`: what one
// byte of its best-compressed data can describe.
[[nodiscard]] constexpr bool DeclaredPictureIsPlausible(int64_t width, int64_t height, int64_t bytes_available,
                                                        uint64_t max_pixels_per_byte, uint64_t max_pixels = 0) {
  if (!PlausibleDimensions(width, height)) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (max_pixels != 0 && pixels > max_pixels) return false;
  if (bytes_available < 0 || pixels <= kAlwaysDecodedPixels) return true;
  return pixels / (max_pixels_per_byte ? max_pixels_per_byte : 1) <= static_cast<uint64_t>(bytes_available);
}

// Reports progress per row (or per unit of work) over `units` units, from 0
// to 100 %, and tells the codec when the abort flag has been set.
class TIORowProgress {
public:
  TIORowProgress(TIOProgressContext& progress, int64_t units) : progress_(progress) {
    progress_.DoneUnits = 0;
    progress_.PercentPerUnit = units > 0 ? 100.0 / static_cast<double>(units) : 0;
  }
  void Advance(int32_t units = 1) { progress_.Advance(units); }
  bool Aborted() const { return progress_.Aborted(); }

private:
  TIOProgressContext& progress_;
};

}  // namespace snaphook
