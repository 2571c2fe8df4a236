// Parses arbitrary bytes as a registry file. Whatever is accepted must write
// back to text that parses again to the same text, so nothing read is lost
// or changed by a rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/reg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace snaphook::registry;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegParseResult parsed = ParseRegistryText(text);
  if (parsed.error) {
    if (parsed.error->line < 1 || parsed.error->problem.empty()) std::abort();
    return 0;
  }
  const std::string written = FormatRegistryText(parsed.document);
  const RegParseResult again = ParseRegistryText(written);
  if (again.error || FormatRegistryText(again.document) != written) std::abort();
  return 0;
}
