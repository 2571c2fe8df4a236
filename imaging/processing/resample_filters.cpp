/*
 * Defines each resampling kernel as a pure function of the signed distance from the sample centre,
 * zero beyond its support. KernelOf looks a filter up in a table ordered like TResampleFilter and
 * returns the kernel together with its support.
 */
#include "imaging/processing/resample_filters.h"

#include <cmath>
#include <iterator>
#include <numbers>

namespace snaphook::resampling {

double TriangleKernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double HermiteKernel(double x) {
  const double a = std::fabs(x);
  // x * x equals a * a here; the result is 1 at a = 0 and falls to 0 at a = 1.
  return a < 1.0 ? (2.0 * a - 3.0) * x * x + 1.0 : 0.0;
}

double BellKernel(double x) {
  const double a = std::fabs(x);
  // The two pieces meet at a = 0.5, where both give 0.5.
  if (a < 0.5) return 0.75 - x * x;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0.0;
}

double BSplineKernel(double x) {
  const double a = std::fabs(x);
  // The peak at a = 0 is 2/3.
  if (a < 1.0) return 0.5 * a * a * a - x * x + 2.0 / 3.0;
  if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
  return 0.0;
}

namespace {
double Sinc(double x) {
  // The limit at zero is returned directly, which avoids dividing zero by zero.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}
}  // namespace

double Lanczos3Kernel(double x) {
  return std::fabs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// Mitchell-Netravali with B = C = 1/3.
double MitchellKernel(double x) {
  const double a = std::fabs(x);
  const double a2 = x * x;
  const double a3 = a2 * a;
  // The peak at a = 0 is (16/3)/6 = 8/9.
  if (a < 1.0) return (7.0 * a3 - 12.0 * a2 + 16.0 / 3.0) / 6.0;
  if (a < 2.0) return (-7.0 / 3.0 * a3 + 12.0 * a2 - 20.0 * a + 32.0 / 3.0) / 6.0;
  return 0.0;
}

// Half-open on the left so that a sample exactly between two source pixels
// takes only one of them.
double NearestKernel(double x) {
  return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}

double LinearKernel(double x) {
  // The intervals are half-open like NearestKernel: x = -1 gives 0 and x = 0 gives 1.
  if (x >= -1.0 && x < 0.0) return x + 1.0;
  if (x >= 0.0 && x < 1.0) return 1.0 - x;
  return 0.0;
}

namespace {
// Indexed by TResampleFilter.
constexpr KernelEntry kKernels[] = {
    {nullptr, 0.0},          // rfNone
    {TriangleKernel, 1.0},   // rfTriangle
    {HermiteKernel, 1.0},    // rfHermite
    {BellKernel, 1.5},       // rfBell
    {BSplineKernel, 2.0},    // rfBSpline
    {Lanczos3Kernel, 3.0},   // rfLanczos3
    {MitchellKernel, 2.0},   // rfMitchell
    {NearestKernel, 1.0},    // rfNearest
    {LinearKernel, 1.0},     // rfLinear
    {nullptr, 0.0},          // rfFastLinear
};
}  // namespace

KernelEntry KernelOf(TResampleFilter filter) {
  const auto index = static_cast<size_t>(filter);
  // An index past the table yields an entry with a null kernel, which callers treat as no filter.
  return index < std::size(kKernels) ? kKernels[index] : KernelEntry{};
}

}  // namespace snaphook::resampling
