/*
 * Loads in-process server modules and activates classes through them. A ProgID or CLSID is
 * resolved through HKEY_CLASSES_ROOT to a module path, the module is opened with dlopen, and its
 * DllGetClassObject hands out the class object. Loaded modules are kept in one process-wide table
 * keyed by path, guarded by a recursive mutex. The table is also used by CoFreeUnusedLibraries and
 * LoadedServerModuleCount. A per-thread counter records CoInitialize nesting and has no other
 * effect on activation.
 */
#include "platform/com/activation.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/registry/registry.h"

namespace snaphook::com {
namespace {

using registry::HKEY;
using registry::TRegistry;

// can_unload_now stays null when the module does not export DllCanUnloadNow; get_class_object is
// never null for a module in the table.
struct ServerModule {
  void* handle = nullptr;
  DllGetClassObjectFunction get_class_object = nullptr;
  DllCanUnloadNowFunction can_unload_now = nullptr;
};

// Loaded modules by the path they were registered under. The mutex is
// recursive because a factory may activate other classes while it runs.
struct ModuleTable {
  std::recursive_mutex mutex;
  std::map<std::string, ServerModule> modules;
};

// A function-local static, so the table is built on first use from whichever thread activates
// first.
ModuleTable& Modules() {
  static ModuleTable table;
  return table;
}

// Nesting depth of CoInitialize on this thread; each thread counts on its own.
thread_local int apartment_depth = 0;

// Reads the default value of a key under HKEY_CLASSES_ROOT; "" when absent.
std::string ReadClassesRootDefault(const std::string& key, bool* key_exists) {
  TRegistry reg;
  reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
  *key_exists = reg.OpenKeyReadOnly(key);
  if (!*key_exists) return "";
  std::string value = reg.ReadString("");
  reg.CloseKey();
  return value;
}

// An absent key and a key with an empty default value both give "", so both report
// REGDB_E_CLASSNOTREG; a registry exception becomes REGDB_E_READREGDB.
HRESULT InprocServerPath(REFCLSID clsid, std::string* path) {
  try {
    bool exists = false;
    *path = ReadClassesRootDefault("CLSID\\" + FormatGuid(clsid) + "\\InprocServer32", &exists);
  } catch (const std::exception&) {
    return REGDB_E_READREGDB;
  }
  return path->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// Loads (or finds) the module; the table's mutex is held by the caller.
HRESULT LoadModule(ModuleTable& table, const std::string& path, ServerModule** module) {
  // A path already in the table is reused, so a module is opened once however many classes it
  // serves.
  auto found = table.modules.find(path);
  if (found != table.modules.end()) {
    *module = &found->second;
    return S_OK;
  }
  // RTLD_NOW resolves every symbol at load, so a module with unresolved dependencies fails here as
  // CO_E_DLLNOTFOUND rather than later in a call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  ServerModule loaded;
  loaded.handle = handle;
  loaded.get_class_object = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
  loaded.can_unload_now = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(handle, "DllCanUnloadNow"));
  // Only DllGetClassObject is required; without it the handle is closed and nothing is added to
  // the table.
  if (!loaded.get_class_object) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  *module = &table.modules.emplace(path, loaded).first->second;
  return S_OK;
}

}  // namespace

// Post-increment: the first call on a thread sees 0 and returns S_OK, and every nested call
// returns S_FALSE.
HRESULT CoInitialize(void*) { return apartment_depth++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // An unmatched CoUninitialize leaves the depth at 0 instead of going negative.
  if (apartment_depth > 0) --apartment_depth;
}

bool IsApartmentThread() { return apartment_depth > 0; }

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  if (!prog_id || !*prog_id) return E_INVALIDARG;
  // After the null check, *clsid is GUID_NULL on every failure path.
  const std::string name = Utf16ToUtf8(prog_id);
  // A ProgID is one key name; a "\" would reach into other keys.
  if (name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  std::string value;
  try {
    bool exists = false;
    // The existence flag is ignored; a missing key yields "", whose parse result decides the
    // outcome.
    value = ReadClassesRootDefault(name + "\\Clsid", &exists);
  } catch (const std::exception&) {
    return REGDB_E_READREGDB;
  }
  auto guid = ParseGuid(value);
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // Only in-process contexts are served; any other context is reported as not registered.
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  std::string path;
  // The registry lookup runs before the lock, so a slow read does not block other activations.
  HRESULT hr = InprocServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  ModuleTable& table = Modules();
  // The lock is held through DllGetClassObject too, so a module cannot be unloaded while its class
  // object is being obtained; the recursive mutex lets that code activate other classes on the
  // same thread.
  std::lock_guard lock(table.mutex);
  ServerModule* module = nullptr;
  hr = LoadModule(table, path, &module);
  if (FAILED(hr)) return hr;
  return module->get_class_object(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Catches a module that reports success but hands back no factory.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, iid, object);
  // The factory reference is dropped whatever CreateInstance returned; the created object holds
  // its own references.
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  ModuleTable& table = Modules();
  std::lock_guard lock(table.mutex);
  // erase returns the next iterator, which keeps the loop valid while entries are removed.
  for (auto it = table.modules.begin(); it != table.modules.end();) {
    const ServerModule& module = it->second;
    // A module without DllCanUnloadNow cannot say it is idle, so it stays.
    if (module.can_unload_now && module.can_unload_now() == S_OK) {
      dlclose(module.handle);
      it = table.modules.erase(it);
    } else {
      ++it;
    }
  }
}

size_t LoadedServerModuleCount() {
  ModuleTable& table = Modules();
  std::lock_guard lock(table.mutex);
  return table.modules.size();
}

std::string GetShortPathName(const std::string& path) { return path; }

// dladdr names the file that contains the address; a relative name is made absolute against the
// current directory, and if that fails the raw name is returned.
std::string ModuleFileNameOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  std::error_code error;
  auto absolute = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : absolute.string();
}

}  // namespace snaphook::com
