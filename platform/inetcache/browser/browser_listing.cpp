// Finding the browsers' caches and listing their entry files.

#include "platform/inetcache/browser/browser_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/inetcache/chromium/simple_entry.h"
#include "platform/inetcache/firefox/cache2_entry.h"

namespace snaphook::inetcache {

namespace fs = std::filesystem;
using namespace browser;

namespace browser {

// `buffer` is kept by the caller from file to file.
std::string ProbeUrl(BrowserFormat format, int fd, uint64_t size, std::vector<uint8_t>& buffer) {
  const size_t probe = format == BrowserFormat::kChromium ? kChromiumProbeSize : kFirefoxProbeSize;
  size_t want = static_cast<size_t>(std::min<uint64_t>(size, probe));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (buffer.size() < want) buffer.resize(want);
    const uint64_t offset = format == BrowserFormat::kChromium ? 0 : size - want;
    if (!PreadAll(fd, buffer.data(), want, offset)) return {};
    const std::span<const uint8_t> bytes(buffer.data(), want);
    size_t needed = 0;
    if (format == BrowserFormat::kChromium) {
      const chromium::KeyProbe probe = chromium::ReadEntryKey(bytes, size);
      if (probe.key) return chromium::UrlOfKey(*probe.key).value_or("");
      needed = probe.needed;
    } else {
      const firefox::KeyProbe probe = firefox::ReadEntryKey(bytes, size);
      if (probe.key) return firefox::UrlOfKey(*probe.key).value_or("");
      needed = probe.needed;
    }
    if (needed <= want || needed > size) return {};
    want = needed;
  }
  return {};
}

}  // namespace browser

namespace {

bool IsEntryFileName(BrowserFormat format, std::string_view name) {
  if (format == BrowserFormat::kChromium) return name.size() == 18 && name.ends_with("_0") && IsHex(name.substr(0, 16), false);
  return name.size() == 40 && IsHex(name, true);
}

bool IsSparseFileName(std::string_view name) {
  return name.size() == 18 && name.ends_with("_s") && IsHex(name.substr(0, 16), false);
}

}  // namespace

void BrowserCaches::State::UseFolder(Clock::time_point now) {
  if (folder_open && now - folder_checked_at < kRecheckInterval) return;
  folder_checked_at = now;
  const fs::path wanted = BrowserCaches::DefaultFolder();
  if (folder_open && wanted == folder) return;
  folder = wanted;
  folder_open = true;
  memo.reset();
  // What was learnt belongs to the index of the old folder.
  for (auto& source : sources) {
    SourceState fresh;
    fresh.source = std::move(source->source);
    *source = std::move(fresh);
  }
  OpenIndex();
}

void BrowserCaches::State::DiscoverIfDue(Clock::time_point now) {
  if (discovered && now - discovered_at < kRecheckInterval) return;
  discovered = true;
  discovered_at = now;
  std::vector<std::unique_ptr<SourceState>> next;
  for (BrowserSource& found : FindBrowserCaches()) {
    auto same = std::find_if(sources.begin(), sources.end(), [&](const auto& known) {
      return known && known->source.entries_folder == found.entries_folder && known->source.format == found.format;
    });
    if (same != sources.end()) {
      (*same)->source = std::move(found);
      next.push_back(std::move(*same));
    } else {
      auto state = std::make_unique<SourceState>();
      state->source = std::move(found);
      next.push_back(std::move(state));
    }
  }
  sources = std::move(next);
}

namespace {

// Lists the entry folder: files known with the same size and mtime keep what
// is known of them, others have their key read. Touches nothing but `source`
// (and opens its own index connection), so several caches can be listed at once.
struct Listing {
  FileRows rows;  // new or changed files
  std::vector<std::string> removed;
};

Listing ListFolder(SourceState& source, const fs::path& index_file) {
  Listing listing;
  // by_url looks into the nodes of `files`: it goes whenever they may.
  source.by_url.clear();
  if (!source.loaded) {
    source.files.clear();
    LoadKnownFiles(source, index_file);
  }
  const BrowserFormat format = source.source.format;
  DIR* dir = ::opendir(source.source.entries_folder.c_str());
  if (!dir) {
    source.warning = std::string{"cannot be listed: "} + std::strerror(errno);
    return listing;
  }
  // A folder of an ext4 file system takes some 30 to 50 bytes per name:
  // enough room from the start saves growing the tables file by file.
  struct stat dir_status {};
  const size_t expected = std::max<size_t>(
      source.files.size(), ::fstat(::dirfd(dir), &dir_status) == 0 ? static_cast<size_t>(dir_status.st_size) / 40 : 0);
  std::unordered_map<std::string, FileInfo> listed;
  listed.reserve(expected + 64);
  if (!source.loaded) listing.rows.Reserve(expected);
  source.sparse.clear();
  source.unkeyed.clear();
  std::vector<uint8_t> buffer;
  const int list_fd = ::dirfd(dir);
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (format == BrowserFormat::kChromium && IsSparseFileName(name)) {
      source.sparse.emplace(name.substr(0, 16));
      continue;
    }
    if (!IsEntryFileName(format, name)) continue;
    std::string key{name};
    auto known = source.files.empty() ? source.files.end() : source.files.find(key);
    if (known != source.files.end()) {
      struct stat status {};
      if (::fstatat(list_fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
      if (status.st_size == known->second.size && MtimeOf(status) == known->second.mtime_ns) {
        if (known->second.url.empty()) source.unkeyed.insert(key);
        listed.emplace(std::move(key), std::move(known->second));
        continue;
      }
    }
    Fd fd{OpenEntry(list_fd, item->d_name)};
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    FileInfo info{status.st_size, MtimeOf(status),
                  ProbeUrl(format, fd.get(), static_cast<uint64_t>(status.st_size), buffer)};
    if (info.url.empty()) source.unkeyed.insert(key);
    listing.rows.Add(key, info);
    listed.emplace(std::move(key), std::move(info));
  }
  ::closedir(dir);
  for (const auto& [name, info] : source.files) {
    if (!listed.count(name)) listing.removed.push_back(name);
  }
  for (const std::string& name : listing.removed) source.bodies.erase(name);
  source.files = std::move(listed);
  source.by_url.reserve(source.files.size());
  for (const auto& [name, info] : source.files) {
    if (!info.url.empty()) source.by_url.emplace(info.url, name);
  }
  source.warning.clear();
  return listing;
}

}  // namespace

// True when the folder must be listed (again); also re-reads the keys of
// files that had none yet, which the browser may have completed in place
// without touching the folder's mtime.
bool BrowserCaches::State::NeedsListing(SourceState& source, bool force, Clock::time_point now) {
  if (source.loaded && !force && now - source.last_check < kRecheckInterval) return false;
  source.last_check = now;
  struct stat dir_status {};
  errno = 0;
  if (::stat(source.source.entries_folder.c_str(), &dir_status) != 0 || !S_ISDIR(dir_status.st_mode)) {
    source.warning = std::string{"cannot be read: "} + std::strerror(errno ? errno : ENOTDIR);
    source.files.clear();
    source.by_url.clear();
    source.loaded = false;
    return false;
  }
  if (!source.source.recognised) {
    source.warning = "holds no Chromium or Firefox cache";
    return false;
  }
  if (!source.loaded || MtimeOf(dir_status) != source.folder_mtime_ns) {
    source.folder_mtime_ns = MtimeOf(dir_status);  // taken before listing: a change while listing is seen next time
    return true;
  }
  FileRows changed;
  std::vector<uint8_t> buffer;
  for (auto it = source.unkeyed.begin(); it != source.unkeyed.end();) {
    const fs::path path = source.source.entries_folder / *it;
    struct stat status {};
    auto known = source.files.find(*it);
    if (known == source.files.end() || ::lstat(path.c_str(), &status) != 0) {
      it = source.unkeyed.erase(it);
      continue;
    }
    if (status.st_size != known->second.size || MtimeOf(status) != known->second.mtime_ns) {
      Fd fd{OpenEntry(AT_FDCWD, path.c_str())};
      known->second = FileInfo{status.st_size, MtimeOf(status),
                               fd.get() >= 0 ? ProbeUrl(source.source.format, fd.get(),
                                                        static_cast<uint64_t>(status.st_size), buffer)
                                             : ""};
      changed.Add(*it, known->second);
      if (!known->second.url.empty()) {
        source.by_url.emplace(known->second.url, known->first);
        it = source.unkeyed.erase(it);
        continue;
      }
    }
    ++it;
  }
  SaveFiles(source, std::move(changed), {});
  return false;
}

// Brings every cache up to date; caches that must be listed are listed side by side.
void BrowserCaches::State::RefreshAll(bool force, Clock::time_point now) {
  std::vector<SourceState*> due;
  for (const auto& source : sources) {
    if (!NeedsListing(*source, force, now)) continue;
    if (source->id < 0) source->id = SourceId(source->source.entries_folder);
    due.push_back(source.get());
  }
  const fs::path index_file = folder / kIndexFileName;
  std::vector<Listing> listings(due.size());
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < due.size(); ++i) {
    try {
      helpers.emplace_back([&listings, &due, &index_file, i] { listings[i] = ListFolder(*due[i], index_file); });
    } catch (const std::system_error&) {
      listings[i] = ListFolder(*due[i], index_file);  // no thread to spare: list it here
    }
  }
  if (!due.empty()) listings[0] = ListFolder(*due[0], index_file);
  for (std::thread& helper : helpers) helper.join();
  for (size_t i = 0; i < due.size(); ++i) {
    SaveFiles(*due[i], std::move(listings[i].rows), std::move(listings[i].removed));
    due[i]->loaded = true;
  }
}

}  // namespace snaphook::inetcache
