#pragma once
// Collects libjpeg's encoder output in a 64 KiB buffer and writes it to a
// TStream. A short write raises the abort flag; the encoder goes on until
// the writer's next abort check.

#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "platform/toolkit/stream.h"

namespace snaphook::jpeg {

class StreamDestination {
public:
  static constexpr size_t kBufferSize = 65536;

  // Installs itself as cinfo's destination manager.
  StreamDestination(j_compress_ptr cinfo, toolkit::TStream& stream, bool* abort_flag);
  StreamDestination(const StreamDestination&) = delete;
  StreamDestination& operator=(const StreamDestination&) = delete;

private:
  static StreamDestination& Of(j_compress_ptr cinfo);
  static void InitDestination(j_compress_ptr cinfo);
  static boolean EmptyOutputBuffer(j_compress_ptr cinfo);
  static void TermDestination(j_compress_ptr cinfo);
  void Flush(size_t count);

  // libjpeg only knows the first member; the second leads back here.
  struct Manager {
    jpeg_destination_mgr pub;
    StreamDestination* owner;
  };

  Manager manager_{};
  toolkit::TStream& stream_;
  bool* abort_flag_;
  std::unique_ptr<JOCTET[]> buffer_;
};

}  // namespace snaphook::jpeg
