#pragma once
// Creating objects of in-process servers, as the platform does:
//   ProgID --(HKEY_CLASSES_ROOT\<ProgID>\Clsid)--> CLSID
//   CLSID --(HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32)--> module path
//   dlopen(path) --> DllGetClassObject --> IClassFactory::CreateInstance
// Modules stay loaded until CoFreeUnusedLibraries finds that their
// DllCanUnloadNow returns S_OK. The registry is the file of this process
// (platform/registry). Activation is thread-safe.

#include <string>

#include "platform/com/unknown.h"

namespace snaphook::com {

// The exports an in-process server module provides.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

// Records that this thread entered an apartment: S_OK the first time on a
// thread, S_FALSE when it already had; CoUninitialize undoes one call.
// Nothing else depends on it; objects here never leave their thread.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Whether the calling thread is inside CoInitialize/CoUninitialize.
bool IsApartmentThread();

// CO_E_CLASSSTRING when the ProgID is not registered or its Clsid value is not
// a GUID; E_INVALIDARG for a null or empty ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);

// The class object of `clsid`: REGDB_E_CLASSNOTREG when the class or its
// InprocServer32 path is not registered (or `context` asks for no in-process
// server), CO_E_DLLNOTFOUND when the module cannot be loaded, CO_E_ERRORINDLL
// when it lacks DllGetClassObject, REGDB_E_READREGDB when the registry file
// cannot be read; otherwise what DllGetClassObject returns.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid, void** object);
// CoGetClassObject for IClassFactory, then CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Unloads every loaded server module whose DllCanUnloadNow returns S_OK.
void CoFreeUnusedLibraries();
// Number of server modules currently loaded by activation.
size_t LoadedServerModuleCount();

// Short (8.3) names do not exist on Linux: the path comes back unchanged, as
// the platform returns it on volumes without short names.
std::string GetShortPathName(const std::string& path);
// Full path of the loaded module (executable or shared object) that contains
// `address`; "" when unknown. Servers use it to register their own file.
std::string ModuleFileNameOf(const void* address);

}  // namespace snaphook::com
