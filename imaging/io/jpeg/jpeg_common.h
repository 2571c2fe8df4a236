#pragma once
// Settings shared by the reader and the writer.

#include <cstdio>

#include <jpeglib.h>

#include "imaging/io/params/ioparams.h"

namespace snaphook::jpeg {

// JpegDctMethod 0, 1, 2; other values leave libjpeg's default.
inline void ApplyDctMethod(TIOJpegDctMethod method, J_DCT_METHOD& target) {
  static constexpr J_DCT_METHOD kMethods[] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};
  if (method < std::size(kMethods)) target = kMethods[method];
}

}  // namespace snaphook::jpeg
