/*
 * Writes and removes the registry entries for a type library under HKEY_CLASSES_ROOT.
 * RegisterTypeLib reads the library's attributes and documentation and writes
 * TypeLib\<libid>\<version> with FLAGS, an optional HELPDIR and a locale\system key holding the
 * file path. It then writes an Interface key for each late-bound interface, pointing back at the
 * library. UnRegisterTypeLib removes the locale\system key and prunes parents that become empty,
 * removing Interface keys only when the whole version goes. Registry failures are thrown and
 * turned into TYPE_E_REGISTRYACCESS.
 */
#include "platform/com/typelib_registration.h"

#include <cstdio>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/registry/registry.h"

namespace snaphook::com {
namespace {

using registry::HKEY;
using registry::TRegistry;

std::string Hex(unsigned value) {
  char text[16];
  // Produces lower-case hex without leading zeros, as key names use: version 1.10 gives "1.a" and
  // LCID 0x409 gives "409".
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string VersionText(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

std::string VersionKey(REFGUID libid, WORD major, WORD minor) {
  return "TypeLib\\" + FormatGuid(libid) + "\\" + VersionText(major, minor);
}

void WriteDefault(TRegistry& reg, const std::string& key, const std::string& value) {
  // Opens the key, creating it if needed, and sets its unnamed default value. Any failure throws,
  // so RegisterTypeLib stops and reports TYPE_E_REGISTRYACCESS.
  if (!reg.OpenKey(key, true)) throw registry::ERegistryException("cannot create " + key);
  reg.WriteString("", value);
  reg.CloseKey();
}

struct TypeEntry {
  GUID guid;
  std::string name;
  bool registered;
};

// The interfaces that get Interface\{IID} keys.
std::vector<TypeEntry> InterfacesOf(ITypeLib* library) {
  std::vector<TypeEntry> entries;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(library->GetTypeInfo(i, &info))) continue;
    TYPEATTR* attr = nullptr;
    TBstr name;
    if (SUCCEEDED(info->GetTypeAttr(&attr)) &&
        SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, name.Out(), nullptr, nullptr, nullptr))) {
      // Dispatch interfaces, and plain interfaces marked dual or oleautomation, are flagged for
      // registration. Coclasses and other interfaces are listed but skipped by WriteRegistration.
      const bool late_bound = attr->typekind == TKIND_DISPATCH ||
                              (attr->typekind == TKIND_INTERFACE &&
                               (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)));
      entries.push_back({attr->guid, name.Utf8(), late_bound});
    }
    if (attr) info->ReleaseTypeAttr(attr);
    info->Release();
  }
  return entries;
}

void WriteRegistration(TRegistry& reg, ITypeLib* library, const TLIBATTR& attr,
                       const std::string& full_path, const std::string& help_dir) {
  TBstr name;
  TBstr help;
  if (FAILED(library->GetDocumentation(-1, name.Out(), help.Out(), nullptr, nullptr))) {
    throw registry::ERegistryException("type library has no documentation");
  }
  const std::string version_key = VersionKey(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum);
  // The version key's default value is the help string, or the library name when that is empty.
  // FLAGS is written in decimal, unlike the hex key names.
  WriteDefault(reg, version_key, help.Length() ? help.Utf8() : name.Utf8());
  WriteDefault(reg, version_key + "\\FLAGS", std::to_string(attr.wLibFlags));
  if (!help_dir.empty()) WriteDefault(reg, version_key + "\\HELPDIR", help_dir);
  WriteDefault(reg, version_key + "\\" + Hex(attr.lcid) + "\\" + SysKindKeyName(attr.syskind), full_path);
  for (const TypeEntry& entry : InterfacesOf(library)) {
    if (!entry.registered) continue;
    const std::string key = "Interface\\" + FormatGuid(entry.guid);
    WriteDefault(reg, key, entry.name);
    WriteDefault(reg, key + "\\TypeLib", FormatGuid(attr.guid));
    // WriteDefault closed the TypeLib subkey, so it is opened again to add the Version value
    // beside the libid.
    if (!reg.OpenKey(key + "\\TypeLib", false)) throw registry::ERegistryException("cannot open " + key);
    reg.WriteString("Version", VersionText(attr.wMajorVerNum, attr.wMinorVerNum));
    reg.CloseKey();
  }
}

bool HasSubkeys(TRegistry& reg, const std::string& key, const std::vector<std::string>& ignored = {}) {
  if (!reg.OpenKeyReadOnly(key)) return false;
  std::vector<std::string> names = reg.GetKeyNames();
  reg.CloseKey();
  for (const std::string& name : names) {
    bool skip = false;
    // Ignored names match case-insensitively, so a key holding only FLAGS and HELPDIR counts as
    // empty.
    for (const std::string& ignore : ignored) skip = skip || SameName(name, ignore);
    if (!skip) return true;
  }
  return false;
}

// Deletes Interface\{IID} keys that point at this library version.
void DeleteInterfaceKeys(TRegistry& reg, REFGUID libid, const std::string& version) {
  if (!reg.OpenKeyReadOnly("Interface")) return;
  std::vector<std::string> iids = reg.GetKeyNames();
  reg.CloseKey();
  for (const std::string& iid : iids) {
    const std::string key = "Interface\\" + iid;
    if (!reg.OpenKeyReadOnly(key + "\\TypeLib")) continue;
    // Only keys whose TypeLib default names this libid (in any case) and whose Version equals this
    // version text exactly are deleted, which leaves interfaces of other versions.
    const bool ours = SameName(reg.ReadString(""), FormatGuid(libid)) && reg.ReadString("Version") == version;
    reg.CloseKey();
    if (ours) reg.DeleteKey(key);
  }
}

}  // namespace

std::string SysKindKeyName(SYSKIND syskind) {
  switch (syskind) {
    case SYS_WIN16: return "win16";
    case SYS_WIN32: return "win32";
    case SYS_MAC: return "mac";
    case SYS_WIN64: return "win64";
  }
  return "";
}

HRESULT RegisterTypeLib(ITypeLib* library, const std::string& full_path, const std::string& help_dir) {
  if (!library || full_path.empty()) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = library->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Reset so that a success code other than S_OK from GetLibAttr is not passed on.
  hr = S_OK;
  try {
    TRegistry reg;
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    WriteRegistration(reg, library, *attr, full_path, help_dir);
  } catch (const std::exception&) {
    hr = TYPE_E_REGISTRYACCESS;
  }
  // Released on both paths, since the try block converts exceptions to an HRESULT.
  library->ReleaseTLibAttr(attr);
  return hr;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  const std::string system = SysKindKeyName(syskind);
  if (system.empty()) return E_INVALIDARG;
  try {
    TRegistry reg;
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    const std::string version_key = VersionKey(libid, major, minor);
    const std::string locale_key = version_key + "\\" + Hex(lcid);
    // If the locale\system key cannot be deleted, nothing else is touched. Example: with win32 and
    // win64 both under locale 0, removing win64 leaves the locale key, so the version and
    // Interface keys stay.
    if (!reg.DeleteKey(locale_key + "\\" + system)) return TYPE_E_REGISTRYACCESS;
    if (!HasSubkeys(reg, locale_key)) reg.DeleteKey(locale_key);
    // The version counts as gone once only FLAGS and HELPDIR remain. Only then are its Interface
    // keys removed and, if no versions are left, the library key.
    if (!HasSubkeys(reg, version_key, {"FLAGS", "HELPDIR"})) {
      reg.DeleteKey(version_key);
      DeleteInterfaceKeys(reg, libid, VersionText(major, minor));
      const std::string library_key = "TypeLib\\" + FormatGuid(libid);
      if (!HasSubkeys(reg, library_key)) reg.DeleteKey(library_key);
    }
    return S_OK;
  } catch (const std::exception&) {
    return TYPE_E_REGISTRYACCESS;
  }
}

}  // namespace snaphook::com
