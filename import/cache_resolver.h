#pragma once
// Resolves URLs through the dialog's TIECache component.

#include "cache/IECache.h"
#include "import/import_host.h"

namespace snaphook {

class IECacheResolver : public UrlResolver {
public:
  explicit IECacheResolver(TIECache& cache) : cache_(cache) {}
  std::optional<std::string> LocalFileOf(const std::string& url) override;
  UrlResolution Resolve(const std::string& url) override;

private:
  TIECache& cache_;
};

}  // namespace snaphook
