#pragma once
// The kernels of the filtered resampler: tiny pure functions of the distance
// from the sample centre, and one table that gives each filter its kernel and
// support (the half-width beyond which the kernel is zero).

#include <cstdint>

namespace snaphook {

// One byte, values fixed because callers store them in properties.
enum TResampleFilter : uint8_t {
  rfNone = 0,  // no resampling: callers draw or copy without this engine
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
  rfNearest = 7,
  rfLinear = 8,
  rfFastLinear = 9,  // not a kernel: selects the fast bilinear/box path
};

namespace resampling {

using KernelFunction = double (*)(double x);

double TriangleKernel(double x);
double HermiteKernel(double x);
double BellKernel(double x);
double BSplineKernel(double x);
double Lanczos3Kernel(double x);
double MitchellKernel(double x);
double NearestKernel(double x);
double LinearKernel(double x);

struct KernelEntry {
  KernelFunction Kernel = nullptr;
  double Support = 0;
};

// The kernel and support of a filter; Kernel is null for rfNone,
// rfFastLinear and values outside the enumeration.
KernelEntry KernelOf(TResampleFilter filter);

}  // namespace resampling
}  // namespace snaphook
