#pragma once
// The browsers' native messaging protocol as our host speaks it: each message
// is a 32-bit length in native byte order followed by that many bytes of
// UTF-8 JSON, in both directions. The extension asks with
//   {"command": "send", "urlList": "URL|URL|"}
// (the list as the menu script builds it) and gets one answer per request,
//   {"ok": true, "count": N, "pid": P} or {"ok": false, "error": TEXT[, "hresult": TEXT]}.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snaphook::native_host {

// Larger than any page's list of picture URLs, inline data: pictures
// included, and small enough that a declared length cannot make the host
// hold an absurd buffer. Answers are far below the browsers' own 1 MiB limit.
inline constexpr std::uint32_t kMaxMessageBytes = 16u << 20;

// Reads up to `size` bytes into `buffer`: the number read, 0 at end of input,
// negative on a read error. Pipes deliver a message in arbitrary pieces.
using ReadFunction = std::function<std::ptrdiff_t(std::uint8_t* buffer, std::size_t size)>;

struct ReadOutcome {
  enum class Kind {
    kMessage,    // `body` holds one whole message
    kEnd,        // input ended cleanly between messages
    kTruncated,  // input ended inside a length or a body
    kOversize,   // the declared length exceeds kMaxMessageBytes
    kReadError,
  };
  Kind kind = Kind::kEnd;
  std::string body;
  std::uint32_t declared_length = 0;
};

// Pulls one framed message. After kOversize the stream cannot be put back in
// step (skipping a 4 GiB body means reading it), so callers answer and stop.
class MessageReader {
public:
  explicit MessageReader(ReadFunction read) : read_(std::move(read)) {}
  ReadOutcome Next();

private:
  // Fills `buffer` completely; the number of bytes read before the end.
  std::ptrdiff_t ReadFully(std::uint8_t* buffer, std::size_t size);

  ReadFunction read_;
};

// The length prefix followed by `body`.
std::string Frame(std::string_view body);

// A request that passed validation: the list to hand to Send_to_Fernhollow
// (each URL followed by "|") and how many URLs it holds.
struct SendRequest {
  std::string url_list;
  std::size_t count = 0;
};

// Parses and validates one message body. On failure returns nothing and sets
// `error` to the text the answer carries.
std::optional<SendRequest> ParseRequest(std::string_view body, std::string& error);

// True for a URL the dialog may be given: http, https or data, with no
// control characters and no "|" (the list separator).
bool AcceptableUrl(std::string_view url);

std::string SuccessAnswer(std::size_t count, long long pid);
std::string ErrorAnswer(std::string_view error, std::string_view hresult = {});

}  // namespace snaphook::native_host
