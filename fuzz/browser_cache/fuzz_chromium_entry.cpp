// Arbitrary bytes as a Chromium simple-cache entry file: the key probe on
// every prefix length the scan might read, the whole-entry reader, the URL of
// the key and the decoding of the body. Web pages choose the body and the URL,
// so none of this may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/inetcache/browser/http_head.h"
#include "platform/inetcache/chromium/simple_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook::inetcache;
  const std::span<const uint8_t> file(data, size);
  for (size_t prefix : {size_t{0}, size_t{24}, size / 2, size}) {
    const chromium::KeyProbe probe = chromium::ReadEntryKey(file.first(std::min(prefix, size)), size);
    if (probe.key) chromium::UrlOfKey(*probe.key);
    if (probe.needed > size) std::abort();
  }
  const ParsedEntry entry = chromium::ParseEntry(file);
  if (entry.body_offset > size || entry.body_size > size - entry.body_offset) std::abort();
  if (entry.problem == EntryProblem::kNone) {
    std::string body(reinterpret_cast<const char*>(data + entry.body_offset), entry.body_size);
    DecodeContent(entry.head.Header("Content-Encoding").value_or("gzip, br"), body, 1 << 20);
    if (entry.response_time_us) ExpiryOf(entry.head, *entry.response_time_us / 1000000);
  }
  return 0;
}
