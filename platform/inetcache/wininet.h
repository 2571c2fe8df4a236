#pragma once
// The binary interface of the internet-cache service library
// (libsnaphook-inetcache.so): the entry-record layout and the signatures of
// its exported C functions, as the platform's 64-bit headers define them.
//
// Header only, so that callers which load the library at run time (dlopen +
// dlsym) can use it without linking the library.

#include <cstddef>
#include <cstdint>

namespace snaphook::inetcache {

using DWORD = uint32_t;
using BOOL = int32_t;
using GROUPID = int64_t;
using HANDLE = void*;

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// 100-ns ticks since 1601-01-01 00:00 UTC, split in two 32-bit halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct INTERNET_CACHE_ENTRY_INFOA {
  DWORD dwStructSize;
  char* lpszSourceUrlName;
  char* lpszLocalFileName;
  DWORD CacheEntryType;
  DWORD dwUseCount;
  DWORD dwHitRate;
  DWORD dwSizeLow;
  DWORD dwSizeHigh;
  FILETIME LastModifiedTime;
  FILETIME ExpireTime;
  FILETIME LastAccessTime;
  FILETIME LastSyncTime;
  char* lpHeaderInfo;
  DWORD dwHeaderInfoSize;
  char* lpszFileExtension;
  DWORD dwExemptDelta;  // shares its place with dwReserved in the platform's union
};

// Peers read this record through raw offsets; any drift would break them.
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, dwStructSize) == 0);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, lpszSourceUrlName) == 8);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, lpszLocalFileName) == 16);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, CacheEntryType) == 24);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, dwUseCount) == 28);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, dwHitRate) == 32);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, dwSizeLow) == 36);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, dwSizeHigh) == 40);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, LastModifiedTime) == 44);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, ExpireTime) == 52);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, LastAccessTime) == 60);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, LastSyncTime) == 68);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, lpHeaderInfo) == 80);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, dwHeaderInfoSize) == 88);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, lpszFileExtension) == 96);
static_assert(offsetof(INTERNET_CACHE_ENTRY_INFOA, dwExemptDelta) == 104);
static_assert(sizeof(INTERNET_CACHE_ENTRY_INFOA) == 112);
static_assert(alignof(INTERNET_CACHE_ENTRY_INFOA) == 8);

// Group records are never filled: this service keeps no cache groups.
struct INTERNET_CACHE_GROUP_INFOA;

// Cache entry type flags.
constexpr DWORD NORMAL_CACHE_ENTRY = 0x00000001;
constexpr DWORD STABLE_CACHE_ENTRY = 0x00000002;
constexpr DWORD STICKY_CACHE_ENTRY = 0x00000004;
constexpr DWORD TRACK_OFFLINE_CACHE_ENTRY = 0x00000010;
constexpr DWORD TRACK_ONLINE_CACHE_ENTRY = 0x00000020;
constexpr DWORD SPARSE_CACHE_ENTRY = 0x00010000;
constexpr DWORD OCX_CACHE_ENTRY = 0x00020000;
constexpr DWORD COOKIE_CACHE_ENTRY = 0x00100000;
constexpr DWORD URLHISTORY_CACHE_ENTRY = 0x00200000;

// Last-error codes the service leaves (the platform's values).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_INTERNAL_ERROR = 1359;
constexpr DWORD ERROR_FILE_CORRUPT = 1392;

// Signatures of the exported functions (C linkage).
using PFN_FindFirstUrlCacheGroup = HANDLE (*)(DWORD flags, DWORD filter, void* search_condition,
                                              DWORD search_condition_size, GROUPID* group_id,
                                              void* reserved);
using PFN_FindNextUrlCacheGroup = BOOL (*)(HANDLE find, GROUPID* group_id, void* reserved);
using PFN_GetUrlCacheGroupAttributeA = BOOL (*)(GROUPID group_id, DWORD flags, DWORD attributes,
                                                INTERNET_CACHE_GROUP_INFOA* group_info,
                                                DWORD* group_info_size, void* reserved);
using PFN_SetUrlCacheGroupAttributeA = BOOL (*)(GROUPID group_id, DWORD flags, DWORD attributes,
                                                INTERNET_CACHE_GROUP_INFOA* group_info,
                                                void* reserved);
using PFN_FindFirstUrlCacheEntryExA = HANDLE (*)(const char* url_search_pattern, DWORD flags,
                                                 DWORD filter, GROUPID group_id,
                                                 INTERNET_CACHE_ENTRY_INFOA* first_entry_info,
                                                 DWORD* entry_info_size, void* group_attributes,
                                                 DWORD* group_attributes_size, void* reserved);
using PFN_GetUrlCacheEntryInfoExA = BOOL (*)(const char* url, INTERNET_CACHE_ENTRY_INFOA* entry_info,
                                             DWORD* entry_info_size, char* redirect_url,
                                             DWORD* redirect_url_size, void* reserved, DWORD flags);
using PFN_GetLastError = DWORD (*)();
using PFN_SetLastError = void (*)(DWORD code);
// Our extension, not probed: the text of the calling thread's last failure
// (e.g. "cache index ... is corrupt"), "" after a success. Valid until the
// thread's next call into the library.
using PFN_GetLastErrorText = const char* (*)();
// Our extension, not probed: which cache answered the calling thread's last
// successful GetUrlCacheEntryInfoExA ("snaphook URL cache (...)", "chromium
// Default", ...). Valid until the thread's next call into the library.
using PFN_GetLastEntrySource = const char* (*)();

// Exported symbol names.
inline constexpr const char kFindFirstUrlCacheGroup[] = "FindFirstUrlCacheGroup";
inline constexpr const char kFindNextUrlCacheGroup[] = "FindNextUrlCacheGroup";
inline constexpr const char kGetUrlCacheGroupAttributeA[] = "GetUrlCacheGroupAttributeA";
inline constexpr const char kSetUrlCacheGroupAttributeA[] = "SetUrlCacheGroupAttributeA";
inline constexpr const char kFindFirstUrlCacheEntryExA[] = "FindFirstUrlCacheEntryExA";
inline constexpr const char kGetUrlCacheEntryInfoExA[] = "GetUrlCacheEntryInfoExA";
inline constexpr const char kGetLastError[] = "GetLastError";
inline constexpr const char kSetLastError[] = "SetLastError";
inline constexpr const char kGetLastErrorText[] = "SnaphookGetLastErrorText";
inline constexpr const char kGetLastEntrySource[] = "SnaphookGetLastEntrySource";

// File name of the library, looked up by callers that load it at run time.
inline constexpr const char kLibraryFileName[] = "libsnaphook-inetcache.so";

// FILETIME ticks of the Unix epoch (1970-01-01 00:00 UTC).
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

constexpr uint64_t TicksOf(FILETIME time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
constexpr FILETIME FileTimeOf(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace snaphook::inetcache
