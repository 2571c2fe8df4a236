#pragma once
// The rounding rules of the view: Round halves to even (the floating-point
// unit's default), Trunc drops the fraction. Results are saturated to the int
// range so that absurd zooms cannot overflow.

#include <cmath>
#include <limits>

namespace snaphook {

inline double RoundEven(double v) { return std::nearbyint(v); }

inline int SaturateInt(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

inline int TruncInt(double v) { return SaturateInt(std::trunc(v)); }
inline int RoundInt(double v) { return SaturateInt(std::nearbyint(v)); }

}  // namespace snaphook
