#pragma once
// Inner kernel of the two filtered passes. With SSE2 (every x86-64) the
// entries of a contributor list are taken two at a time: the bytes of both
// are widened and interleaved as 16-bit lanes and one multiply-add instruction forms
// weight1 x pixel1 + weight2 x pixel2 in 32 bits for four lanes at once.
// The sums are the exact integers of the scalar arithmetic.

#include <cstdint>
#include <vector>

#include "imaging/processing/resample_passes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace snaphook::resampling {

struct PassLists {
  std::vector<int32_t> First;   // entries of list i: First[i] .. First[i + 1] - 1
  std::vector<int32_t> Index;   // clamped into the source
  std::vector<int32_t> Weight;
  std::vector<int32_t> Total;   // per list
  // Entries two at a time; an odd last entry is paired with itself at weight 0.
  struct Pair {
    int32_t First;
    int32_t Second;
  };
  std::vector<int32_t> PairFirst;
  std::vector<Pair> PairIndex;
  std::vector<int32_t> PairWeights;  // low 16 bits first weight, high 16 bits second

  int Count() const { return static_cast<int>(Total.size()); }
};

// Bytes of the work image computed per vertical kernel call.
inline constexpr int kVerticalLanes = 32;

#if defined(__SSE2__)

inline constexpr bool kHaveVectorKernels = true;

// Sixteen 32-bit sums (four registers, lanes in order) to sixteen channels.
inline void FinishSixteen(const __m128i (&sums)[4], int32_t total, uint8_t* out) {
  if (total <= 0) {
    alignas(16) int32_t lanes[16];
    for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4 * k), sums[k]);
    for (int k = 0; k < 16; ++k) out[k] = ChannelOf(lanes[k], total);
    return;
  }
  const __m128 divisor = _mm_set1_ps(static_cast<float>(total));
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(255.0f);
  __m128i q[4];
  for (int k = 0; k < 4; ++k) {
    const __m128 quotient = _mm_div_ps(_mm_cvtepi32_ps(sums[k]), divisor);
    q[k] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(quotient, zero), top));
  }
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// Both passes: kLanes bytes per contributor, starting at base + index x
// stride (a column of the strip in the horizontal pass, a piece of a work
// row in the vertical one).
template <int kLanes>
inline void MultiplyAddBytes(const PassLists& lists, int list, const uint8_t* base, size_t stride, uint8_t* out) {
  static_assert(kLanes % 16 == 0);
  const int32_t firstPair = lists.PairFirst[list], endPair = lists.PairFirst[list + 1];
  const __m128i zero = _mm_setzero_si128();
  for (int group = 0; group < kLanes; group += 16) {
    __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int32_t p = firstPair; p < endPair; ++p) {
      const __m128i w = _mm_set1_epi32(lists.PairWeights[p]);
      const __m128i a = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(base + static_cast<size_t>(lists.PairIndex[p].First) * stride + group));
      const __m128i b = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(base + static_cast<size_t>(lists.PairIndex[p].Second) * stride + group));
      const __m128i al = _mm_unpacklo_epi8(a, zero), ah = _mm_unpackhi_epi8(a, zero);
      const __m128i bl = _mm_unpacklo_epi8(b, zero), bh = _mm_unpackhi_epi8(b, zero);
      sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi16(al, bl), w));
      sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi16(al, bl), w));
      sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi16(ah, bh), w));
      sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi16(ah, bh), w));
    }
    FinishSixteen(sums, lists.Total[static_cast<size_t>(list)], out + group);
  }
}

#else

inline constexpr bool kHaveVectorKernels = false;

template <int kLanes>
inline void MultiplyAddBytes(const PassLists&, int, const uint8_t*, size_t, uint8_t*) {}

#endif

}  // namespace snaphook::resampling
