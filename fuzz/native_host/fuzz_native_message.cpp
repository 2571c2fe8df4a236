// The host's message reader and request validation on arbitrary bytes, fed in
// pieces whose sizes the first byte picks, as a pipe may deliver them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/native_host/native_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook::native_host;
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  std::size_t position = 1;
  MessageReader reader([&](std::uint8_t* buffer, std::size_t want) -> std::ptrdiff_t {
    const std::size_t n = std::min({want, piece, size - position});
    std::memcpy(buffer, data + position, n);
    position += n;
    return static_cast<std::ptrdiff_t>(n);
  });
  for (ReadOutcome outcome = reader.Next(); outcome.kind == ReadOutcome::Kind::kMessage; outcome = reader.Next()) {
    std::string error;
    const auto request = ParseRequest(outcome.body, error);
    if (request) {
      // What passes on to the dialog is a list of acceptable URLs only.
      std::size_t start = 0;
      while (start < request->url_list.size()) {
        const std::size_t end = request->url_list.find('|', start);
        if (end == std::string::npos || !AcceptableUrl(std::string_view(request->url_list).substr(start, end - start)))
          __builtin_trap();
        start = end + 1;
      }
    }
  }
  return 0;
}
