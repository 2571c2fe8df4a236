#include "import/cache_resolver.h"

namespace snaphook {

std::optional<std::string> IECacheResolver::LocalFileOf(const std::string& url) {
  // A failed lookup leaves the previous entry record in place, so its
  // LocalFileName must not be read then.
  if (cache_.LookupEntry(url) != 0 || cache_.LocalFileName().empty()) return std::nullopt;
  return cache_.LocalFileName();
}

UrlResolution IECacheResolver::Resolve(const std::string& url) {
  UrlResolution resolution;
  const uint32_t code = cache_.LookupEntry(url);
  switch (LookupOutcomeOf(code)) {
    case LookupOutcome::kFound:
      // A failed lookup leaves the previous record; only a success is read.
      if (!cache_.LocalFileName().empty()) {
        resolution.status = UrlResolution::Status::kFound;
        resolution.local_path = cache_.LocalFileName();
      }
      break;
    case LookupOutcome::kNotCached:
      break;
    case LookupOutcome::kCacheUnusable:
      resolution.status = UrlResolution::Status::kCacheUnusable;
      resolution.problem = cache_.LastLookupProblem();
      break;
  }
  return resolution;
}

}  // namespace snaphook
