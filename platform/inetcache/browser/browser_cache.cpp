/*
 * Answers internet-cache lookups from the user's browser caches through one process-wide
 * BrowserCaches, whose State is guarded by a single mutex. Lookup first reuses the same thread's
 * recent answer for a repeated URL. Otherwise State rediscovers caches, settles on the body folder
 * and refreshes listings, and every entry file recorded for the URL is examined; the newest
 * response wins, and its body is written out or its existing file touched. Sources forces
 * rediscovery and a full relisting to report on each cache. Index writes run on a background
 * writer, which Flush waits for and Reset lets finish before dropping everything.
 */
#include "platform/inetcache/browser/browser_cache.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "platform/inetcache/browser/browser_state.h"

namespace snaphook::inetcache {

namespace fs = std::filesystem;
using namespace browser;

namespace {

// "a/b#top" becomes "a/b"; without a '#', find gives npos and the whole URL is kept.
std::string UrlWithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // An empty HOME counts as unset; with no folder for bodies the lookup throws instead of
    // writing below a relative path.
    throw UrlCacheError(ERROR_PATH_NOT_FOUND, "cannot find the browser body folder: HOME is not set");
  }
  return home;
}

}  // namespace

BrowserCaches& BrowserCaches::Instance() {
  // Never destroyed: the service library may be unloaded late or never.
  static BrowserCaches* instance = new BrowserCaches;
  // A short-lived program (a tool, an import) ends right after its lookups:
  // what it learnt still reaches the index for the next one.
  static struct FlushAtExit {
    // The instance is leaked, so it is still alive when this static destructor runs at exit.
    ~FlushAtExit() { instance->Flush(); }
  } flush_at_exit;
  return *instance;
}

void BrowserCaches::Flush() {
  // The state mutex keeps Reset or a folder change from replacing the writer while Drain waits.
  std::lock_guard lock(state_->mutex);
  if (state_->writer) state_->writer->Drain();
}

fs::path BrowserCaches::DefaultFolder() {
  // The XDG base-directory rules ignore relative values.
  if (const char* cache_home = std::getenv("XDG_CACHE_HOME"); cache_home && *cache_home == '/') {
    return fs::path{cache_home} / "snaphook" / "browser";
  }
  // With XDG_CACHE_HOME unset or relative, HOME=/h gives /h/.cache/snaphook/browser.
  return fs::path{HomeFolder()} / ".cache" / "snaphook" / "browser";
}

BrowserCaches::BrowserCaches() : state_(std::make_unique<State>()) {}
BrowserCaches::~BrowserCaches() = default;

void BrowserCaches::Reset() {
  std::lock_guard lock(state_->mutex);
  state_->writer.reset();  // finishes the writes it was given
  state_->db.reset();
  state_->sources.clear();
  state_->discovered = false;
  state_->folder.clear();
  // With folder_open false, the next UseFolder reopens the index even when the folder is the same.
  state_->folder_open = false;
  state_->memo.reset();
}

std::optional<BrowserCacheEntry> BrowserCaches::Lookup(const std::string& url) {
  std::lock_guard lock(state_->mutex);
  State& state = *state_;
  const Clock::time_point now = Clock::now();
  // The memo answers only the thread that stored it, only within kRepeatWindow, and only while its
  // body file is intact.
  if (state.memo && state.memo_thread == std::this_thread::get_id() && state.memo_url == url &&
      now - state.memo_time < kRepeatWindow && BodyFileIntact(state.memo->entry)) {
    return state.memo;
  }
  state.DiscoverIfDue(now);
  // Without any browser cache nothing is created, not even the body folder.
  if (state.sources.empty()) return std::nullopt;
  state.UseFolder(now);
  const std::string wanted = UrlWithoutFragment(url);
  std::vector<Candidate> candidates;
  // Listing comes after UseFolder, because a folder change there clears what every source had
  // learnt and reopens the index.
  state.RefreshAll(false, now);
  for (const auto& source : state.sources) {
    const auto [begin, end] = source->by_url.equal_range(wanted);
    std::vector<std::string> names;
    for (auto it = begin; it != end; ++it) names.emplace_back(it->second);
    for (const std::string& name : names) {
      if (std::optional<Candidate> candidate = state.Examine(*source, name)) candidates.push_back(std::move(*candidate));
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Response time decides and write time breaks ties: (5, 9) beats (5, 7), and (6, 1) beats both.
  auto newest = std::max_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.record.response_us, a.record.written_us) < std::tie(b.record.response_us, b.record.written_us);
  });
  if (newest->body) {
    state.WriteBody(*newest);
  } else {
    Touch(newest->record.entry.local_file);
  }
  BrowserCacheEntry answer{newest->record.entry, newest->source->source.label};
  if (newest->source->source.format == BrowserFormat::kChromium) {
    // Only Chromium answers get last_access replaced, from ChromiumLastUse given in Unix seconds.
    if (const std::optional<int64_t> used = ChromiumLastUse(*newest->source, newest->name)) {
      answer.entry.last_access = TicksFromUnixSeconds(*used);
    }
  }
  state.memo = answer;
  state.memo_url = url;
  state.memo_thread = std::this_thread::get_id();
  state.memo_time = now;
  return answer;
}

std::vector<BrowserSourceStatus> BrowserCaches::Sources() {
  std::lock_guard lock(state_->mutex);
  State& state = *state_;
  const Clock::time_point now = Clock::now();
  // Clearing discovered and folder_checked_at forces rediscovery and the folder check now;
  // RefreshAll(true) then lists every cache, however recently it was checked.
  state.discovered = false;
  state.DiscoverIfDue(now);
  if (!state.sources.empty()) {
    state.folder_checked_at = {};
    state.UseFolder(now);
    state.RefreshAll(true, now);
  }
  std::vector<BrowserSourceStatus> statuses;
  for (const auto& source : state.sources) {
    statuses.push_back(BrowserSourceStatus{source->source, source->files.size(), source->warning});
  }
  return statuses;
}

}  // namespace snaphook::inetcache
