#pragma once
// Registration of a type library under HKEY_CLASSES_ROOT (through
// platform/registry, so in the registry file of this process):
//
//   TypeLib\{LIBID}\<major>.<minor>          @ = help string (name when empty)
//     FLAGS                                  @ = library flags, decimal
//     HELPDIR                                @ = help folder (when given)
//     <lcid>\<system>                        @ = full path of the library file
//   Interface\{IID}                          @ = interface name
//     TypeLib                                @ = {LIBID}, "Version" = <major>.<minor>
//
// Versions and the locale are written in hex without leading zeros ("1.0",
// "409", "0"), as the platform does. <system> names the pointer width of the
// system kind: "win16", "win32", "mac", "win64"; a 64-bit Linux build
// registers under "win64" (see platform/com/README.md). Interface keys are
// written for dual, automation-compatible and dispatch interfaces, the ones a
// late-bound caller looks up; no proxy/stub class is registered because every
// call stays in process.

#include <string>

#include "platform/com/typelib.h"

namespace snaphook::com {

// TYPE_E_REGISTRYACCESS when a key or value cannot be written (keys written
// before stay, as on the platform).
HRESULT RegisterTypeLib(ITypeLib* library, const std::string& full_path, const std::string& help_dir);
// Removes the registration of one version, locale and system kind; the version
// key and its interface keys go when no other locale or system remains.
// TYPE_E_REGISTRYACCESS when that registration does not exist.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// "win32" and friends; "" for an unknown kind.
std::string SysKindKeyName(SYSKIND syskind);

}  // namespace snaphook::com
