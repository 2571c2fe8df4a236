#pragma once
// Our side of a decode benchmark: a file loaded through the I/O component
// from a memory stream filled once (untimed) into one attached TIEBitmap
// that every load reuses and that always stays in memory. Header-only: the
// benchmark links the component and the codecs it loads.

#include <functional>

#include "bench/support/bench_support.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "platform/toolkit/stream.h"

namespace snaphook::bench {

class ComponentLoad {
public:
  // `load` is one of the component's LoadXxxStream methods (some return a
  // count, which the benchmark does not need).
  template <typename Result>
  ComponentLoad(const Bytes& file, Result (VUdezaZeDE::*load)(toolkit::TStream&))
      : load_([load](VUdezaZeDE& io, toolkit::TStream& stream) { (io.*load)(stream); }) {
    stream_.WriteBuffer(file.data(), int64_t(file.size()));
    io_.SetAttachedIEBitmap(&bitmap_);
  }
  ComponentLoad(const ComponentLoad&) = delete;
  ComponentLoad& operator=(const ComponentLoad&) = delete;

  void Decode() {
    stream_.SetPosition(0);
    load_(io_, stream_);
    if (io_.Aborted) Fail("our decode failed");
  }

  TIEBitmap& bitmap() { return bitmap_; }

private:
  toolkit::TMemoryStream stream_;
  TIEBitmap bitmap_{UINT64_MAX};
  VUdezaZeDE io_;
  std::function<void(VUdezaZeDE&, toolkit::TStream&)> load_;
};

}  // namespace snaphook::bench
