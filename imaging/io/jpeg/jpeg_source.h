#pragma once
// Feeds libjpeg's decoder from a TStream through a 64 KiB buffer. When the
// stream runs dry the source hands libjpeg a fake end-of-image marker so that
// it finishes with what it has; an empty stream also raises the abort flag.

#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "platform/toolkit/stream.h"

namespace snaphook::jpeg {

class StreamSource {
public:
  static constexpr size_t kBufferSize = 65536;

  // Installs itself as cinfo's source manager; it must outlive the decompressor's use of it.
  StreamSource(j_decompress_ptr cinfo, toolkit::TStream& stream, bool* abort_flag);
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  // True when the stream ended inside the image data: libjpeg found the fake
  // end-of-image marker where it still needed data and made the remaining
  // rows up. A file that lacks no more than its end-of-image marker (the
  // marker arrives exactly where it was due) is complete.
  bool EndedInsideTheImage(j_decompress_ptr cinfo) const {
    return ran_dry_ && cinfo->err->num_warnings > warnings_when_dry_;
  }

private:
  static StreamSource& Of(j_decompress_ptr cinfo);
  static void InitSource(j_decompress_ptr cinfo);
  static boolean FillInputBuffer(j_decompress_ptr cinfo);
  static void SkipInputData(j_decompress_ptr cinfo, long count);
  static void TermSource(j_decompress_ptr cinfo);
  int64_t ReadChunk();

  // libjpeg only knows the first member; the second leads back here.
  struct Manager {
    jpeg_source_mgr pub;
    StreamSource* owner;
  };

  Manager manager_{};
  toolkit::TStream& stream_;
  bool* abort_flag_;
  bool start_of_file_ = true;
  bool ran_dry_ = false;
  long warnings_when_dry_ = 0;  // libjpeg warns when the fake marker cuts data short
  std::unique_ptr<JOCTET[]> buffer_;
};

}  // namespace snaphook::jpeg
