// The C entry points of the internet-cache service. Each leaves its failure
// reason in a per-thread last-error code, read back through GetLastError,
// exactly as callers of the platform's service expect.

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/inetcache/browser/browser_cache.h"
#include "platform/inetcache/url_cache_store.h"
#include "platform/inetcache/wininet.h"

#define SNAPHOOK_INETCACHE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace snaphook::inetcache;

namespace {

thread_local DWORD t_last_error = ERROR_SUCCESS;
// Plain bytes, no destructor: a thread_local with one in a library loaded by
// dlopen upsets LeakSanitizer's thread scan. Long texts are cut.
thread_local char t_last_error_text[1024];
// Which cache answered the thread's last successful entry-info call.
thread_local char t_last_entry_source[1024];

void SetErrorText(const char* text) {
  std::snprintf(t_last_error_text, sizeof t_last_error_text, "%s", text ? text : "");
}

BOOL FailWith(DWORD code, const char* text = "") {
  t_last_error = code;
  SetErrorText(text);
  return kFalse;
}

// The record followed by its texts, each zero-terminated.
struct RecordLayout {
  size_t url_offset;
  size_t local_file_offset;
  size_t header_offset;
  size_t extension_offset;
  size_t total;
};

RecordLayout LayoutOf(const UrlCacheEntry& entry) {
  RecordLayout layout{};
  layout.url_offset = sizeof(INTERNET_CACHE_ENTRY_INFOA);
  layout.local_file_offset = layout.url_offset + entry.source_url.size() + 1;
  layout.header_offset = layout.local_file_offset + entry.local_file.native().size() + 1;
  layout.extension_offset = layout.header_offset + entry.header_info.size() + 1;
  layout.total = layout.extension_offset + entry.file_extension.size() + 1;
  return layout;
}

char* PutText(char* buffer, size_t offset, const std::string& text) {
  std::memcpy(buffer + offset, text.c_str(), text.size() + 1);
  return buffer + offset;
}

// The caller's buffer need not be aligned, so the record is built aside and copied.
void FillRecord(const UrlCacheEntry& entry, const RecordLayout& layout, char* buffer) {
  INTERNET_CACHE_ENTRY_INFOA record{};
  record.dwStructSize = sizeof(INTERNET_CACHE_ENTRY_INFOA);
  record.lpszSourceUrlName = PutText(buffer, layout.url_offset, entry.source_url);
  record.lpszLocalFileName = PutText(buffer, layout.local_file_offset, entry.local_file.native());
  record.CacheEntryType = entry.entry_type;
  record.dwUseCount = entry.use_count;
  record.dwHitRate = entry.hit_rate;
  record.dwSizeLow = static_cast<DWORD>(entry.size);
  record.dwSizeHigh = static_cast<DWORD>(entry.size >> 32);
  record.LastModifiedTime = FileTimeOf(entry.last_modified);
  record.ExpireTime = FileTimeOf(entry.expire);
  record.LastAccessTime = FileTimeOf(entry.last_access);
  record.LastSyncTime = FileTimeOf(entry.last_sync);
  record.lpHeaderInfo = PutText(buffer, layout.header_offset, entry.header_info);
  record.dwHeaderInfoSize = static_cast<DWORD>(entry.header_info.size());
  record.lpszFileExtension = PutText(buffer, layout.extension_offset, entry.file_extension);
  record.dwExemptDelta = entry.exempt_delta;
  std::memcpy(buffer, &record, sizeof record);
}

constexpr const char kOwnStoreLabel[] = "snaphook URL cache";

// Our own store answers first; then the browsers' caches.
std::optional<UrlCacheEntry> FindEntry(const char* url, std::string& source) {
  UrlCacheStore store;
  if (std::optional<UrlCacheEntry> entry = store.Find(url)) {
    source = std::string{kOwnStoreLabel} + " (" + store.Folder().string() + ")";
    return entry;
  }
  if (std::optional<BrowserCacheEntry> found = BrowserCaches::Instance().Lookup(url)) {
    source = std::move(found->source);
    return std::move(found->entry);
  }
  return std::nullopt;
}

BOOL EntryInfo(const char* url, INTERNET_CACHE_ENTRY_INFOA* entry_info, DWORD* entry_info_size) {
  std::string source;
  const std::optional<UrlCacheEntry> entry = FindEntry(url, source);
  if (!entry) return FailWith(ERROR_FILE_NOT_FOUND, "not cached");
  const RecordLayout layout = LayoutOf(*entry);
  if (layout.total > UINT32_MAX) return FailWith(ERROR_INVALID_DATA);
  const DWORD needed = static_cast<DWORD>(layout.total);
  if (entry_info == nullptr || *entry_info_size < needed) {
    *entry_info_size = needed;
    return FailWith(ERROR_INSUFFICIENT_BUFFER);
  }
  FillRecord(*entry, layout, reinterpret_cast<char*>(entry_info));
  *entry_info_size = needed;
  SetErrorText("");
  std::snprintf(t_last_entry_source, sizeof t_last_entry_source, "%s", source.c_str());
  return kTrue;
}

}  // namespace

SNAPHOOK_INETCACHE_EXPORT DWORD GetLastError() { return t_last_error; }

SNAPHOOK_INETCACHE_EXPORT void SetLastError(DWORD code) {
  t_last_error = code;
  SetErrorText("");
}

SNAPHOOK_INETCACHE_EXPORT const char* SnaphookGetLastErrorText() { return t_last_error_text; }

SNAPHOOK_INETCACHE_EXPORT const char* SnaphookGetLastEntrySource() { return t_last_entry_source; }

// Cache groups are not kept by this service: there are none to enumerate and
// none whose attributes could be read or written.
SNAPHOOK_INETCACHE_EXPORT HANDLE FindFirstUrlCacheGroup(DWORD, DWORD, void*, DWORD, GROUPID*, void*) {
  FailWith(ERROR_NO_MORE_ITEMS);
  return nullptr;
}

SNAPHOOK_INETCACHE_EXPORT BOOL FindNextUrlCacheGroup(HANDLE, GROUPID*, void*) {
  return FailWith(ERROR_INVALID_HANDLE);
}

SNAPHOOK_INETCACHE_EXPORT BOOL GetUrlCacheGroupAttributeA(GROUPID, DWORD, DWORD, INTERNET_CACHE_GROUP_INFOA*,
                                                          DWORD*, void*) {
  return FailWith(ERROR_FILE_NOT_FOUND);
}

SNAPHOOK_INETCACHE_EXPORT BOOL SetUrlCacheGroupAttributeA(GROUPID, DWORD, DWORD, INTERNET_CACHE_GROUP_INFOA*,
                                                          void*) {
  return FailWith(ERROR_FILE_NOT_FOUND);
}

// Enumerating entries is not offered; the tool lists the store instead.
SNAPHOOK_INETCACHE_EXPORT HANDLE FindFirstUrlCacheEntryExA(const char*, DWORD, DWORD, GROUPID,
                                                           INTERNET_CACHE_ENTRY_INFOA*, DWORD*, void*, DWORD*,
                                                           void*) {
  FailWith(ERROR_NOT_SUPPORTED);
  return nullptr;
}

// Two-call contract: without a buffer (or with one that is too small) the
// call reports the needed size and fails with ERROR_INSUFFICIENT_BUFFER; with
// a buffer of that size it fills the record and its texts.
SNAPHOOK_INETCACHE_EXPORT BOOL GetUrlCacheEntryInfoExA(const char* url, INTERNET_CACHE_ENTRY_INFOA* entry_info,
                                                       DWORD* entry_info_size, char* /*redirect_url*/,
                                                       DWORD* /*redirect_url_size*/, void* /*reserved*/,
                                                       DWORD /*flags*/) {
  if (url == nullptr || entry_info_size == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  try {
    return EntryInfo(url, entry_info, entry_info_size);
  } catch (const UrlCacheError& error) {
    return FailWith(error.code(), error.what());
  } catch (const std::bad_alloc&) {
    return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    return FailWith(ERROR_INTERNAL_ERROR);
  }
}

// Callers resolve these by name; keep the definitions bound to the published types.
static_assert(std::is_same_v<decltype(&GetLastError), PFN_GetLastError>);
static_assert(std::is_same_v<decltype(&SetLastError), PFN_SetLastError>);
static_assert(std::is_same_v<decltype(&SnaphookGetLastErrorText), PFN_GetLastErrorText>);
static_assert(std::is_same_v<decltype(&SnaphookGetLastEntrySource), PFN_GetLastEntrySource>);
static_assert(std::is_same_v<decltype(&FindFirstUrlCacheGroup), PFN_FindFirstUrlCacheGroup>);
static_assert(std::is_same_v<decltype(&FindNextUrlCacheGroup), PFN_FindNextUrlCacheGroup>);
static_assert(std::is_same_v<decltype(&GetUrlCacheGroupAttributeA), PFN_GetUrlCacheGroupAttributeA>);
static_assert(std::is_same_v<decltype(&SetUrlCacheGroupAttributeA), PFN_SetUrlCacheGroupAttributeA>);
static_assert(std::is_same_v<decltype(&FindFirstUrlCacheEntryExA), PFN_FindFirstUrlCacheEntryExA>);
static_assert(std::is_same_v<decltype(&GetUrlCacheEntryInfoExA), PFN_GetUrlCacheEntryInfoExA>);
