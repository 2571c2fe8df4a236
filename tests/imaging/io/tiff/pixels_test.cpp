// The row converter's RGB rows written around the caches (as a large
// picture's are) against the plain ones: every width and every alignment
// of the target gives the same bytes, and nothing outside the row.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/io/tiff/tiff_pixels.h"

namespace snaphook::testing {
namespace {

using tiff::RowConverter;
using tiff::RowKind;
using tiff::RowTarget;
using tiff::SampleFormat;

TEST(TiffRowConverter, StreamedRgbRowsEqualThePlainOnesAtEveryAlignment) {
  SampleFormat format;
  format.samples = 3;
  format.bits = 8;
  const RowConverter plain(RowKind::kRgb8, format, {});
  const RowConverter streamed(RowKind::kRgb8, format, {}, true);
  constexpr int32_t kMaxPixels = 300;
  std::vector<uint8_t> samples(3 * kMaxPixels);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 5);
  constexpr size_t kGuard = 64;
  for (const int32_t pixels : {0, 1, 21, 22, 63, 64, 65, 85, 86, 127, 128, 129, 150, 191, 192, 256, 299, 300}) {
    for (size_t offset = 0; offset < 64; ++offset) {
      SCOPED_TRACE(::testing::Message() << pixels << " pixels at offset " << offset);
      // 64-byte aligned storage, so `offset` is the row's misalignment.
      std::vector<uint8_t> want_storage(3 * kMaxPixels + 2 * kGuard + 128, 0xA5);
      std::vector<uint8_t> got_storage = want_storage;
      auto row_in = [&](std::vector<uint8_t>& storage) {
        const auto base = reinterpret_cast<uintptr_t>(storage.data()) + kGuard;
        return storage.data() + (kGuard + (64 - base % 64) % 64 + offset);
      };
      plain.Convert(samples.data(), RowTarget{row_in(want_storage), nullptr, 0, pixels});
      streamed.Convert(samples.data(), RowTarget{row_in(got_storage), nullptr, 0, pixels});
      const uint8_t* want = row_in(want_storage);
      for (int32_t x = 0; x < pixels; ++x) {
        ASSERT_EQ(want[3 * x], samples[3 * x + 2]) << x;
        ASSERT_EQ(want[3 * x + 2], samples[3 * x]) << x;
      }
      ASSERT_EQ(got_storage, want_storage);
    }
  }
}

}  // namespace
}  // namespace snaphook::testing
