#pragma once
// Finding and loading the internet-cache service library at run time.

#include <optional>

#include "platform/inetcache/wininet.h"

namespace snaphook::cache_service {

// The calls a lookup needs, resolved from a library that also offers the five
// entry points that mark a recent enough service.
struct EntryPoints {
  inetcache::PFN_GetUrlCacheEntryInfoExA get_url_cache_entry_info = nullptr;
  inetcache::PFN_GetLastError get_last_error = nullptr;
};

// Loads the library (never unloaded) and resolves its entry points; nothing
// when it cannot be loaded or lacks one of them. The library is the file named
// by SNAPHOOK_INETCACHE_LIB when that is set; otherwise libsnaphook-inetcache.so
// next to the running program or library, in the install and build library
// folders, and finally wherever the dynamic linker finds it.
std::optional<EntryPoints> Load();

}  // namespace snaphook::cache_service
