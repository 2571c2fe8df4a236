// snaphook-cache: fills and inspects the URL cache that the internet-cache
// service reads (see platform/inetcache/url_cache_store.h).

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>

#include "cache/IECache.h"
#include "platform/inetcache/browser/browser_cache.h"
#include "platform/inetcache/url_cache_store.h"
#include "platform/inetcache/wininet.h"

namespace {

using snaphook::TIECache;
using snaphook::inetcache::UrlCacheError;
using snaphook::inetcache::UrlCacheStore;

// The exit statuses listed in kUsage; 64 is the usual sysexits value for a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
// Only lookup and remove return this, when the URL has no entry.
constexpr int kExitNotCached = 2;
constexpr int kExitUsage = 64;

constexpr const char kUsage[] =
    "usage: snaphook-cache COMMAND [ARGUMENTS]\n"
    "\n"
    "Fills and inspects the URL cache read by the internet-cache service.\n"
    "\n"
    "commands:\n"
    "  add URL FILE [--header TEXT]  copy FILE into the cache as the content of URL\n"
    "                                and print the path of the cached copy\n"
    "  lookup URL                    print the cache entry of URL and which cache answered\n"
    "  list                          print every cached URL and its file\n"
    "  remove URL                    remove the entry of URL and its cached file\n"
    "  sources                       list the caches a lookup asks, with their entry counts\n"
    "  prune                         remove written-out browser cache bodies unused for 30 days\n"
    "\n"
    "Run 'snaphook-cache COMMAND --help' for one command.\n"
    "exit status: 0 done, 1 failed, 2 URL not cached, 64 bad usage\n"
    "environment: SNAPHOOK_URLCACHE  the cache folder (default ~/.cache/snaphook/urlcache)\n"
    "             SNAPHOOK_BROWSER_CACHES  browser cache folders (\":\"-separated) instead of discovery\n"
    "             SNAPHOOK_INETCACHE_LIB  the service library to load for lookup\n";

// One row of kCommands: main matches the first argument against name, prints usage on --help, and
// otherwise passes the remaining arguments to run.
struct Command {
  const char* name;
  const char* usage;
  int (*run)(const std::vector<std::string>& arguments);
};

// Writes the message and then the whole usage text to stderr, and yields 64 so callers can return
// it directly.
int UsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "snaphook-cache: %s\n%s", message.c_str(), usage);
  return kExitUsage;
}

// Scanning stops at "--", so a "--help" after it is left to the command as a positional argument.
bool WantsHelp(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

// Splits arguments into positional ones and the value of --header.
bool ParseArguments(const std::vector<std::string>& arguments, std::vector<std::string>& positional,
                    std::string* header, std::string& error) {
  // After "--" every argument is positional, even one starting with a dash.
  bool options_done = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument or one not starting with '-' is positional; a lone "-" starts with '-' and
    // so ends up as an unknown option.
    if (options_done || argument.empty() || argument[0] != '-') {
      positional.push_back(argument);
    } else if (argument == "--") {
      options_done = true;
    } else if (header && argument == "--header") {
      // The comma expression stores the message and returns false in one statement.
      if (i + 1 == arguments.size()) return error = "--header needs a value", false;
      *header = arguments[++i];
    } else if (header && argument.rfind("--header=", 0) == 0) {
      *header = argument.substr(std::strlen("--header="));
    } else {
      // Parsing stops at the first unknown dash argument; positional may already hold earlier
      // arguments.
      return error = "unknown option " + argument, false;
    }
  }
  return true;
}

constexpr const char kAddUsage[] =
    "usage: snaphook-cache add URL FILE [--header TEXT]\n"
    "Copies FILE into the cache under a name taken from the URL's last path segment\n"
    "(photo.jpg, photo[1].jpg, ...), records it with its size and times, and prints\n"
    "the path of the cached copy. An entry already cached for URL is replaced.\n";

// The URL must be non-empty, while the FILE path goes to the store as given; without --header the
// header is empty.
int RunAdd(const std::vector<std::string>& arguments) {
  std::vector<std::string> positional;
  std::string header;
  std::string error;
  if (!ParseArguments(arguments, positional, &header, error)) return UsageError(error, kAddUsage);
  if (positional.size() != 2) return UsageError("add needs a URL and a FILE", kAddUsage);
  if (positional[0].empty()) return UsageError("the URL is empty", kAddUsage);
  const snaphook::inetcache::UrlCacheEntry entry =
      UrlCacheStore{}.Add(positional[0], positional[1], {.header_info = header});
  // The printed path is the copy inside the cache folder, not the FILE given.
  std::printf("%s\n", entry.local_file.c_str());
  return kExitOk;
}

// A date-time as its value and, for a reader, the local calendar time it stands for.
std::string FormatDateTime(double value) {
  char text[96];
  // Zero prints as a plain "0" with no calendar part.
  if (value == 0) return "0";
  // The day fraction is taken as an absolute value, so negative values count time forward from the
  // start of their whole day: -1.25 gives day -1 (1899-12-29) at 06:00, and 1.5 gives 1899-12-31
  // at 12:00.
  const double whole_days = std::trunc(value);
  int64_t milliseconds = std::llround(std::fabs(value - whole_days) * 86400000.0);
  int64_t days = static_cast<int64_t>(whole_days);
  // Rounding can reach a full day, as when 0.9999999999 rounds to 86400000 ms; that is carried
  // into the day count, away from zero for negative values, so the time never reads 24:00.
  if (milliseconds >= 86400000) {
    milliseconds -= 86400000;
    days += value < 0 ? -1 : 1;
  }
  // Civil date from days since 1899-12-30 (H. Hinnant's algorithm, shifted).
  const int64_t z = days - 25569 + 719468;  // 25569 = days from 1899-12-30 to 1970-01-01
  // Floor division for negative z, so a day before the era start still lands in the right 400-year
  // era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // This count starts each year in March, so January and February belong to the next calendar
  // year.
  const int64_t year = yoe + era * 400 + (month <= 2);
  // For example, 43200000 ms is 43200 s, printed as 12:00:00.000.
  const int64_t seconds = milliseconds / 1000;
  std::snprintf(text, sizeof text, "%.8f (%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld)", value,
                static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60), static_cast<long long>(milliseconds % 1000));
  return text;
}

// Keeps one field per line whatever the header text holds.
std::string Escaped(std::string_view text) {
  // Doubling the backslash keeps a literal backslash followed by n distinct from an escaped line
  // break.
  std::string escaped;
  for (char c : text) {
    if (c == '\r') escaped += "\\r";
    else if (c == '\n') escaped += "\\n";
    else if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  return escaped;
}

// One "Name: value" line per field in a fixed order; date-times go through FormatDateTime and the
// header text through Escaped.
void PrintEntry(const TIECache& cache) {
  std::printf("SourceUrlName: %s\n", cache.SourceUrlName().c_str());
  std::printf("LocalFileName: %s\n", cache.LocalFileName().c_str());
  // Printed as eight hexadecimal digits, zero-padded.
  std::printf("CacheEntryType: 0x%08X\n", cache.CacheEntryType());
  std::printf("UseCount: %u\n", cache.UseCount());
  std::printf("HitRate: %u\n", cache.HitRate());
  std::printf("EntrySize: %u\n", cache.EntrySize());
  std::printf("LastModifiedTime: %s\n", FormatDateTime(cache.LastModifiedTime()).c_str());
  std::printf("ExpireTime: %s\n", FormatDateTime(cache.ExpireTime()).c_str());
  std::printf("LastAccessTime: %s\n", FormatDateTime(cache.LastAccessTime()).c_str());
  std::printf("LastSyncTime: %s\n", FormatDateTime(cache.LastSyncTime()).c_str());
  std::printf("HeaderInfo: %s\n", Escaped(cache.HeaderInfo()).c_str());
  std::printf("FileExtension: %s\n", cache.FileExtension().c_str());
  std::printf("ExemptDelta: %u\n", cache.ExemptDelta());
}

constexpr const char kLookupUsage[] =
    "usage: snaphook-cache lookup URL\n"
    "Looks URL up through the internet-cache service, as the import dialog does, and\n"
    "prints every field of its entry, one 'Name: value' line each, then which cache\n"
    "answered ('Source: ...'); date-times are days since 1899-12-30 in local time.\n"
    "Exits with 2 when URL is not cached.\n";

// Which cache answered the last lookup of this thread, from the library TIECache loaded.
std::string LastEntrySource() {
  const char* configured = std::getenv("SNAPHOOK_INETCACHE_LIB");
  // RTLD_NOLOAD only finds a library already in the process and never loads one, so this must name
  // the same file that was loaded for the lookup; otherwise the answer is "unknown".
  const char* file = configured && *configured ? configured : snaphook::inetcache::kLibraryFileName;
  void* library = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return "unknown";
  const auto source = reinterpret_cast<snaphook::inetcache::PFN_GetLastEntrySource>(
      ::dlsym(library, snaphook::inetcache::kGetLastEntrySource));
  std::string text = source ? source() : "unknown";
  ::dlclose(library);
  return text;
}

int RunLookup(const std::vector<std::string>& arguments) {
  std::vector<std::string> positional;
  std::string error;
  if (!ParseArguments(arguments, positional, nullptr, error)) return UsageError(error, kLookupUsage);
  if (positional.size() != 1) return UsageError("lookup needs one URL", kLookupUsage);
  // The library is loaded before the lookup; failing here exits with 1, not 2.
  if (!TIECache::LoadCacheLibrary()) {
    std::fprintf(stderr, "snaphook-cache: cannot load the internet-cache service library "
                         "(libsnaphook-inetcache.so or $SNAPHOOK_INETCACHE_LIB)\n");
    return kExitFailure;
  }
  TIECache cache;
  // 0 means found; the not-found code maps to exit 2, and any other code to exit 1 with the
  // lookup's own explanation.
  const uint32_t code = cache.LookupEntry(positional[0]);
  if (code == 0) {
    PrintEntry(cache);
    // The Source line follows the fields, and only on success.
    std::printf("Source: %s\n", LastEntrySource().c_str());
    return kExitOk;
  }
  if (code == snaphook::inetcache::ERROR_FILE_NOT_FOUND) {
    std::fprintf(stderr, "snaphook-cache: not cached: %s\n", positional[0].c_str());
    return kExitNotCached;
  }
  std::fprintf(stderr, "snaphook-cache: %s (error %u)\n", cache.LastLookupProblem().c_str(), code);
  return kExitFailure;
}

constexpr const char kListUsage[] =
    "usage: snaphook-cache list\n"
    "Prints every cached URL, a tab and the path of its cached file, one per line.\n";

int RunList(const std::vector<std::string>& arguments) {
  // Any argument at all, even an option, is a usage error.
  if (!arguments.empty()) return UsageError("list takes no arguments", kListUsage);
  // One tab-separated line per entry in the order List returns them; an empty cache prints nothing
  // and still exits 0.
  for (const auto& entry : UrlCacheStore{}.List()) {
    std::printf("%s\t%s\n", entry.source_url.c_str(), entry.local_file.c_str());
  }
  return kExitOk;
}

constexpr const char kRemoveUsage[] =
    "usage: snaphook-cache remove URL\n"
    "Removes the entry of URL and deletes its cached file. Exits with 2 when URL is not cached.\n";

int RunRemove(const std::vector<std::string>& arguments) {
  std::vector<std::string> positional;
  std::string error;
  if (!ParseArguments(arguments, positional, nullptr, error)) return UsageError(error, kRemoveUsage);
  if (positional.size() != 1) return UsageError("remove needs one URL", kRemoveUsage);
  // A false result from Remove is reported as not cached, with exit 2.
  if (!UrlCacheStore{}.Remove(positional[0])) {
    std::fprintf(stderr, "snaphook-cache: not cached: %s\n", positional[0].c_str());
    return kExitNotCached;
  }
  return kExitOk;
}

constexpr const char kSourcesUsage[] =
    "usage: snaphook-cache sources\n"
    "Lists the caches a lookup asks, in order: the URL cache of our own, then every\n"
    "browser cache found (or named by SNAPHOOK_BROWSER_CACHES), one per line with its\n"
    "entry count, or a warning when it cannot be read.\n";

int RunSources(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return UsageError("sources takes no arguments", kSourcesUsage);
  const UrlCacheStore store;
  // Our own cache is always the first line, followed by each browser cache in the order Sources
  // returns.
  std::printf("snaphook URL cache\t%s\t%zu entries\n", store.Folder().c_str(), store.List().size());
  for (const auto& status : snaphook::inetcache::BrowserCaches::Instance().Sources()) {
    // A source with a warning prints the warning in place of its entry count.
    if (status.warning.empty()) {
      std::printf("%s\t%s\t%zu entries\n", status.source.label.c_str(), status.source.folder.c_str(), status.entries);
    } else {
      std::printf("%s\t%s\twarning: %s\n", status.source.label.c_str(), status.source.folder.c_str(),
                  status.warning.c_str());
    }
  }
  return kExitOk;
}

constexpr const char kPruneUsage[] =
    "usage: snaphook-cache prune\n"
    "Removes the bodies written out from browser caches (~/.cache/snaphook/browser)\n"
    "that no lookup used for 30 days; a later lookup writes them out again.\n";

int RunPrune(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return UsageError("prune takes no arguments", kPruneUsage);
  const auto folder = snaphook::inetcache::BrowserCaches::DefaultFolder();
  // Removes bodies older than kPruneAge from the default folder and reports the counts; the byte
  // total is cast to match %llu.
  const auto result = snaphook::inetcache::PruneBrowserBodies(folder, snaphook::inetcache::kPruneAge);
  std::printf("removed %zu files (%llu bytes), kept %zu, in %s\n", result.removed,
              static_cast<unsigned long long>(result.bytes_removed), result.kept, folder.c_str());
  return kExitOk;
}

// Names are unique, so the first match in main's scan is the only one.
constexpr Command kCommands[] = {
    {"add", kAddUsage, RunAdd},
    {"lookup", kLookupUsage, RunLookup},
    {"list", kListUsage, RunList},
    {"remove", kRemoveUsage, RunRemove},
    {"sources", kSourcesUsage, RunSources},
    {"prune", kPruneUsage, RunPrune},
};

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name, so arguments[0] is the command.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return UsageError("no command given", kUsage);
  // The word "help" is accepted only in this first position.
  if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    if (arguments[0] != command.name) continue;
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // Help is checked before run, so "add --help" prints add's usage even without the required
    // arguments.
    if (WantsHelp(rest)) {
      std::fputs(command.usage, stdout);
      return kExitOk;
    }
    // Any std::exception a command throws becomes a one-line message and exit 1.
    try {
      return command.run(rest);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "snaphook-cache: %s\n", failure.what());
      return kExitFailure;
    }
  }
  return UsageError("unknown command '" + arguments[0] + "'", kUsage);
}
