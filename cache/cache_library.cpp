#include "cache/cache_library.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace snaphook::cache_service {
namespace {

namespace fs = std::filesystem;
using namespace inetcache;

// The probe of the platform's cache library, in its order: the first one
// missing means the library is too old to use.
constexpr const char* kProbedEntryPoints[] = {
    kFindFirstUrlCacheGroup,     kFindNextUrlCacheGroup,     kGetUrlCacheGroupAttributeA,
    kSetUrlCacheGroupAttributeA, kFindFirstUrlCacheEntryExA,
};

// The folder of the executable or shared library this code is linked into.
std::optional<fs::path> ModuleFolder() {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ModuleFolder), &info, reinterpret_cast<void**>(&module),
              RTLD_DL_LINKMAP) == 0 || module == nullptr) {
    return std::nullopt;
  }
  std::error_code error;
  // The main program has no name in its link map.
  const fs::path file = (module->l_name && module->l_name[0]) ? fs::path{module->l_name}
                                                               : fs::read_symlink("/proc/self/exe", error);
  if (error || file.empty()) return std::nullopt;
  return fs::absolute(file, error).parent_path();
}

std::vector<std::string> CandidateFiles() {
  if (const char* named = std::getenv("SNAPHOOK_INETCACHE_LIB"); named && *named) return {named};
  std::vector<std::string> files;
  if (const std::optional<fs::path> folder = ModuleFolder()) {
    files.push_back((*folder / kLibraryFileName).string());
    // An installed program in bin/ finds the library in the install's lib folder.
    files.push_back((folder->parent_path() / SNAPHOOK_INSTALL_LIBDIR / kLibraryFileName).string());
  }
  // The build tree first: a test run must not pick up an older installed copy.
  files.push_back((fs::path{SNAPHOOK_INETCACHE_BUILD_DIR} / kLibraryFileName).string());
  files.push_back((fs::path{SNAPHOOK_INETCACHE_INSTALL_DIR} / kLibraryFileName).string());
  // LD_LIBRARY_PATH, the caller's run path and the system's library folders.
  files.push_back(kLibraryFileName);
  return files;
}

void* OpenFirst(const std::vector<std::string>& files, std::string& error) {
  for (const std::string& file : files) {
    if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    // The first candidate's reason is the telling one (the named file, or
    // the one beside the program).
    if (error.empty()) {
      const char* reason = dlerror();
      error = reason ? reason : file + ": cannot be loaded";
    }
  }
  return nullptr;
}

template <typename Function>
Function Resolve(void* handle, const char* name) {
  return reinterpret_cast<Function>(dlsym(handle, name));
}

}  // namespace

std::optional<EntryPoints> Load(LoadFailure* failure) {
  LoadFailure ignored;
  LoadFailure& why = failure ? *failure : ignored;
  std::string error;
  void* handle = OpenFirst(CandidateFiles(), error);
  if (handle == nullptr) {
    why = {ERROR_MOD_NOT_FOUND, "the cache service library " + std::string(kLibraryFileName) +
                                    " (or $SNAPHOOK_INETCACHE_LIB) cannot be loaded: " + error};
    return std::nullopt;
  }
  for (const char* name : kProbedEntryPoints) {
    if (dlsym(handle, name) == nullptr) {
      why = {ERROR_PROC_NOT_FOUND, "the cache service library lacks the entry point " + std::string(name)};
      return std::nullopt;
    }
  }
  // Imported directly by the platform's callers: a library without them is unusable.
  EntryPoints entry_points;
  entry_points.get_url_cache_entry_info = Resolve<PFN_GetUrlCacheEntryInfoExA>(handle, kGetUrlCacheEntryInfoExA);
  entry_points.get_last_error = Resolve<PFN_GetLastError>(handle, kGetLastError);
  if (!entry_points.get_url_cache_entry_info || !entry_points.get_last_error) {
    why = {ERROR_PROC_NOT_FOUND, "the cache service library lacks " + std::string(kGetUrlCacheEntryInfoExA) +
                                     " or " + std::string(kGetLastError)};
    return std::nullopt;
  }
  entry_points.get_last_error_text = Resolve<PFN_GetLastErrorText>(handle, kGetLastErrorText);
  why = {};
  return entry_points;
}

}  // namespace snaphook::cache_service
