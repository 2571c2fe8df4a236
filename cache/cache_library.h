#pragma once
// Finding and loading the internet-cache service library at run time.

#include <optional>
#include <string>

#include "platform/inetcache/wininet.h"

namespace snaphook::cache_service {

// The calls a lookup needs, resolved from a library that also offers the five
// entry points that mark a recent enough service.
struct EntryPoints {
  inetcache::PFN_GetUrlCacheEntryInfoExA get_url_cache_entry_info = nullptr;
  inetcache::PFN_GetLastError get_last_error = nullptr;
  inetcache::PFN_GetLastErrorText get_last_error_text = nullptr;  // optional
};

// Why the last Load() gave nothing, and the last-error code that stands for
// it: ERROR_MOD_NOT_FOUND (no library could be loaded) or
// ERROR_PROC_NOT_FOUND (a library without the needed entry points).
struct LoadFailure {
  inetcache::DWORD code = 0;
  std::string text;
};

// Loads the library (never unloaded) and resolves its entry points; nothing
// when it cannot be loaded or lacks one of them. The library is the file named
// by SNAPHOOK_INETCACHE_LIB when that is set; otherwise libsnaphook-inetcache.so
// next to the running program or library, in the install and build library
// folders, and finally wherever the dynamic linker finds it.
std::optional<EntryPoints> Load(LoadFailure* failure = nullptr);

}  // namespace snaphook::cache_service
