#pragma once
// Self-registration of the module under HKEY_CLASSES_ROOT: the type library,
// then the class, its ProgID and the links between them.

#include <string>

#include "platform/com/types.h"

namespace snaphook::server {

// Registers the type library (location `module_path`, help folder its
// folder) and writes, in this order:
//   CLSID\{clsid}                  @ = description
//   CLSID\{clsid}\InprocServer32   @ = module path, "ThreadingModel" = "Apartment"
//   <ProgID>                       @ = description
//   <ProgID>\Clsid                 @ = {clsid}
//   CLSID\{clsid}\ProgID           @ = ProgID
//   CLSID\{clsid}\Version          @ = "<major>.<minor>" of the type library
//   CLSID\{clsid}\TypeLib          @ = {libid}
// S_OK, or E_FAIL at the first step that fails (earlier entries stay).
com::HRESULT RegisterServer(const std::string& module_path);

// Unregisters the type library and deletes the keys above, each failure
// ignored. S_OK, or E_FAIL when the class's type information is missing.
com::HRESULT UnregisterServer();

}  // namespace snaphook::server
