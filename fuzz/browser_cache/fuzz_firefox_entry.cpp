// Arbitrary bytes as a Firefox cache2 entry file: the key probe on every tail
// length the scan might read, the whole-entry reader, the URL of the key and
// the decoding of the body. Web pages choose the body and the URL, so none of
// this may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/inetcache/browser/http_head.h"
#include "platform/inetcache/firefox/cache2_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook::inetcache;
  const std::span<const uint8_t> file(data, size);
  for (size_t tail : {size_t{0}, size_t{4}, size / 2, size}) {
    const firefox::KeyProbe probe = firefox::ReadEntryKey(file.last(std::min(tail, size)), size);
    if (probe.key) firefox::UrlOfKey(*probe.key);
    if (probe.needed > size) std::abort();
  }
  const ParsedEntry entry = firefox::ParseEntry(file);
  if (entry.body_offset > size || entry.body_size > size - entry.body_offset) std::abort();
  if (entry.problem == EntryProblem::kNone) {
    std::string body(reinterpret_cast<const char*>(data + entry.body_offset), entry.body_size);
    DecodeContent(entry.head.Header("Content-Encoding").value_or("deflate, zstd"), body, 1 << 20);
    if (entry.head.Header("Date")) ParseHttpDate(*entry.head.Header("Date"));
  }
  return 0;
}
