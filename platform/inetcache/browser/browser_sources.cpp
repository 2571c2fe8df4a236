/*
 * Finds the browser caches to read. When SNAPHOOK_BROWSER_CACHES is set, only the folders it lists
 * are used, each identified as a Firefox cache2 or a Chromium simple cache. Otherwise every
 * profile of the known Chromium brands and of Firefox is searched under the cache home, then under
 * the Flatpak and Snap cache homes. AddSource drops any folder whose canonical path was already
 * added, so a cache reachable by two routes is reported once.
 */
#include "platform/inetcache/browser/browser_sources.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/inetcache/chromium/simple_entry.h"

namespace snaphook::inetcache {
namespace {

namespace fs = std::filesystem;

// Folder names of the Chromium family below the cache home, and their labels.
struct ChromiumBrand {
  // Path below the cache home; it may span two folders, as the Brave ones do.
  const char* folder;
  const char* label;
};
// Sources are found in this order, brand by brand.
constexpr ChromiumBrand kChromiumBrands[] = {
    {"chromium", "chromium"},
    {"google-chrome", "google-chrome"},
    {"google-chrome-beta", "google-chrome-beta"},
    {"google-chrome-unstable", "google-chrome-unstable"},
    {"BraveSoftware/Brave-Browser", "brave"},
    {"BraveSoftware/Brave-Browser-Beta", "brave-beta"},
    {"BraveSoftware/Brave-Browser-Nightly", "brave-nightly"},
    {"vivaldi", "vivaldi"},
    {"vivaldi-snapshot", "vivaldi-snapshot"},
    {"microsoft-edge", "microsoft-edge"},
    {"microsoft-edge-beta", "microsoft-edge-beta"},
    {"microsoft-edge-dev", "microsoft-edge-dev"},
};

// Flatpak and Snap keep each application's cache home in its own folder.
struct Sandbox {
  const char* cache_home;  // relative to the home folder
  const char* tag;
};
// Each of these cache homes is searched like the regular one, with its tag added to the labels.
constexpr Sandbox kSandboxes[] = {
    {".var/app/org.chromium.Chromium/cache", "flatpak"},
    {".var/app/com.google.Chrome/cache", "flatpak"},
    {".var/app/com.brave.Browser/cache", "flatpak"},
    {".var/app/com.vivaldi.Vivaldi/cache", "flatpak"},
    {".var/app/com.microsoft.Edge/cache", "flatpak"},
    {".var/app/org.mozilla.firefox/cache", "flatpak"},
    {"snap/chromium/common/.cache", "snap"},
    {"snap/brave/common/.cache", "snap"},
    {"snap/firefox/common/.cache", "snap"},
};

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool IsDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::vector<fs::path> Subfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  // Stops at the first iteration error and keeps what was found; a missing folder gives an empty
  // list.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    if (it->is_directory(kind_error)) found.push_back(it->path());
  }
  // Sorted so that profiles come, and are labelled, in the same order on every run.
  std::sort(found.begin(), found.end());
  return found;
}

// The folder's "index" file starts with the simple cache's magic.
bool HasSimpleIndex(const fs::path& folder) {
  std::ifstream index(folder / "index", std::ios::binary);
  uint8_t magic[8] = {};
  // A file shorter than eight bytes is no simple index.
  if (!index.read(reinterpret_cast<char*>(magic), sizeof magic)) return false;
  uint64_t value = 0;
  // The bytes are combined little-endian: magic[0] ends up as the lowest byte of value.
  for (int i = 7; i >= 0; --i) value = (value << 8) | magic[i];
  return value == chromium::kInitialMagic;
}

bool HasEntryFiles(const fs::path& folder) {
  std::error_code error;
  int looked = 0;
  // Only the first 64 names are looked at, so a large folder costs little; a name of 18 characters
  // ending in "_0" must turn up among them.
  for (fs::directory_iterator it(folder, error), end; !error && it != end && looked < 64; it.increment(error), ++looked) {
    const std::string name = it->path().filename().string();
    if (name.size() == 18 && name.ends_with("_0")) return true;
  }
  return false;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // Unlike the throwing helper beside DefaultFolder, an unset or empty HOME gives "" here, and
  // discovery skips whatever depends on it.
  return home && *home ? home : "";
}

fs::path CacheHome() {
  // The same rule as DefaultFolder: only an absolute XDG_CACHE_HOME counts; otherwise HOME/.cache,
  // or empty without HOME.
  if (const char* cache_home = std::getenv("XDG_CACHE_HOME"); cache_home && *cache_home == '/') return cache_home;
  const std::string home = HomeFolder();
  return home.empty() ? fs::path{} : fs::path{home} / ".cache";
}

void AddSource(std::vector<BrowserSource>& sources, std::set<fs::path>& seen, BrowserSource source) {
  std::error_code error;
  // Canonicalising makes a symlinked path or one with ".." compare equal to its target; when that
  // fails, the path is compared as given.
  fs::path canonical = fs::weakly_canonical(source.folder, error);
  if (error) canonical = source.folder;
  if (!seen.insert(canonical).second) return;
  sources.push_back(std::move(source));
}

// <cache home>/<brand>/<profile>/Cache/Cache_Data for every profile folder.
void DiscoverChromium(const fs::path& cache_home, const std::string& tag, std::vector<BrowserSource>& sources,
                      std::set<fs::path>& seen) {
  for (const ChromiumBrand& brand : kChromiumBrands) {
    for (const fs::path& profile : Subfolders(cache_home / brand.folder)) {
      const fs::path folder = profile / "Cache" / "Cache_Data";
      if (!IsDirectory(folder)) continue;
      BrowserSource source;
      // Brand "brave", tag "flatpak" and profile folder "Default" give "brave (flatpak) Default";
      // without a tag, "brave Default".
      source.label = std::string{brand.label} + (tag.empty() ? "" : " (" + tag + ")") + " " +
                     profile.filename().string();
      source.format = BrowserFormat::kChromium;
      source.folder = source.entries_folder = folder;
      AddSource(sources, seen, std::move(source));
    }
  }
}

// <cache home>/mozilla/firefox/<profile>/cache2 for every profile folder.
void DiscoverFirefox(const fs::path& cache_home, const std::string& tag, std::vector<BrowserSource>& sources,
                     std::set<fs::path>& seen) {
  for (const fs::path& profile : Subfolders(cache_home / "mozilla" / "firefox")) {
    const fs::path folder = profile / "cache2";
    // A profile counts only when cache2/entries exists; folder is cache2 itself, and its entries
    // folder is what gets listed.
    if (!IsDirectory(folder / "entries")) continue;
    BrowserSource source;
    source.label = std::string{"firefox"} + (tag.empty() ? "" : " (" + tag + ")") + " " + profile.filename().string();
    source.format = BrowserFormat::kFirefox;
    source.folder = folder;
    source.entries_folder = folder / "entries";
    AddSource(sources, seen, std::move(source));
  }
}

}  // namespace

// Fills `source` for one named folder, trying in turn: a cache2 folder, an entries folder, then a
// Chromium folder.
bool IdentifyCacheFolder(const fs::path& folder, BrowserSource& source) {
  source.folder = folder;
  if (IsDirectory(folder / "entries")) {
    source.format = BrowserFormat::kFirefox;
    source.entries_folder = folder / "entries";
    source.label = "firefox " + folder.parent_path().filename().string();
    return true;
  }
  // An "entries" folder with no index file beside it is taken as Firefox's; the label names the
  // folder two levels up, as in <profile>/cache2/entries.
  if (folder.filename() == "entries" && IsDirectory(folder) && !IsRegularFile(folder / "index")) {
    source.format = BrowserFormat::kFirefox;
    source.entries_folder = folder;
    source.label = "firefox " + folder.parent_path().parent_path().filename().string();
    return true;
  }
  // Either the simple-cache magic in "index" or an entry-like name early in the listing is enough.
  if (IsDirectory(folder) && (HasSimpleIndex(folder) || HasEntryFiles(folder))) {
    source.format = BrowserFormat::kChromium;
    source.entries_folder = folder;
    // <profile>/Cache/Cache_Data names the profile two folders up.
    const fs::path profile = folder.filename() == "Cache_Data" ? folder.parent_path().parent_path() : folder;
    source.label = "chromium " + profile.filename().string();
    return true;
  }
  return false;
}

std::vector<BrowserSource> FindBrowserCaches() {
  std::vector<BrowserSource> sources;
  std::set<fs::path> seen;
  // When the variable is set, even to "", only its folders are used and the default search never
  // runs.
  if (const char* listed = std::getenv("SNAPHOOK_BROWSER_CACHES")) {
    std::string_view rest = listed;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string item{rest.substr(0, colon)};
      // "a::b:" yields "a", "" and "b"; the empty item is skipped, and the trailing colon ends the
      // loop.
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (item.empty()) continue;
      BrowserSource source;
      // A relative item is resolved against the current directory.
      const fs::path folder = fs::absolute(item);
      if (!IdentifyCacheFolder(folder, source)) {
        // Kept, so that "sources" can say it cannot be read.
        source.label = "unknown";
        source.folder = source.entries_folder = folder;
        source.recognised = false;
      }
      // Every listed folder's label carries its absolute path, recognised or not.
      source.label += " (" + folder.string() + ")";
      AddSource(sources, seen, std::move(source));
    }
    return sources;
  }
  const std::string home = HomeFolder();
  const fs::path cache_home = CacheHome();
  // cache_home is empty only when there is neither HOME nor an absolute XDG_CACHE_HOME.
  if (!cache_home.empty()) {
    DiscoverChromium(cache_home, "", sources, seen);
    DiscoverFirefox(cache_home, "", sources, seen);
  }
  if (!home.empty()) {
    for (const Sandbox& sandbox : kSandboxes) {
      const fs::path sandbox_cache = fs::path{home} / sandbox.cache_home;
      // An absent sandbox is skipped, which saves a profile search for each brand.
      if (!IsDirectory(sandbox_cache)) continue;
      DiscoverChromium(sandbox_cache, sandbox.tag, sources, seen);
      DiscoverFirefox(sandbox_cache, sandbox.tag, sources, seen);
    }
  }
  return sources;
}

}  // namespace snaphook::inetcache
