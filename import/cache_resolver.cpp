#include "import/cache_resolver.h"

namespace snaphook {

std::optional<std::string> IECacheResolver::LocalFileOf(const std::string& url) {
  // A failed lookup leaves the previous entry record in place, so its
  // LocalFileName must not be read then.
  if (cache_.LookupEntry(url) != 0 || cache_.LocalFileName().empty()) return std::nullopt;
  return cache_.LocalFileName();
}

}  // namespace snaphook
