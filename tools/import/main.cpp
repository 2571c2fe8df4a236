// snaphook-import: see import_command.h.
#include <iostream>
#include <string>
#include <vector>

#include "cache/IECache.h"
#include "import/cache_resolver.h"
#include "import/registry_root.h"
#include "tools/import/import_command.h"

// Wires the real browser cache and the library root read from the registry into RunImportCommand;
// tests can pass their own instead.
int main(int argc, char** argv) {
  using snaphook::TFilterOption;
  snaphook::TIECache cache;
  // The import dialog's cache component settings.
  cache.SetFilterOptions({TFilterOption::NORMAL_ENTRY, TFilterOption::STICKY_ENTRY,
                          TFilterOption::COOKIE_ENTRY, TFilterOption::URLHISTORY_ENTRY,
                          TFilterOption::TRACK_OFFLINE_ENTRY, TFilterOption::TRACK_ONLINE_ENTRY});
  cache.SetSearchPattern(snaphook::TSearchPattern::spAll);
  snaphook::IECacheResolver resolver(cache);
  // The program name is dropped, as RunImportCommand expects.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // ReadLibraryRootFromRegistry is passed as a function, not called here.
  return snaphook::RunImportCommand(args, resolver, snaphook::ReadLibraryRootFromRegistry, std::cin, std::cout,
                                    std::cerr);
}
