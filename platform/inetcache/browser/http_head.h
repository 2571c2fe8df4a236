#pragma once
// The stored HTTP response head of a browser cache entry: its status and
// headers, the dates the entry record needs, and the decoding of a body
// that was stored with its Content-Encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace snaphook::inetcache {

struct HttpHead {
  std::string status_line;  // "HTTP/1.1 200 OK"
  int status = 0;           // 0 when the status line cannot be read
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string_view> Header(std::string_view name) const;
  // Status line and headers as CR LF lines ending in an empty line.
  std::string Text() const;
};

// Chromium keeps the head as "status\0Name: value\0...\0\0"; Firefox as
// CR LF lines. Lines without a colon are dropped.
HttpHead ParseNulSeparatedHead(std::string_view raw);
HttpHead ParseCrLfHead(std::string_view raw);

// An HTTP date (RFC 1123, RFC 850 or asctime form) as Unix seconds.
std::optional<int64_t> ParseHttpDate(std::string_view text);

// When the response stops being fresh, in Unix seconds: the response time
// plus max-age (less Age), else Expires, else a tenth of the time since
// Last-Modified; nothing when the head says nothing about it.
std::optional<int64_t> ExpiryOf(const HttpHead& head, int64_t response_time);

// Why a body cannot be handed out after decoding.
enum class DecodeProblem { kNone, kUnknownEncoding, kCorrupt, kTooLarge };

// Undoes the Content-Encoding list (gzip, x-gzip, deflate, br, zstd,
// identity), last applied first. `limit` bounds every decoded size.
DecodeProblem DecodeContent(std::string_view content_encoding, std::string& body, size_t limit);

}  // namespace snaphook::inetcache
