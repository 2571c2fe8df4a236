// The four exports of Snaphook.so, with C linkage so that hosts find them by name.

#include "platform/com/activation.h"
#include "server/class_factory.h"
#include "server/iecontext1.h"
#include "server/registration.h"
#include "server/server_state.h"

using namespace snaphook;

// Default visibility together with C linkage exports each function under its plain name.
#define SNAPHOOK_EXPORT extern "C" __attribute__((visibility("default")))

SNAPHOOK_EXPORT com::HRESULT DllUnregisterServer() { return server::UnregisterServer(); }

SNAPHOOK_EXPORT com::HRESULT DllRegisterServer() {
  // The module's path is found from the address of one of its own functions, so it names the
  // loaded file wherever that file lives.
  return server::RegisterServer(com::ModuleFileNameOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

SNAPHOOK_EXPORT com::HRESULT DllCanUnloadNow() { return server::CanUnload() ? com::S_OK : com::S_FALSE; }

SNAPHOOK_EXPORT com::HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  // Only IEMenu1 is served, and only when its type information loaded.
  if (clsid != CLSID_IEMenu1 || !server::Factory().Ready()) return com::CLASS_E_CLASSNOTAVAILABLE;
  return server::Factory().QueryInterface(iid, object);
}
