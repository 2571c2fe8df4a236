/*
 * Writes and removes the registry entries of IEMenu1 under HKEY_CLASSES_ROOT and registers or
 * unregisters the embedded type library. EntriesOf builds the full list of key, value name and
 * data from the factory's ProgID and description. RegisterServer writes that list in order and
 * stops at the first failure. UnregisterServer deletes subkeys before their parents, ignores every
 * failure, and succeeds whenever the factory is ready.
 */
#include "server/registration.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/guid.h"
#include "platform/com/typelib_registration.h"
#include "platform/registry/registry.h"
#include "platform/toolkit/exceptions.h"
#include "server/class_factory.h"
#include "server/iecontext1.h"

namespace snaphook::server {
namespace {

using registry::HKEY;
using registry::TRegistry;

// Every registration failure reports this one message, whatever the cause underneath.
constexpr const char* kRegistryEntryError = "Error creating system registry entry";

// An empty value_name stands for the key's default value.
struct RegistryEntry {
  std::string key;
  std::string value_name;
  std::string data;
};

std::string ClassKey() { return "CLSID\\" + com::FormatGuid(CLSID_IEMenu1); }

// The path as registered: converted to the short form when it holds a space.
std::string RegisteredModulePath(const std::string& module_path) {
  // Example: a path such as "/opt/my app/Snaphook.so" goes through GetShortPathName, while a path
  // without a space is stored unchanged.
  return module_path.find(' ') == std::string::npos ? module_path : com::GetShortPathName(module_path);
}

std::vector<RegistryEntry> EntriesOf(const TIEMenu1Factory& factory, const std::string& module_path) {
  const std::string class_key = ClassKey();
  const std::string prog_id = factory.ProgID();
  // Example: major 1 and minor 0 give "1.0".
  const std::string version = std::to_string(kSnaphookLibMajor) + "." + std::to_string(kSnaphookLibMinor);
  return {
      {class_key, "", factory.Description()},
      {class_key + "\\InprocServer32", "", RegisteredModulePath(module_path)},
      {class_key + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {prog_id, "", factory.Description()},
      {prog_id + "\\Clsid", "", com::FormatGuid(CLSID_IEMenu1)},
      {class_key + "\\ProgID", "", prog_id},
      {class_key + "\\Version", "", version},
      {class_key + "\\TypeLib", "", com::FormatGuid(LIBID_Snaphook)},
  };
}

void WriteEntry(const RegistryEntry& entry) {
  TRegistry reg;
  reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
  try {
    // A failed open and any toolkit error from the write are both rethrown as the single
    // registration error.
    if (!reg.OpenKey(entry.key, true)) throw toolkit::Exception(kRegistryEntryError);
    reg.WriteString(entry.value_name, entry.data);
  } catch (const toolkit::Exception&) {
    throw toolkit::Exception(kRegistryEntryError);
  }
  // CloseKey is reached only after a successful write.
  reg.CloseKey();
}

void RegisterTypeLibrary(const TIEMenu1Factory& factory, const std::string& module_path) {
  // The help folder is the module's parent folder, e.g. "/opt/snaphook" for
  // "/opt/snaphook/Snaphook.so".
  const std::string help_dir = std::filesystem::path(module_path).parent_path().string();
  if (com::FAILED(com::RegisterTypeLib(factory.TypeLib(), module_path, help_dir))) {
    throw toolkit::Exception(kRegistryEntryError);
  }
}

void UnregisterTypeLibrary(const TIEMenu1Factory& factory) {
  com::TLIBATTR* attr = nullptr;
  // Without the library's attributes there is nothing to identify the registration by, so it
  // returns quietly.
  if (com::FAILED(factory.TypeLib()->GetLibAttr(&attr))) return;
  (void)com::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
  factory.TypeLib()->ReleaseTLibAttr(attr);
}

// Deletion errors and exceptions are swallowed so that one missing key does not stop the rest.
void DeleteKeyIgnoringFailure(const std::string& key) {
  try {
    TRegistry reg;
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    (void)reg.DeleteKey(key);
  } catch (const std::exception&) {
  }
}

}  // namespace

com::HRESULT RegisterServer(const std::string& module_path) {
  const TIEMenu1Factory& factory = Factory();
  // An empty path or missing type information fails before anything is written.
  if (!factory.Ready() || module_path.empty()) return com::E_FAIL;
  try {
    // The type library is registered before any key, so a failure there writes no class entries.
    RegisterTypeLibrary(factory, module_path);
    for (const RegistryEntry& entry : EntriesOf(factory, module_path)) WriteEntry(entry);
  } catch (const std::exception&) {
    return com::E_FAIL;
  }
  return com::S_OK;
}

com::HRESULT UnregisterServer() {
  const TIEMenu1Factory& factory = Factory();
  if (!factory.Ready()) return com::E_FAIL;
  try {
    UnregisterTypeLibrary(factory);
  } catch (const std::exception&) {
  }
  const std::string class_key = ClassKey();
  const std::string prog_id = factory.ProgID();
  // Subkeys come before the keys that contain them: the ProgID's Clsid before the ProgID,
  // InprocServer32 before the class key, and the class key last.
  for (const std::string& key : {class_key + "\\TypeLib", class_key + "\\Version", class_key + "\\ProgID",
                                 prog_id + "\\Clsid", prog_id, class_key + "\\InprocServer32", class_key}) {
    DeleteKeyIgnoringFailure(key);
  }
  return com::S_OK;
}

}  // namespace snaphook::server
