#pragma once
// Truncating division of non-negative sums by a divisor fixed for a whole
// row or column, by multiplication: with m = floor(2^32 / d) + 1 the quotient
// (n * m) >> 32 equals n div d for every n with n * d < 2^32. Box averages of
// 8-bit values (n <= 255 * d) meet that for d <= 4104; larger boxes divide.

#include <cstdint>

namespace snaphook::resampling {

class ExactDivider {
public:
  explicit ExactDivider(uint32_t divisor = 1)
      : divisor_(divisor == 0 ? 1 : divisor),
        magic_((uint64_t{1} << 32) / divisor_ + 1),
        multiply_(divisor_ <= kMaxMultiplied) {}

  uint32_t operator()(uint32_t sumOfBytes) const {
    return multiply_ ? static_cast<uint32_t>((sumOfBytes * magic_) >> 32) : sumOfBytes / divisor_;
  }

private:
  static constexpr uint32_t kMaxMultiplied = 4104;
  uint32_t divisor_;
  uint64_t magic_;
  bool multiply_;
};

}  // namespace snaphook::resampling
