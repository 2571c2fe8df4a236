#include "cache/IECache.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "cache/cache_library.h"
#include "cache/file_time.h"
#include "platform/inetcache/wininet.h"

namespace snaphook {
namespace {

using inetcache::DWORD;
using inetcache::INTERNET_CACHE_ENTRY_INFOA;


// The flags of TFilterOption, indexed by ordinal.
constexpr uint32_t kFilterFlags[] = {
    inetcache::NORMAL_CACHE_ENTRY,     inetcache::STABLE_CACHE_ENTRY,        inetcache::STICKY_CACHE_ENTRY,
    inetcache::COOKIE_CACHE_ENTRY,     inetcache::URLHISTORY_CACHE_ENTRY,    inetcache::TRACK_OFFLINE_CACHE_ENTRY,
    inetcache::TRACK_ONLINE_CACHE_ENTRY, inetcache::SPARSE_CACHE_ENTRY,      inetcache::OCX_CACHE_ENTRY,
};

// Shared by every instance. Written before the flag is published, so a reader
// that sees the flag set also sees the entry points.
std::atomic<bool> g_library_found{false};
std::atomic<inetcache::PFN_GetUrlCacheEntryInfoExA> g_get_entry_info{nullptr};
std::atomic<inetcache::PFN_GetLastError> g_get_last_error{nullptr};
std::atomic<inetcache::PFN_GetLastErrorText> g_get_last_error_text{nullptr};
// Why the last probe failed (code and text); read only after a failed probe.
std::mutex g_load_failure_mutex;
cache_service::LoadFailure g_load_failure{kLookupNoLibrary, "the cache service library has not been loaded"};

// A size that changed between the two calls (another process replaced the
// entry) is asked again a few times.
constexpr int kSizeRetries = 3;

// The service's records live in one buffer with their texts; a pointer into
// that buffer is read no further than its end.
class RecordBuffer {
public:
  explicit RecordBuffer(DWORD size) : size_(size) {
    if (size_ > 0) bytes_ = std::make_unique<std::byte[]>(size_);
  }
  INTERNET_CACHE_ENTRY_INFOA* record() { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(bytes_.get()); }
  DWORD size() const { return size_; }

  std::string Text(const char* text, size_t limit = SIZE_MAX) const {
    if (text == nullptr) return {};
    const auto start = reinterpret_cast<uintptr_t>(bytes_.get());
    const auto at = reinterpret_cast<uintptr_t>(text);
    if (at >= start && at < start + size_) limit = std::min<size_t>(limit, start + size_ - at);
    return std::string(text, limit == SIZE_MAX ? std::strlen(text) : strnlen(text, limit));
  }

private:
  DWORD size_;
  std::unique_ptr<std::byte[]> bytes_;
};

TIECache::EntryRecord CopyRecord(const RecordBuffer& buffer, const INTERNET_CACHE_ENTRY_INFOA& info) {
  TIECache::EntryRecord entry;
  entry.source_url_name = buffer.Text(info.lpszSourceUrlName);
  entry.local_file_name = buffer.Text(info.lpszLocalFileName);
  entry.cache_entry_type = info.CacheEntryType;
  entry.use_count = info.dwUseCount;
  entry.hit_rate = info.dwHitRate;
  // High part x 2^32 + low part, kept in 32 bits: the low part.
  entry.entry_size = info.dwSizeLow;
  entry.last_modified_time = FileTimeToDateTime(info.LastModifiedTime);
  entry.expire_time = FileTimeToDateTime(info.ExpireTime);
  entry.last_access_time = FileTimeToDateTime(info.LastAccessTime);
  entry.last_sync_time = FileTimeToDateTime(info.LastSyncTime);
  entry.header_info = buffer.Text(info.lpHeaderInfo, info.dwHeaderInfoSize);
  entry.file_extension = buffer.Text(info.lpszFileExtension);
  entry.exempt_delta = info.dwExemptDelta;
  return entry;
}

}  // namespace

TIECache::TIECache(toolkit::TComponent* owner) : toolkit::TComponent(owner) {
  ClearEntry();
  // The mask follows only an assignment of the property, as the form data makes.
  filter_options_ = DefaultFilterOptions();
}

TFilterOptions TIECache::DefaultFilterOptions() {
  return {TFilterOption::NORMAL_ENTRY,     TFilterOption::STICKY_ENTRY,        TFilterOption::COOKIE_ENTRY,
          TFilterOption::URLHISTORY_ENTRY, TFilterOption::TRACK_OFFLINE_ENTRY, TFilterOption::TRACK_ONLINE_ENTRY};
}

void TIECache::SetFilterOptions(TFilterOptions options) {
  filter_options_ = options;
  filter_mask_ = 0;
  for (unsigned ordinal = 0; ordinal < std::size(kFilterFlags); ++ordinal) {
    if (options.Contains(static_cast<TFilterOption>(ordinal))) filter_mask_ += kFilterFlags[ordinal];
  }
}

bool TIECache::LoadCacheLibrary() {
  if (g_library_found.load(std::memory_order_acquire)) return true;
  bool found = false;
  try {
    cache_service::LoadFailure failure;
    if (const std::optional<cache_service::EntryPoints> entry_points = cache_service::Load(&failure)) {
      g_get_entry_info.store(entry_points->get_url_cache_entry_info, std::memory_order_relaxed);
      g_get_last_error.store(entry_points->get_last_error, std::memory_order_relaxed);
      g_get_last_error_text.store(entry_points->get_last_error_text, std::memory_order_relaxed);
      found = true;
    } else {
      std::lock_guard lock(g_load_failure_mutex);
      g_load_failure = failure;
    }
  } catch (...) {
    found = false;
  }
  // A failed probe is not final: the next call tries again.
  g_library_found.store(found, std::memory_order_release);
  return found;
}

LookupOutcome LookupOutcomeOf(uint32_t code) {
  if (code == kLookupFound) return LookupOutcome::kFound;
  if (code == kLookupNotCached) return LookupOutcome::kNotCached;
  return LookupOutcome::kCacheUnusable;
}

uint32_t TIECache::LookupEntry(const std::string& url) {
  if (!LoadCacheLibrary()) {
    std::lock_guard lock(g_load_failure_mutex);
    last_problem_ = g_load_failure.text;
    return g_load_failure.code;
  }
  const auto get_entry_info = g_get_entry_info.load(std::memory_order_relaxed);
  const auto get_last_error = g_get_last_error.load(std::memory_order_relaxed);
  const auto get_last_error_text = g_get_last_error_text.load(std::memory_order_relaxed);

  const auto failed = [&](uint32_t code) {
    const char* text = get_last_error_text ? get_last_error_text() : nullptr;
    last_problem_ = text && *text ? std::string(text)
                                  : code == kLookupNotCached ? std::string("not cached")
                                                             : "the cache service failed with error " + std::to_string(code);
    return code;
  };
  for (int attempt = 0;; ++attempt) {
    // The first call only reports the size the entry needs. Any other
    // failure (an uncached URL above all) is already the answer: lists of
    // many uncached URLs then cost one call each, not two.
    DWORD size = 0;
    if (!get_entry_info(url.c_str(), nullptr, &size, nullptr, nullptr, nullptr, 0)) {
      const uint32_t code = get_last_error();
      if (code != inetcache::ERROR_INSUFFICIENT_BUFFER) return failed(code);
    }
    RecordBuffer buffer(size);
    DWORD filled = buffer.size();
    if (!get_entry_info(url.c_str(), buffer.record(), &filled, nullptr, nullptr, nullptr, 0)) {
      const uint32_t code = get_last_error();
      if (code == inetcache::ERROR_INSUFFICIENT_BUFFER && attempt < kSizeRetries) continue;
      return failed(code);
    }
    // A success that leaves no whole record cannot be read.
    if (buffer.size() < sizeof(INTERNET_CACHE_ENTRY_INFOA)) {
      last_problem_ = "the cache service returned an incomplete entry record";
      return inetcache::ERROR_INVALID_DATA;
    }
    INTERNET_CACHE_ENTRY_INFOA info;
    std::memcpy(&info, buffer.record(), sizeof info);
    entry_ = CopyRecord(buffer, info);
    last_problem_.clear();
    return 0;
  }
}

void TIECache::ClearEntry() {
  if (!LoadCacheLibrary()) return;
  entry_ = EntryRecord{};
}

namespace {
// The probe runs once when the program or library starts, so the flag is
// normally settled before any component exists.
[[maybe_unused]] const bool g_probed_at_start = TIECache::LoadCacheLibrary();
}  // namespace

}  // namespace snaphook
