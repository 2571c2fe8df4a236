#pragma once
// Where the user's browsers keep their disk caches.
//
// Discovery looks in the usual per-user places of the Chromium family
// (Chromium, Google Chrome, Brave, Vivaldi, Microsoft Edge) and of Firefox,
// native, Flatpak and Snap, and in every profile there. The environment
// variable SNAPHOOK_BROWSER_CACHES (cache folders separated by ":") replaces
// discovery; set and empty, it means "no browser caches".

#include <filesystem>
#include <string>
#include <vector>

namespace snaphook::inetcache {

enum class BrowserFormat { kChromium, kFirefox };

struct BrowserSource {
  std::string label;                     // e.g. "chromium Default", "firefox abc123.default-esr"
  BrowserFormat format = BrowserFormat::kChromium;
  std::filesystem::path folder;          // the cache folder (Cache_Data, cache2)
  std::filesystem::path entries_folder;  // where its entry files are
  bool recognised = true;                // false: a listed folder that holds no known cache
};

// The caches of SNAPHOOK_BROWSER_CACHES, or the ones discovery finds, in a
// stable order; a folder is listed once.
std::vector<BrowserSource> FindBrowserCaches();

// What a given folder is: a Chromium simple cache (holding its "index" or
// *_0 files), a Firefox cache2 folder (holding "entries"), or the entries
// folder of one. False when it is none of these (or cannot be read).
bool IdentifyCacheFolder(const std::filesystem::path& folder, BrowserSource& source);

}  // namespace snaphook::inetcache
