#pragma once
// What a reader of a browser's disk cache makes of one entry file: its key,
// the URL the key stands for, the stored response head and where the body
// lies in the file's bytes, and whether the entry may answer a lookup at all.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/inetcache/browser/http_head.h"

namespace snaphook::inetcache {

enum class EntryProblem {
  kNone,
  kBeingWritten,   // no closing records yet: the browser is still writing it
  kCorrupt,        // a check failed (magic, size, hash, checksum, layout)
  kTruncated,      // the browser marked it partial, or the body is shorter than announced
  kNotPlainGet,    // the key is not a plain GET of a URL (an upload, a private or extended key)
};

const char* EntryProblemText(EntryProblem problem);

struct ParsedEntry {
  EntryProblem problem = EntryProblem::kNone;
  std::string key;
  std::string url;  // without fragment; empty when the key names no plain GET
  HttpHead head;
  // The body as stored (still with its Content-Encoding): [body_offset, body_offset + body_size) of the file.
  size_t body_offset = 0;
  size_t body_size = 0;
  // Unix times; nothing where the format keeps none.
  std::optional<int64_t> response_time_us;  // when the response arrived (microseconds)
  std::optional<int64_t> expiry;            // seconds, as the browser stored it
  std::optional<int64_t> last_fetched;      // seconds
  std::optional<int64_t> entry_modified;    // seconds: when the browser last wrote the entry
  uint32_t fetch_count = 0;
};

}  // namespace snaphook::inetcache
